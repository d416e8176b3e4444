// What this computer knows of its own boots when it judges a claim, and the test programs' data
// folder, which is not the user's.
#include "foundation/folder_claim_mark.h"
#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace QuarloCore;

namespace {

TEST(FolderClaimMark, TheTestsKeepTheirDataFolderOutOfTheUsers) {
    const std::filesystem::path users = homeDirectory() / ".local" / "share" / applicationIdentifier;
    EXPECT_NE(dataDirectory(), users);
    EXPECT_TRUE(dataDirectory().string().starts_with(std::filesystem::temp_directory_path().string()))
        << dataDirectory();
}

} // namespace
