// This user's data folder in a temporary folder while the value lives, with the record of this
// computer's boots in which claims were made, as a test writes it.
#pragma once

#include "foundation/folder_claim_mark.h"
#include "platform/files.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace QuarloTest {

class ScopedBootRecord {
public:
    // The record lists `boots`, the earliest first.
    explicit ScopedBootRecord(const std::vector<std::string>& boots) {
        if (const char* was = std::getenv("XDG_DATA_HOME")) earlier_ = was;
        ::setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
        std::string text;
        for (const auto& boot : boots) text += boot + "\n";
        std::filesystem::create_directories(file().parent_path());
        QuarloCore::writeFileAtomically(file(), text);
    }
    ~ScopedBootRecord() {
        if (earlier_)
            ::setenv("XDG_DATA_HOME", earlier_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    ScopedBootRecord(const ScopedBootRecord&) = delete;
    ScopedBootRecord& operator=(const ScopedBootRecord&) = delete;

    static std::filesystem::path file() {
        return QuarloCore::dataDirectory() / QuarloCore::FolderClaimMark::bootRecordName;
    }

private:
    TempDir home_;
    std::optional<std::string> earlier_;
};

} // namespace QuarloTest
