// What this computer knows of its own boots when it judges a claim: the record in the data
// folder, read once a process, and the test programs' data folder, which is not the user's.
#include "foundation/folder_claim_mark.h"
#include "platform/files.h"
#include "support/boot_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace QuarloCore;

namespace {

// A mark of this computer made in `boot`, from one of this process.
FolderClaimMark madeInBoot(FolderClaimMark mark, const std::string& boot) {
    mark.boot = boot;
    return mark;
}

TEST(FolderClaimMark, TheTestsKeepTheirDataFolderOutOfTheUsers) {
    const std::filesystem::path users = homeDirectory() / ".local" / "share" / applicationIdentifier;
    EXPECT_NE(dataDirectory(), users);
    EXPECT_TRUE(dataDirectory().string().starts_with(std::filesystem::temp_directory_path().string()))
        << dataDirectory();
}

TEST(FolderClaimMark, TheRecordOfBootsIsReadOnceAndFollowsWhatThisProcessRecords) {
    const QuarloTest::ScopedBootRecord boots({"boot-a"});
    // The claim records this boot after those of the file.
    const FolderClaimMark own = LiveFolderClaim().mark();
    ASSERT_FALSE(own.computer.empty()) << "this computer has no machine id";
    ASSERT_EQ(readTextFile(boots.file()), "boot-a\n" + own.boot + "\n");
    // The mark of a boot of this computer's own is known ended; of another, not.
    EXPECT_EQ(madeInBoot(own, "boot-a").hasEnded(), std::optional<bool>(true));
    EXPECT_EQ(madeInBoot(own, "boot-b").hasEnded(), std::nullopt);

    // Another process rewrites the file: this process keeps what it read.
    writeFileAtomically(boots.file(), std::string("boot-b\n"));
    EXPECT_EQ(madeInBoot(own, "boot-a").hasEnded(), std::optional<bool>(true));
    EXPECT_EQ(madeInBoot(own, "boot-b").hasEnded(), std::nullopt);

    // A claim of this process records its boot over the file as it is now, and this process
    // then knows what it wrote.
    const LiveFolderClaim claim;
    EXPECT_EQ(readTextFile(boots.file()), "boot-b\n" + own.boot + "\n");
    EXPECT_EQ(madeInBoot(own, "boot-b").hasEnded(), std::optional<bool>(true));
    EXPECT_EQ(madeInBoot(own, "boot-a").hasEnded(), std::nullopt);

    // Another data folder (another test's) is read for itself.
    {
        const QuarloTest::ScopedBootRecord others({"boot-c"});
        EXPECT_EQ(madeInBoot(own, "boot-c").hasEnded(), std::optional<bool>(true));
        EXPECT_EQ(madeInBoot(own, "boot-b").hasEnded(), std::nullopt);
    }
    EXPECT_EQ(madeInBoot(own, "boot-b").hasEnded(), std::optional<bool>(true));
}

} // namespace
