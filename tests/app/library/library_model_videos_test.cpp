#include "foundation/error_description.h"
#include "recording_library_service.h"

using namespace Quarlo;
using namespace Quarlo::Testing;
using Change = LibraryModel::Change;
using Strings = std::vector<std::string>;

namespace {

class LibraryVideo : public LibraryOperationsTest {
protected:
    void SetUp() override {
        configuration.dailyTokenCanPurge = true;
        state.folders["a"] = videoFolder("a", "poster-a.jpg");
        state.folders["b"] = videoFolder("b");
        state.folders["broken"] = videoFolder("broken", "poster-broken.jpg");
        state.folders["half"] = {"half", LibraryEntry::MetadataFile::missing(), false, {}, {}};
        state.folders["odd"] = {"odd", LibraryEntry::MetadataFile::unreadable("newer format"), true, {}, {}};
    }
};

} // namespace

TEST_F(LibraryVideo, APosterFromAFileReplacesThePosterAndDropsTheOldThumbnail) {
    makeShown();
    showThumbnailOf("a");
    recordChanges();
    runAndWait([&](auto done) { model->changePosterFromFile(listed("a"), "/pictures/beach.png", done); });
    EXPECT_EQ(recorder->calls(), Strings{"setPosterFromFile a"});
    const auto poster = listed("a").metadataFile.record()->poster;
    ASSERT_TRUE(poster);
    EXPECT_NE(poster->name, "poster-a.jpg");
    EXPECT_FALSE(model->storedThumbnail("videos/a/poster-a.jpg"));
    EXPECT_FALSE(model->storedThumbnail("videos/a/" + poster->name)); // loaded when shown
    ASSERT_EQ(service->state().posterPurges.size(), 1u);
    EXPECT_EQ(videosChanged, 1);
    EXPECT_EQ(seenChanges, (std::vector<std::map<std::string, Change>>{{{"videos/a/", Change::changingPoster}}, {}}));

    // The same picture again: the poster keeps its name, and so the thumbnail stays.
    showThumbnailOf("a");
    runAndWait([&](auto done) { model->changePosterFromFile(listed("a"), "/pictures/beach.png", done); });
    EXPECT_TRUE(model->storedThumbnail("videos/a/" + poster->name));
}

TEST_F(LibraryVideo, APosterThatCannotBeSetIsANoticeAndABusyVideoIsLeftAlone) {
    makeShown();
    runAndWait([&](auto done) { model->changePosterFromFile(listed("a"), "/pictures/notes.txt", done); });
    EXPECT_EQ(problemTitle(), "Cannot Change the Poster of “Video a”");
    EXPECT_EQ(problemMessage(), "notes.txt is not an image file that Quarlo can read.");
    EXPECT_TRUE(model->changes().empty());

    model->beginEditing(listed("b"));
    recorder->clear();
    runAndWait([&](auto done) { model->changePosterFromFile(listed("b"), "/pictures/beach.png", done); });
    runAndWait([&](auto done) { model->changePosterFromFile(listed("odd"), "/pictures/beach.png", done); });
    EXPECT_TRUE(recorder->calls().empty());
}

TEST_F(LibraryVideo, DeletionRemovesTheVideoAndPurgesOnlyCompleteOnes) {
    makeShown();
    showThumbnailOf("a");
    for (const auto* folder : {"a", "odd", "half"})
        runAndWait([&](auto done) { model->deleteVideo(listed(folder), done); });
    EXPECT_EQ(recorder->calls(), (Strings{"deleteVideo a", "deleteVideo odd", "deleteVideo half"}));
    EXPECT_EQ(shownFolders(), (Strings{"b", "broken"}));
    EXPECT_FALSE(model->storedThumbnail("videos/a/poster-a.jpg"));
    EXPECT_EQ(purgedFolders(), (Strings{"videos/a/", "videos/odd/"}));
    EXPECT_EQ(videosChanged, 3);
    EXPECT_TRUE(model->changes().empty());
    EXPECT_EQ(model->problem(), std::nullopt);
}

TEST_F(LibraryVideo, AFailedDeletionIsANoticeAndReadsTheLibraryAgain) {
    makeShown();
    const int readsBefore = accessReads;
    runAndWait([&](auto done) { model->deleteVideo(listed("broken"), done); });
    EXPECT_EQ(problemTitle(), "Cannot Delete “Video broken”");
    EXPECT_EQ(problemMessage(), "Storage refused the change to “broken”. This failure is simulated.");
    EXPECT_EQ(videosChanged, 1);
    EXPECT_TRUE(processUntil([&] { return accessReads > readsBefore && !model->refreshProgress(); }));
    EXPECT_TRUE(model->changes().empty());
}

TEST_F(LibraryVideo, ADeletionWhileTheListBelongsToOtherCredentialsLeavesTheListAlone) {
    configuration.dailyTokenCanPurge = false; // and the purge that fails is told
    makeShown();
    showThumbnailOf("a");
    waits.hold();
    const auto entry = listed("a");
    bool ended = false;
    const auto before = waits.count();
    model->deleteVideo(entry, [&] { ended = true; });
    ASSERT_TRUE(processUntil([&] { return waits.count() == before + 1; }));
    // The list is read again with renewed credentials while the delete waits.
    access = bucketAccess("renewed");
    bool refreshed = false;
    model->refresh([&] { refreshed = true; });
    openWait(before + 2);
    ASSERT_TRUE(processUntil([&] { return refreshed; }));
    waits.open(before + 1);
    for (std::size_t n = before + 3; n < before + 6; ++n) waits.open(n);
    ASSERT_TRUE(processUntil([&] { return ended; }));
    EXPECT_FALSE(service->state().folders.contains("a"));
    EXPECT_EQ(shownFolders(), (Strings{"a", "b", "broken", "half", "odd"}));
    EXPECT_EQ(problemTitle(), "The Old Files of “Video a” Can Stay in the Cache");
    EXPECT_TRUE(model->changes().empty());
}

TEST_F(LibraryVideo, TheReplacementGuard) {
    makeShown();
    model->beginEditing(listed("b"));
    EXPECT_FALSE(model->beginReplacingVideo(listed("b")));
    EXPECT_FALSE(model->beginReplacingVideo(listed("odd")));
    ASSERT_TRUE(model->beginReplacingVideo(listed("a")));
    EXPECT_EQ(model->changes(), (std::map<std::string, Change>{{"videos/a/", Change::replacingVideo}}));
    EXPECT_FALSE(model->beginReplacingVideo(listed("a")));
    // A video being deleted is no candidate either.
    runAndWait([&](auto done) {
        model->deleteVideo(listed("half"), done);
        EXPECT_FALSE(model->beginReplacingVideo(listed("half")));
    });

    // Without a new video the mark goes, and the visible list is read again.
    model->setVisible(true);
    const int readsBefore = accessReads;
    model->endReplacingVideo(listed("a"));
    EXPECT_FALSE(model->changes().contains("videos/a/"));
    EXPECT_TRUE(processUntil([&] { return accessReads > readsBefore && !model->refreshProgress(); }));
}

TEST_F(LibraryVideo, AFinishedReplacementPurgesTheOldFiles) {
    configuration.dailyTokenCanPurge = false;
    makeShown();
    ASSERT_TRUE(model->beginReplacingVideo(listed("a")));
    runAndWait([&](auto done) { model->finishReplacingVideo(listed("a"), access, done); });
    EXPECT_EQ(problemTitle(), "The Old Video of “Video a” Can Stay in the Cache");
    EXPECT_TRUE(problemMessage().starts_with("The page shows the new video in a few minutes."));
    EXPECT_TRUE(problemMessage().ends_with("Set up this computer again to get a new R2 API Token."));
    EXPECT_TRUE(model->changes().empty());
}

TEST_F(LibraryVideo, TheCandidatesOfBulkChanges) {
    state.folders["quiet"] = videoFolder("quiet");
    auto record = *state.folders["quiet"].metadataFile.record();
    record.details = VideoDetails::make("Quiet", std::nullopt, std::nullopt, Visibility::unlisted);
    state.folders["quiet"].metadataFile = LibraryEntry::MetadataFile::valid(record);
    state.folders["bare"] = {"bare", LibraryEntry::MetadataFile::missing(), true, {}, {}};
    makeShown();
    model->beginEditing(listed("b"));
    ASSERT_TRUE(model->beginReplacingVideo(listed("broken")));
    const auto all = model->listing()->entries;
    EXPECT_EQ(folderNames(model->entriesNeedingVisibility(all, Visibility::unlisted)), (Strings{"a", "bare"}));
    EXPECT_EQ(folderNames(model->entriesNeedingVisibility(all, Visibility::public_)), Strings{"quiet"});
    EXPECT_EQ(folderNames(model->deletableEntries(all)), (Strings{"a", "bare", "half", "odd", "quiet"}));
}

TEST_F(LibraryVideo, FramesAndSubtitlesNeedAList) {
    make();
    std::optional<Outcome<std::vector<LibrarySubtitle>>> subtitles;
    model->readSubtitles(entryOf("a"), [&](auto outcome) { subtitles = std::move(outcome); });
    ASSERT_TRUE(subtitles && !subtitles->succeeded());
    EXPECT_EQ(QuarloCore::errorDescription(subtitles->error), "Refresh the library, then try again.");
    refreshAndWait();
    subtitles.reset();
    model->readSubtitles(listed("a"), [&](auto outcome) { subtitles = std::move(outcome); });
    ASSERT_TRUE(processUntil([&] { return subtitles.has_value(); }));
    EXPECT_TRUE(subtitles->succeeded());
    bool framesRead = false;
    model->posterFrames(listed("a"), [&](Outcome<VideoFrames> outcome) { framesRead = outcome.succeeded(); });
    EXPECT_TRUE(processUntil([&] { return framesRead; }));
    EXPECT_TRUE(model->changes().empty());
}
