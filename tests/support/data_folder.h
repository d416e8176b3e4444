// This user's data folder ($XDG_DATA_HOME) in a temporary folder while the value lives, so that
// what the code under test keeps there (the record of this computer's boots, unfinished poster
// changes) stays out of the data folder of whoever runs the tests.
#pragma once

#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace QuarloTest {

class ScopedDataFolder {
public:
    ScopedDataFolder() {
        if (const char* was = std::getenv("XDG_DATA_HOME")) earlier_ = was;
        ::setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
    }
    ~ScopedDataFolder() {
        if (earlier_)
            ::setenv("XDG_DATA_HOME", earlier_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    ScopedDataFolder(const ScopedDataFolder&) = delete;
    ScopedDataFolder& operator=(const ScopedDataFolder&) = delete;

    // The folder that stands for $XDG_DATA_HOME.
    const std::filesystem::path& home() const { return home_.path(); }

private:
    TempDir home_;
    std::optional<std::string> earlier_;
};

} // namespace QuarloTest
