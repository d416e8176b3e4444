// The reference index: which folder stands for a reference, interrupted folders, and the
// claims that keep two items of one run from working on one video at once.
#include "batch/bulk_bucket_folder.h"
#include "batch/bulk_reference_index.h"

#include <gtest/gtest.h>

using namespace QuarloCore;

namespace {

using Decision = BulkRowDecision;
using Replacement = BulkReplacement;

struct Item {
    int index;
    std::optional<std::string> reference;
};

// An item whose reference is computed, as a Vimeo import's is.
struct ComputedItem {
    int position;
    std::string id;
    int index() const { return position; }
    std::optional<std::string> reference() const { return "vimeo:" + id; }
};

BulkBucketFolder complete(std::string folder, std::optional<std::string> reference) {
    return {std::move(folder), std::move(reference), true, AudioLoudness::web};
}
BulkBucketFolder interrupted(std::string folder, std::optional<std::string> reference) {
    return {std::move(folder), std::move(reference), false, std::nullopt};
}

} // namespace

TEST(BulkBucketFolder, IsReadFromAValidRecordOnly) {
    const VideoMetadata record(VideoDetails("", "ref-7", {}, VideoVisibility::unlisted), {}, {}, {}, {}, {},
                               VideoAudio::noTrack());
    const LibraryVideo video("clip", "videos/clip/", LibraryVideo::MetadataFile::valid(record), true);
    EXPECT_EQ(bulkFolder(video), (BulkBucketFolder{"videos/clip", "ref-7", true, std::nullopt}));
    EXPECT_EQ(bulkFolder(LibraryVideo("clip", "clip/", LibraryVideo::MetadataFile::missing(), false)), std::nullopt);
    EXPECT_EQ(bulkFolder(LibraryVideo("clip", "clip/", LibraryVideo::MetadataFile::unreadable("x"), true)),
              std::nullopt);
}

TEST(BulkReferenceIndex, MatchesReferencesTrimmedAndExactly) {
    BulkReferenceIndex index({complete("videos/a", "Ref-1"), complete("videos/b", " caf\u00E9 ")});
    EXPECT_EQ(index.start(Item{0, "  Ref-1\n"}, Replacement::none()), Decision::skip("videos/a"));
    EXPECT_EQ(index.start(Item{1, "ref-1"}, Replacement::none()), Decision::publish());
    EXPECT_EQ(index.start(Item{2, "cafe\u0301"}, Replacement::none()), Decision::skip("videos/b"));
    EXPECT_EQ(index.publishedFolder("\tRef-1 "), "videos/a");
    EXPECT_EQ(index.publishedFolder(" "), std::nullopt);
    EXPECT_EQ(index.publishedFolder("other"), std::nullopt);
}

TEST(BulkReferenceIndex, DecidesItemsWithoutAReference) {
    const BulkReferenceIndex built({complete("videos/a", "r"), interrupted("videos/b", " ")});
    for (const std::optional<std::string>& reference :
         {std::optional<std::string>(), std::optional<std::string>(" \n")}) {
        auto index = built;
        EXPECT_EQ(index.start(Item{0, reference}, Replacement::none()), Decision::publish());
        EXPECT_EQ(index.start(Item{1, reference}, Replacement::ifPublished()), Decision::publish());
        EXPECT_EQ(index.start(Item{2, reference}, Replacement::required(std::nullopt)), Decision::notFound());
        EXPECT_EQ(index.start(Item{3, reference}, Replacement::required("videos/a")), Decision::replace("videos/a"));
    }
    BulkReferenceIndex empty(std::vector<BulkBucketFolder>{});
    EXPECT_EQ(empty.start(Item{0, "x"}, Replacement::none()), Decision::publish());
    EXPECT_EQ(empty.start(Item{1, "y"}, Replacement::ifPublished()), Decision::publish());
    EXPECT_EQ(empty.start(Item{2, "z"}, Replacement::required(std::nullopt)), Decision::notFound());
}

TEST(BulkReferenceIndex, LetsTheSmallestCompleteFolderStandForAReference) {
    const std::vector<BulkBucketFolder> folders = {complete("videos/c", "r"), interrupted("videos/0", "r"),
                                                   complete("videos/b", "r"), interrupted("videos/z", "s")};
    auto reversed = folders;
    std::reverse(reversed.begin(), reversed.end());
    for (const auto& list : {folders, reversed}) {
        BulkReferenceIndex index(list);
        EXPECT_EQ(index.start(Item{0, "r"}, Replacement::none()), Decision::skip("videos/b"));
        EXPECT_EQ(index.start(Item{1, "s"}, Replacement::none()), Decision::redo({"videos/z"}));
    }
    EXPECT_EQ(BulkReferenceIndex(folders), BulkReferenceIndex(reversed));
}

TEST(BulkReferenceIndex, HandsInterruptedFoldersToTheFirstItemOnly) {
    const BulkReferenceIndex built({interrupted("videos/r-2", "r"), interrupted("videos/r-1", "r")});

    auto failing = built;
    EXPECT_EQ(failing.start(Item{0, "r"}, Replacement::none()), Decision::redo({"videos/r-1", "videos/r-2"}));
    EXPECT_EQ(failing.start(Item{1, "r"}, Replacement::none()), Decision::wait());
    failing.finish(Item{0, "r"}, std::nullopt);
    EXPECT_EQ(failing.start(Item{1, "r"}, Replacement::none()), Decision::publish());

    auto publishing = built;
    EXPECT_EQ(publishing.start(Item{0, "r"}, Replacement::none()), Decision::redo({"videos/r-1", "videos/r-2"}));
    publishing.finish(Item{0, "r"}, "videos/r-3");
    EXPECT_EQ(publishing.start(Item{1, "r"}, Replacement::none()), Decision::skip("videos/r-3"));
    EXPECT_EQ(publishing.start(Item{2, "r"}, Replacement::ifPublished()), Decision::replace("videos/r-3"));
}

TEST(BulkReferenceIndex, SerialisesTwoItemsWithOneNewReference) {
    BulkReferenceIndex index(std::vector<BulkBucketFolder>{});
    EXPECT_EQ(index.start(Item{0, "n"}, Replacement::none()), Decision::publish());
    EXPECT_EQ(index.start(Item{0, "n"}, Replacement::none()), Decision::publish()); // its own claim is free
    EXPECT_EQ(index.start(Item{1, "n"}, Replacement::none()), Decision::wait());
    EXPECT_EQ(index.start(Item{2, "n"}, Replacement::required(std::nullopt)), Decision::wait());
    index.finish(Item{0, "n"}, "videos/n");
    EXPECT_EQ(index.start(Item{1, "n"}, Replacement::none()), Decision::skip("videos/n"));
    EXPECT_EQ(index.start(Item{2, "n"}, Replacement::required(std::nullopt)), Decision::replace("videos/n"));
}

TEST(BulkReferenceIndex, SerialisesReplacementsOfOneFolder) {
    const BulkReferenceIndex built({complete("videos/f", "f")});

    auto replacing = built;
    EXPECT_EQ(replacing.start(Item{0, std::nullopt}, Replacement::required("videos/f")), Decision::replace("videos/f"));
    EXPECT_EQ(replacing.start(Item{1, std::nullopt}, Replacement::required("videos/f")), Decision::wait());
    replacing.finish(Item{0, std::nullopt}, "videos/f");
    EXPECT_EQ(replacing.start(Item{1, std::nullopt}, Replacement::required("videos/f")), Decision::skip("videos/f"));

    auto failing = built;
    EXPECT_EQ(failing.start(Item{0, std::nullopt}, Replacement::required("videos/f")), Decision::replace("videos/f"));
    failing.finish(Item{0, std::nullopt}, std::nullopt);
    EXPECT_EQ(failing.start(Item{1, std::nullopt}, Replacement::required("videos/f")), Decision::replace("videos/f"));

    auto moved = built; // an item that ended in another folder frees the one it claimed
    EXPECT_EQ(moved.start(Item{0, std::nullopt}, Replacement::required("videos/f")), Decision::replace("videos/f"));
    moved.finish(Item{0, std::nullopt}, "videos/g");
    EXPECT_EQ(moved.start(Item{1, std::nullopt}, Replacement::required("videos/f")), Decision::replace("videos/f"));

    auto held = built; // a replaced folder is skipped before any wait for its reference
    EXPECT_EQ(held.start(Item{0, "f"}, Replacement::ifPublished()), Decision::replace("videos/f"));
    EXPECT_EQ(held.start(Item{1, "f"}, Replacement::required("videos/f")), Decision::wait());
    held.finish(Item{0, "f"}, "videos/f");
    EXPECT_EQ(held.start(Item{2, "other"}, Replacement::required("videos/x")), Decision::replace("videos/x"));
    EXPECT_EQ(held.start(Item{3, "other"}, Replacement::required("videos/f")), Decision::skip("videos/f"));
}

TEST(BulkReferenceIndex, FinishingAnItemThatClaimedNothingOnlyRecordsItsFolder) {
    BulkReferenceIndex index(std::vector<BulkBucketFolder>{});
    const auto untouched = index;
    index.finish(Item{4, "done"}, std::nullopt);
    EXPECT_EQ(index, untouched);
    index.finish(Item{4, " done "}, "videos/done");
    EXPECT_EQ(index.publishedFolder("done"), "videos/done");
    EXPECT_EQ(index.start(Item{5, "done"}, Replacement::none()), Decision::skip("videos/done"));
}

TEST(BulkReferenceIndex, TakesComputedReferences) {
    BulkReferenceIndex index({complete("v/one", "vimeo:1")});
    EXPECT_EQ(index.start(ComputedItem{0, "1"}, Replacement::none()), Decision::skip("v/one"));
    EXPECT_EQ(index.start(ComputedItem{1, "2"}, Replacement::none()), Decision::publish());
    EXPECT_EQ(index.start(ComputedItem{2, "2"}, Replacement::none()), Decision::wait());
    index.finish(ComputedItem{1, "2"}, "v/two");
    EXPECT_EQ(index.publishedFolder("vimeo:2"), "v/two");
}
