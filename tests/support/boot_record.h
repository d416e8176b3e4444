// This user's data folder in a temporary folder while the value lives, with the record of this
// computer's boots in which claims were made, as a test writes it.
#pragma once

#include "foundation/folder_claim_mark.h"
#include "platform/files.h"
#include "support/data_folder.h"

#include <filesystem>
#include <string>
#include <vector>

namespace QuarloTest {

class ScopedBootRecord {
public:
    // The record lists `boots`, the earliest first.
    explicit ScopedBootRecord(const std::vector<std::string>& boots) {
        std::string text;
        for (const auto& boot : boots) text += boot + "\n";
        std::filesystem::create_directories(file().parent_path());
        QuarloCore::writeFileAtomically(file(), text);
    }
    ScopedBootRecord(const ScopedBootRecord&) = delete;
    ScopedBootRecord& operator=(const ScopedBootRecord&) = delete;

    static std::filesystem::path file() {
        return QuarloCore::dataDirectory() / QuarloCore::FolderClaimMark::bootRecordName;
    }

private:
    ScopedDataFolder folder_;
};

} // namespace QuarloTest
