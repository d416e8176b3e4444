#include "library_model_fixture.h"

using namespace Quarlo;
using namespace Quarlo::Testing;
using MetadataFile = LibraryEntry::MetadataFile;
using Strings = std::vector<std::string>;

namespace {

class LibraryThumbnails : public LibraryModelTest {
protected:
    void SetUp() override {
        state.folders["a"] = videoFolder("a", "poster-a.jpg");
        state.folders["b"] = videoFolder("b");
        state.folders["c"] = videoFolder("c", "poster-c.jpg");
        make();
    }
    std::int64_t posterReads() const { return service->state().posterReads; }
    // Asks for the thumbnail and waits for the answer.
    std::optional<QImage> thumbnailOf(const LibraryEntry& entry) {
        std::optional<std::optional<QImage>> answer;
        model->thumbnail(entry, [&](auto image) { answer = std::move(image); });
        EXPECT_TRUE(processUntil([&] { return answer.has_value(); }));
        return answer.value_or(std::nullopt);
    }
};

TEST_F(LibraryThumbnails, NoneWithoutAPosterOrAListAndWithoutAsking) {
    const auto withPoster = entryOf("a");
    EXPECT_EQ(thumbnailOf(withPoster), std::nullopt); // no list yet
    refreshAndWait();
    EXPECT_EQ(thumbnailOf(entryOf("b")), std::nullopt);
    auto unreadable = withPoster;
    unreadable.metadataFile = MetadataFile::unreadable("bad json");
    EXPECT_EQ(thumbnailOf(unreadable), std::nullopt);
    EXPECT_EQ(posterReads(), 0);
}

TEST_F(LibraryThumbnails, CallersAtOnceShareOneLoadOfAtMost560Pixels) {
    refreshAndWait();
    waits.hold();
    std::vector<std::optional<QImage>> answers;
    for (int i = 0; i < 3; ++i) model->thumbnail(entryOf("a"), [&](auto image) { answers.push_back(image); });
    openWait(2);
    ASSERT_TRUE(processUntil([&] { return answers.size() == 3; }));
    EXPECT_EQ(posterReads(), 1);
    for (const auto& answer : answers) {
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->size(), QSize(560, 315));
        EXPECT_EQ(*answer, *answers.front());
    }
    // Kept: a later query asks nothing.
    EXPECT_TRUE(thumbnailOf(entryOf("a")));
    EXPECT_EQ(posterReads(), 1);
}

TEST_F(LibraryThumbnails, AFailedLoadIsRememberedUntilTheUserRefreshes) {
    refreshAndWait();
    const auto entry = entryOf("a");
    // The poster file is gone, so the service gives no data; then the data is no image.
    service->withState([](auto& s) { s.folders["a"].posterFiles.clear(); });
    EXPECT_EQ(thumbnailOf(entry), std::nullopt);
    service->withState([](auto& s) { s.folders["a"].posterFiles["poster-a.jpg"] = Bytes{1, 2, 3}; });
    EXPECT_EQ(thumbnailOf(entry), std::nullopt);
    EXPECT_EQ(posterReads(), 1);
    refreshAndWait();
    EXPECT_EQ(thumbnailOf(entry), std::nullopt);
    service->withState([](auto& s) { s.folders["a"].posterFiles["poster-a.jpg"] = placeholderPosterJPEG(0.1); });
    refreshAndWait();
    EXPECT_TRUE(thumbnailOf(entry));
    EXPECT_EQ(posterReads(), 3);
}

TEST_F(LibraryThumbnails, APosterKnownMissingIsNotAskedForAgainBeforeTheNextRead) {
    // The list the cache gives shows at once; the read's fresh list follows it.
    service->withState([](auto& s) {
        s.folders["c"].posterFiles.clear();
        s.knownFolders = std::vector<FakeLibraryService::Folder>{s.folders["a"], s.folders["c"]};
    });
    waits.hold();
    bool ended = false;
    model->refresh([&] { ended = true; });
    ASSERT_TRUE(processUntil([&] { return shownFolders() == Strings{"a", "c"} && waits.count() == 1; }));
    std::optional<std::optional<QImage>> answer;
    model->thumbnail(entryOf("c"), [&](auto image) { answer = std::move(image); });
    openWait(2); // the poster's read; the library's read is the first wait
    ASSERT_TRUE(processUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::nullopt);
    waits.open(1);
    ASSERT_TRUE(processUntil([&] { return ended; }));
    waits.release();
    EXPECT_EQ(shownFolders(), (Strings{"a", "b", "c"}));
    EXPECT_EQ(thumbnailOf(entryOf("c")), std::nullopt);
    EXPECT_EQ(posterReads(), 1);

    // Another video's change leaves what the missing poster gave known.
    bool moved = false;
    model->applyMovedEntry(entryOf("a"), FakeLibraryService::entry(videoFolder("a-x", "poster-a.jpg"), access),
                           std::nullopt, access, [&] { moved = true; });
    ASSERT_TRUE(processUntil([&] { return moved; }));
    EXPECT_EQ(shownFolders(), (Strings{"a-x", "b", "c"}));
    EXPECT_EQ(thumbnailOf(entryOf("c")), std::nullopt);
    EXPECT_EQ(posterReads(), 1);

    // The next read asks again.
    refreshAndWait();
    EXPECT_EQ(thumbnailOf(entryOf("c")), std::nullopt);
    EXPECT_EQ(posterReads(), 2);
}

TEST_F(LibraryThumbnails, ALoadThatOutlivesAReloadIsAnsweredButNotKept) {
    refreshAndWait();
    const auto entry = entryOf("a");
    waits.hold();
    std::optional<std::optional<QImage>> answer;
    model->thumbnail(entry, [&](auto image) { answer = std::move(image); });
    ASSERT_TRUE(processUntil([&] { return waits.count() == 2; }));
    model->reload();
    waits.open(2);
    ASSERT_TRUE(processUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
    EXPECT_FALSE(model->storedThumbnail("videos/a/poster-a.jpg"));

    // The next query loads again with the new list's access.
    access = bucketAccess("renewed");
    waits.release();
    refreshAndWait();
    const auto reads = posterReads();
    EXPECT_TRUE(thumbnailOf(entryOf("a")));
    EXPECT_EQ(posterReads(), reads + 1);
    EXPECT_TRUE(model->storedThumbnail("videos/a/poster-a.jpg"));
}

TEST_F(LibraryThumbnails, ANewPosterFileNameMissesTheKeptThumbnail) {
    refreshAndWait();
    EXPECT_TRUE(thumbnailOf(entryOf("a")));
    service->withState([](auto& s) { s.folders["a"] = videoFolder("a", "poster-new.jpg"); });
    EXPECT_TRUE(thumbnailOf(entryOf("a")));
    EXPECT_EQ(posterReads(), 2);
    EXPECT_TRUE(model->storedThumbnail("videos/a/poster-new.jpg"));
}

// --- Listing upkeep after a change ---

class LibraryUpkeep : public LibraryThumbnails {
protected:
    void SetUp() override {
        LibraryThumbnails::SetUp();
        refreshAndWait();
        ASSERT_TRUE(thumbnailOf(entryOf("a")));
        kept = *model->storedThumbnail("videos/a/poster-a.jpg");
    }
    // The entry of "a" moved to `folder`, with the poster its video.json then names.
    LibraryEntry movedEntry(const std::string& folder, std::optional<std::string> poster) {
        return FakeLibraryService::entry(videoFolder(folder, std::move(poster)), access);
    }
    void apply(const LibraryEntry& moved, std::optional<PosterImage> poster, const BucketAccess& with) {
        bool ended = false;
        model->applyMovedEntry(entryOf("a"), moved, std::move(poster), with, [&] { ended = true; });
        ASSERT_TRUE(processUntil([&] { return ended; }));
    }
    QImage kept;
};

TEST_F(LibraryUpkeep, AChangeOfAnotherListChangesNothing) {
    QSignalSpy listingChanges(model.get(), &LibraryModel::listingChanged);
    apply(movedEntry("a-x", "poster-a.jpg"), std::nullopt, bucketAccess("other"));
    EXPECT_EQ(listingChanges.count(), 0);
    EXPECT_TRUE(model->storedThumbnail("videos/a/poster-a.jpg"));
    EXPECT_FALSE(model->storedThumbnail("videos/a-x/poster-a.jpg"));

    model->reload();
    apply(movedEntry("a-x", "poster-a.jpg"), std::nullopt, access);
    EXPECT_EQ(model->listing(), std::nullopt);
}

TEST_F(LibraryUpkeep, AMoveCarriesTheThumbnailOrMakesItFromTheNewPoster) {
    const auto reads = posterReads();
    apply(movedEntry("a-x", "poster-a.jpg"), std::nullopt, access);
    EXPECT_FALSE(model->storedThumbnail("videos/a/poster-a.jpg"));
    ASSERT_TRUE(model->storedThumbnail("videos/a-x/poster-a.jpg"));
    EXPECT_EQ(*model->storedThumbnail("videos/a-x/poster-a.jpg"), kept);
    EXPECT_EQ(posterReads(), reads);
    EXPECT_EQ(shownFolders(), (Strings{"a-x", "b", "c"}));
}

TEST_F(LibraryUpkeep, AMoveWithANewPosterDecodesItsImage) {
    const auto jpeg = placeholderPosterJPEG(0.8);
    const PosterImage poster{"poster-new.jpg", jpeg, placeholderWidth, placeholderHeight, 4.0};
    apply(movedEntry("a-x", "poster-new.jpg"), poster, access);
    EXPECT_FALSE(model->storedThumbnail("videos/a/poster-a.jpg"));
    const auto made = model->storedThumbnail("videos/a-x/poster-new.jpg");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->size(), QSize(560, 315));
    EXPECT_NE(*made, kept);
}

TEST_F(LibraryUpkeep, AnEntryWithoutAPosterDropsTheThumbnail) {
    apply(movedEntry("a-x", std::nullopt), std::nullopt, access);
    EXPECT_FALSE(model->storedThumbnail("videos/a/poster-a.jpg"));
    EXPECT_FALSE(model->storedThumbnail("videos/a-x/poster-a.jpg"));
}

TEST_F(LibraryUpkeep, TheNewEntryTakesItsPlaceByFolderName) {
    const std::pair<std::string, Strings> cases[] = {
        {"0-first", {"0-first", "b", "c"}},
        {"z-last", {"b", "c", "z-last"}},
        {"bb", {"b", "bb", "c"}},
        {"c", {"b", "c"}}, // the listing already holds the new prefix: replaced, not doubled
    };
    for (const auto& [folder, expected] : cases) {
        model->reload();
        refreshAndWait();
        apply(movedEntry(folder, std::nullopt), std::nullopt, access);
        EXPECT_EQ(shownFolders(), expected) << folder;
        if (folder == "c") EXPECT_EQ(model->listing()->entries[1], movedEntry("c", std::nullopt));
    }
}

} // namespace
