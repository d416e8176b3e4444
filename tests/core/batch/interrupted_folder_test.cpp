// Whether a publish can still be writing a folder that looks interrupted: the claim's mark as
// this computer can judge it, else the time since the folder's last file on the storage's clock.
#include "batch/interrupted_folder.h"
#include "foundation/open_uploads.h"
#include "platform/files.h"
#include "support/boot_record.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace QuarloCore;
using namespace std::chrono_literals;

namespace {

FolderClaimMark endedUpload() {
    const LiveFolderClaim claim;
    return claim.mark();
}

TEST(InterruptedFolder, NoPublishCanWriteOnlyOnceTheClaimIsKnownEndedOrTheFolderQuietLongEnough) {
    const QuarloTest::ScopedBootRecord boots({"an-earlier-boot"});
    const LiveFolderClaim live;
    // A claim records the boot it was made in, after those of before.
    EXPECT_EQ(readTextFile(boots.file()), "an-earlier-boot\n" + live.mark().boot + "\n");
    const FolderClaimMark ended = endedUpload();
    FolderClaimMark otherBoot = live.mark();
    otherBoot.boot = "an-earlier-boot";
    // A machine cloned from this one has its machine id, and boots of its own.
    FolderClaimMark clone = live.mark();
    clone.boot = "a-clones-boot";
    // A process of this computer that runs (the first one) and one that has ended.
    FolderClaimMark running = live.mark();
    running.processID = 1;
    running.processStart = OpenUploadRecord::processStartTime(1).value_or(0);
    FolderClaimMark gone = running;
    gone.processStart += 1;
    const FolderClaimMark otherComputer{"0123456789abcdef0123456789abcdef", "b", 4242, 7, "u"};

    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
    const auto quiet = now - interruptedFolderQuiet;
    const auto recent = now - 23h;
    struct Case {
        const char* name;
        std::optional<FolderClaimMark> mark;
        std::optional<std::chrono::system_clock::time_point> lastWrite, answered;
        bool expected;
    };
    const Case cases[] = {
        {"this process, upload live, long quiet", live.mark(), quiet, now, false},
        {"this process, upload ended, just written", ended, now, now, true},
        {"this computer, another boot", otherBoot, now, now, true},
        {"this machine id, a boot this computer never had, written 23 hours ago", clone, recent, now, false},
        {"this machine id, a boot this computer never had, quiet for the whole bound", clone, quiet, now, true},
        {"this computer, process running", running, quiet, now, false},
        {"this computer, process ended", gone, now, now, true},
        {"another computer, written 23 hours ago", otherComputer, recent, now, false},
        {"another computer, quiet for the whole bound", otherComputer, quiet, now, true},
        {"no mark, written 23 hours ago", std::nullopt, recent, now, false},
        {"no mark, quiet for the whole bound", std::nullopt, quiet, now, true},
        {"no mark, the storage's time not known", std::nullopt, quiet, std::nullopt, false},
        {"no mark, no file time known", std::nullopt, std::nullopt, now, false},
        // A storage clock behind the writer's never makes a folder old.
        {"another computer, written in the storage's future", otherComputer, now + 48h, now, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(noPublishCanWrite(InterruptedFolderFacts{c.mark, c.lastWrite, c.answered}), c.expected) << c.name;
}

// The writes of a batch run wait for its lease: once another run holds it, a folder claimed by
// the first can no longer be written, whatever its mark says. A publish outside a batch run, or
// a claim made outside one, keeps the rules above.
TEST(InterruptedFolder, AClaimOfABatchRunIsInterruptedForTheRunThatHoldsTheLeaseNow) {
    const LiveFolderClaim live;
    const FolderClaimMark otherComputer{"0123456789abcdef0123456789abcdef", "b", 4242, 7, "u"};
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
    struct Case {
        const char* name;
        std::optional<FolderClaimMark> mark;
        std::optional<std::string> claimedBy, held;
        bool expected;
    };
    const Case cases[] = {
        {"a live upload of another run", live.mark(), "RUN-A", "RUN-B", true},
        {"another computer's upload of another run", otherComputer, "RUN-A", "RUN-B", true},
        {"unmarked, of another run", std::nullopt, "RUN-A", "RUN-B", true},
        {"a live upload of this run", live.mark(), "RUN-A", "RUN-A", false},
        {"another computer's upload, asked outside a batch run", otherComputer, "RUN-A", std::nullopt, false},
        {"another computer's upload outside a batch run", otherComputer, std::nullopt, "RUN-B", false},
    };
    for (const auto& c : cases) {
        InterruptedFolderFacts facts{c.mark, now, now};
        facts.batchRun = c.claimedBy;
        EXPECT_EQ(noPublishCanWrite(facts, interruptedFolderQuiet, c.held), c.expected) << c.name;
    }
}

TEST(FolderClaimMark, ReadsBackItsTextAndRefusesOtherTexts) {
    const FolderClaimMark mark{"0123abcd", "7d1c-44", 4242, 98765, "5F0C-AA"};
    EXPECT_EQ(mark.text(), "0123abcd 7d1c-44 4242 98765 5F0C-AA");
    EXPECT_EQ(FolderClaimMark::parse(mark.text()), mark);
    EXPECT_EQ(mark.marking(ObjectHeaders::noCacheJSON()).metadata.at(FolderClaimMark::metadataName), mark.text());
    for (const char* text :
         {"", "a b 1 2", "a b 1 2 u extra", "a b -1 2 u", "a b 1 x u", "a/b c 1 2 u", "a b 99999999999999999999 2 u"})
        EXPECT_EQ(FolderClaimMark::parse(text), std::nullopt) << text;
    // Each live claim has a mark of its own.
    const LiveFolderClaim first, second;
    EXPECT_NE(first.mark(), second.mark());
    EXPECT_EQ(first.mark().processID, ::getpid());
}

} // namespace
