#include "recording_library_service.h"
#include "simulation/placeholder_poster.h"

using namespace Quarlo;
using namespace Quarlo::Testing;
using Change = LibraryModel::Change;
using Changes = std::map<std::string, Change>;
using Strings = std::vector<std::string>;

namespace {

class LibraryEdit : public LibraryOperationsTest {
protected:
    void SetUp() override {
        configuration.dailyTokenCanPurge = true;
        configuration.newLinkPart = "x1y2";
        state.folders["a"] = videoFolder("a", "poster-a.jpg");
        state.folders["a"].subtitles = {FakeLibraryService::subtitleTrack("en")};
        state.folders["b"] = videoFolder("b");
    }

    struct Saved {
        std::exception_ptr error;
        std::vector<std::vector<LibrarySubtitle>> subtitlesSaved;
        std::vector<std::string> callsWhenSubtitlesSaved;
    };
    Saved save(const LibraryEntry& entry, VideoDetails details, std::optional<PosterImage> poster = {},
               LibrarySubtitleChange subtitles = {}) {
        Saved saved;
        bool ended = false;
        model->saveEdit(
            std::move(details), std::move(poster), std::move(subtitles), entry,
            [&](std::vector<LibrarySubtitle> tracks) {
                saved.subtitlesSaved.push_back(std::move(tracks));
                saved.callsWhenSubtitlesSaved = recorder->calls();
            },
            [&](std::exception_ptr error) {
                saved.error = error;
                ended = true;
            });
        EXPECT_TRUE(processUntil([&] { return ended; }));
        return saved;
    }
    static VideoDetails details(const std::string& title, Visibility visibility = Visibility::public_) {
        return VideoDetails::make(title, std::string_view("R-7"), std::nullopt, visibility);
    }
    static PosterImage newPoster() {
        const auto jpeg = placeholderPosterJPEG(0.8);
        return PosterImage{placeholderPosterName(jpeg), jpeg, placeholderWidth, placeholderHeight, 12.5};
    }
    static LibrarySubtitleChange addedGerman() {
        return LibrarySubtitleChange{{}, {}, {VideoSubtitle{"/subs/de.vtt", "de", 4}}};
    }
};

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

} // namespace

TEST_F(LibraryEdit, ANewPosterAndASubtitleChangeAreSavedInPlace) {
    makeShown();
    showThumbnailOf("a");
    recordChanges();
    const auto poster = newPoster();
    const auto saved = save(listed("a"), details("Renamed"), poster, addedGerman());

    ASSERT_FALSE(saved.error);
    EXPECT_EQ(recorder->calls(), (Strings{"changeSubtitles a", "updateVideo a with poster"}));
    ASSERT_EQ(saved.subtitlesSaved.size(), 1u);
    EXPECT_EQ(saved.subtitlesSaved[0],
              (std::vector{FakeLibraryService::subtitleTrack("en"), FakeLibraryService::subtitleTrack("de")}));
    EXPECT_EQ(saved.callsWhenSubtitlesSaved, Strings{"changeSubtitles a"});
    // The mark is gone briefly between the two steps.
    EXPECT_EQ(seenChanges,
              (std::vector<Changes>{{{"videos/a/", Change::saving}}, {}, {{"videos/a/", Change::saving}}, {}}));

    const auto entry = listed("a");
    EXPECT_EQ(entry.displayTitle(), "Renamed");
    EXPECT_EQ(entry.metadataFile.record()->poster->name, poster.name);
    EXPECT_EQ(purgedFolders(), Strings{"videos/a/"});
    ASSERT_EQ(service->state().posterPurges.size(), 1u);
    EXPECT_EQ(service->state().posterPurges[0].folderPrefix, "videos/a/");
    EXPECT_FALSE(model->storedThumbnail("videos/a/poster-a.jpg"));
    const auto thumbnail = model->storedThumbnail("videos/a/" + poster.name);
    ASSERT_TRUE(thumbnail);
    EXPECT_LE(std::max(thumbnail->width(), thumbnail->height()), LibraryModel::thumbnailPixelSize);
    EXPECT_EQ(videosChanged, 1);
    EXPECT_EQ(model->problem(), std::nullopt);
    EXPECT_EQ(service->state().posterReads, 1); // the new thumbnail came from the chosen image
}

TEST_F(LibraryEdit, ASaveThatLandedWhereTheVideoMovedMeanwhileListsItOnceInItsNewFolder) {
    // Another computer moves the video while the save runs; the save is carried, and its
    // result is the video in the new folder.
    struct Case {
        const char* name;
        std::function<void()> change;
        std::string title;
        bool newPoster;
    };
    const Case cases[] = {
        {"details", [this] { ASSERT_FALSE(save(listed("a"), details("Renamed")).error); }, "Renamed", false},
        {"details and poster", [this] { ASSERT_FALSE(save(listed("a"), details("Renamed"), newPoster()).error); },
         "Renamed", true},
        {"poster from a file",
         [this] {
             runAndWait([&](auto done) { model->changePosterFromFile(listed("a"), "/pictures/beach.png", done); });
         },
         "Video a", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state.movedDuringChange = {{"a", "a-moved"}};
        makeShown();
        showThumbnailOf("a");
        c.change();
        EXPECT_EQ(shownFolders(), (Strings{"a-moved", "b"}));
        const auto moved = listed("a-moved");
        EXPECT_EQ(moved.prefix, "videos/a-moved/");
        EXPECT_EQ(moved.displayTitle(), c.title);
        ASSERT_TRUE(moved.metadataFile.record()->poster);
        EXPECT_EQ(moved.metadataFile.record()->poster->name != "poster-a.jpg", c.newPoster);
        EXPECT_FALSE(model->storedThumbnail("videos/a/poster-a.jpg"));
        EXPECT_TRUE(model->changes().empty());
        EXPECT_EQ(model->problem(), std::nullopt);
    }
}

TEST_F(LibraryEdit, AnUnchangedSaveWritesTheDetailsOnce) {
    makeShown();
    const auto entry = listed("b");
    ASSERT_FALSE(save(entry, entry.metadataFile.record()->details).error);
    EXPECT_EQ(recorder->calls(), Strings{"updateVideo b"});
    EXPECT_TRUE(purgedFolders().empty());
    EXPECT_TRUE(model->changes().empty());
}

TEST_F(LibraryEdit, APublicVideoMadeUnlistedMovesToANewLinkAfterItsSubtitles) {
    // The daily token may not purge: both purges of the save share one Account API Token read.
    configuration.dailyTokenCanPurge = false;
    tokens->saveToken(SetupToken{"account-token"});
    makeShown();
    showThumbnailOf("a");
    model->beginEditing(listed("a"));
    const auto saved = save(listed("a"), details("Moved Talk", Visibility::unlisted), std::nullopt, addedGerman());

    ASSERT_FALSE(saved.error) << describe(saved.error);
    EXPECT_EQ(saved.callsWhenSubtitlesSaved, Strings{"changeSubtitles a"});
    EXPECT_EQ(recorder->calls(), (Strings{"changeSubtitles a", "moveToNewLink a"}));
    EXPECT_EQ(shownFolders(), (Strings{"b", "moved-talk-x1y2"}));
    EXPECT_EQ(listed("moved-talk-x1y2").metadataFile.record()->details.visibility(), Visibility::unlisted);
    EXPECT_TRUE(model->storedThumbnail("videos/moved-talk-x1y2/poster-a.jpg"));
    EXPECT_EQ(tokens->state().reads.size(), 1u);
    const auto purges = service->state().purges;
    ASSERT_EQ(purges.size(), 2u);
    EXPECT_TRUE(purges[0].usedSetupToken && purges[1].usedSetupToken);
    EXPECT_EQ(purgedFolders(), (Strings{"videos/a/", "videos/a/"}));
    EXPECT_TRUE(model->changes().empty());
    // The edit window keeps its claim on the old id until it closes.
    EXPECT_EQ(model->editedVideos(), std::set<std::string>{"videos/a/"});
    EXPECT_EQ(videosChanged, 1);
}

TEST_F(LibraryEdit, WhoMayBeSaved) {
    state.folders["unreadable"] = videoFolder("unreadable");
    state.folders["unreadable"].metadataFile = LibraryEntry::MetadataFile::unreadable("newer format");
    state.folders["half"] = {"half", LibraryEntry::MetadataFile::missing(), false, {}, {}};
    state.folders["bare"] = {"bare", LibraryEntry::MetadataFile::missing(), true, {}, {}};
    state.folders["busy"] = videoFolder("busy");
    make();
    const auto noList = save(entryOf("b"), details("B"));
    EXPECT_EQ(describe(noList.error), "Refresh the library, then try again.");
    refreshAndWait();
    ASSERT_TRUE(model->beginReplacingVideo(listed("busy")));
    for (const auto* folder : {"unreadable", "half", "busy"}) {
        const auto refused = save(listed(folder), details("X"));
        EXPECT_EQ(describe(refused.error),
                  "Quarlo cannot change “" + listed(folder).displayTitle() +
                      "” now. Close its edit window, and wait until its current change ends. Then try again.")
            << folder;
    }
    EXPECT_TRUE(recorder->calls().empty());

    // A complete folder without video.json is saved, and moved when made unlisted.
    ASSERT_FALSE(save(listed("bare"), details("Bare")).error);
    EXPECT_EQ(listed("bare").displayTitle(), "Bare");
    ASSERT_FALSE(save(listed("bare"), details("Bare", Visibility::unlisted)).error);
    EXPECT_EQ(recorder->calls(), (Strings{"updateVideo bare", "moveToNewLink bare"}));
    // An unlisted video made public stays in its folder.
    recorder->clear();
    const auto unlisted = listed("bare-x1y2");
    ASSERT_FALSE(save(unlisted, details("Bare")).error);
    EXPECT_EQ(recorder->calls(), Strings{"updateVideo bare-x1y2"});
}

TEST_F(LibraryEdit, AFailedStepKeepsTheEditAndEndsTheMark) {
    state.folders["broken"] = videoFolder("broken");
    makeShown();
    // The subtitle step fails: nothing else runs.
    const auto failedSubtitles = save(listed("broken"), details("New"), std::nullopt, addedGerman());
    EXPECT_EQ(describe(failedSubtitles.error), "Storage refused the change to “broken”. This failure is simulated.");
    EXPECT_TRUE(failedSubtitles.subtitlesSaved.empty());
    EXPECT_EQ(recorder->calls(), Strings{"changeSubtitles broken"});

    // The subtitles are written, then the details fail: the new tracks have been handed over.
    service->withState([](auto& s) { s.failsPosterUploads = true; });
    const auto failedDetails = save(listed("a"), details("New"), newPoster(), addedGerman());
    EXPECT_EQ(describe(failedDetails.error), "Storage refused the poster file. This failure is simulated.");
    EXPECT_EQ(failedDetails.subtitlesSaved.size(), 1u);
    EXPECT_EQ(listed("a").displayTitle(), "Video a");
    EXPECT_TRUE(model->changes().empty());
    EXPECT_EQ(videosChanged, 0);
}

TEST_F(LibraryEdit, LeftoversBecomeNotices) {
    struct Case {
        const char* name;
        bool oldFolderRemains;
        bool purgeFails;
        std::string title;
        std::string messageEnd;
        bool refreshes;
    };
    const Case cases[] = {
        {"old folder", true, false, "“Moved” Has a New Link, but Its Old Folder Remains",
         "Delete it in the library, so that its old link cannot work. (Storage did not delete master.m3u8. This "
         "failure is simulated.)",
         true},
        {"old folder and purge", true, true, "“Moved” Has a New Link, but Its Old Folder Remains", "simulated.)", true},
        {"purge", false, true, "The Old Files of “Moved” Can Stay in the Cache",
         "can still download them. The R2 API Token of this computer cannot purge the cache, and this computer has no Cloudflare "
         "Account API Token. Set up this computer again to get a new R2 API Token.",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        configuration.dailyTokenCanPurge = !c.purgeFails;
        state.failsOldFolderDelete = c.oldFolderRemains;
        makeShown();
        const int readsBefore = accessReads;
        ASSERT_FALSE(save(listed("a"), details("Moved", Visibility::unlisted)).error);
        EXPECT_EQ(problemTitle(), c.title);
        EXPECT_TRUE(problemMessage().ends_with(c.messageEnd)) << problemMessage();
        if (c.oldFolderRemains)
            EXPECT_TRUE(problemMessage().starts_with("Quarlo could not delete all of the old folder “a”."));
        // The refresh shows the old folder that remains.
        if (c.refreshes)
            EXPECT_TRUE(processUntil(
                [&] { return accessReads > readsBefore && shownFolders().size() == 3 && !model->refreshProgress(); }));
        processFor(20ms);
        EXPECT_EQ(accessReads > readsBefore, c.refreshes);
    }
}

TEST_F(LibraryEdit, OldSubtitleFilesInTheBucketOutweighTheirCacheNotice) {
    configuration.dailyTokenCanPurge = false;
    makeShown();
    ASSERT_FALSE(save(listed("a"), details("Video a"), std::nullopt, addedGerman()).error);
    EXPECT_EQ(problemTitle(), "The Old Subtitles of “Video a” Can Stay in the Cache");
    EXPECT_TRUE(problemMessage().starts_with("The player stops using them in a few minutes."));

    service->withState([](auto& s) { s.failsOldSubtitleDelete = true; });
    ASSERT_FALSE(save(listed("a"), details("Video a"), std::nullopt, addedGerman()).error);
    EXPECT_EQ(problemTitle(), "The Old Subtitles of “Video a” Stay in the Bucket");
    EXPECT_EQ(problemMessage(),
              "The player no longer uses them. But a person who knows their addresses can still download them. A new "
              "file for the video removes them. (Storage did not delete the old subtitle file. This failure is "
              "simulated.)");
}

TEST_F(LibraryEdit, AListReadForOtherCredentialsDuringTheSaveIsLeftAlone) {
    makeShown();
    showThumbnailOf("a");
    waits.hold();
    bool ended = false;
    std::exception_ptr error;
    model->saveEdit(details("New"), newPoster(), {}, listed("a"), {}, [&](std::exception_ptr e) {
        error = e;
        ended = true;
    });
    ASSERT_TRUE(processUntil([&] { return waits.count() == 3; }));
    EXPECT_EQ(model->changes().at("videos/a/"), Change::saving);
    access = bucketAccess("renewed");
    bool refreshed = false;
    model->refresh([&] { refreshed = true; });
    openWait(4);
    ASSERT_TRUE(processUntil([&] { return refreshed; }));
    for (std::size_t n = 3; n <= 8; ++n) waits.open(n);
    ASSERT_TRUE(processUntil([&] { return ended; }));
    ASSERT_FALSE(error);
    EXPECT_EQ(model->listing()->access, access);
    EXPECT_EQ(listed("a").displayTitle(), "Video a"); // as the newer read found it
    EXPECT_EQ(service->state().folders.at("a").metadataFile.record()->details.title(), "New");
    EXPECT_FALSE(model->storedThumbnail("videos/a/" + newPoster().name));
    EXPECT_TRUE(model->changes().empty());
}
