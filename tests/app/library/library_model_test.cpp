#include "library_model_fixture.h"
#include "support/relay_hold.h"
#include "workspace/site_workspace.h"

using namespace Quarlo;
using namespace Quarlo::Testing;
using Folder = FakeLibraryService::Folder;
using MetadataFile = LibraryEntry::MetadataFile;
using Strings = std::vector<std::string>;

namespace {

class LibraryListing : public LibraryModelTest {
protected:
    void SetUp() override {
        state.folders["a"] = videoFolder("a", "poster-a.jpg");
        state.folders["b"] = videoFolder("b");
    }
    // Shows the list of `access` with a stored thumbnail of "a".
    void showListWithThumbnail() {
        refreshAndWait();
        bool loaded = false;
        model->thumbnail(entryOf("a"), [&](auto image) { loaded = image.has_value(); });
        ASSERT_TRUE(processUntil([&] { return loaded; }));
        ASSERT_TRUE(model->storedThumbnail("videos/a/poster-a.jpg"));
    }
};

TEST_F(LibraryListing, TheCachedListIsShownWhileTheBucketIsRead) {
    state.knownFolders = std::vector<Folder>{videoFolder("old")};
    make();
    waits.hold();
    bool ended = false;
    model->refresh([&] { ended = true; });
    EXPECT_EQ(model->refreshProgress(), LibraryReadProgress::listing(0));

    ASSERT_TRUE(processUntil([&] { return model->listing().has_value(); }));
    EXPECT_EQ(shownFolders(), Strings{"old"});
    EXPECT_EQ(model->listing()->access, access);
    // The service's own progress reaches the model while the read waits.
    ASSERT_TRUE(processUntil([&] { return model->refreshProgress() == LibraryReadProgress::listing(2); }));

    waits.open(1);
    ASSERT_TRUE(processUntil([&] { return ended; }));
    EXPECT_EQ(shownFolders(), (Strings{"a", "b"}));
    EXPECT_EQ(model->refreshProgress(), std::nullopt);
    EXPECT_EQ(model->refreshFailure(), std::nullopt);
}

TEST_F(LibraryListing, WithoutACachedListNothingIsShownUntilTheReadEnds) {
    make();
    waits.hold();
    bool ended = false;
    model->refresh([&] { ended = true; });
    ASSERT_TRUE(processUntil([&] { return waits.count() == 1; }));
    processFor(20ms);
    EXPECT_EQ(model->listing(), std::nullopt);
    waits.open(1);
    ASSERT_TRUE(processUntil([&] { return ended; }));
    EXPECT_EQ(shownFolders(), (Strings{"a", "b"}));
}

TEST_F(LibraryListing, ARefreshWithTheSameAccessKeepsTheListAndItsThumbnails) {
    make();
    showListWithThumbnail();
    // A cached list that differs would show if it were asked for.
    service->withState([](auto& s) { s.knownFolders = std::vector<Folder>{videoFolder("cached")}; });
    QSignalSpy listingChanges(model.get(), &LibraryModel::listingChanged);
    waits.hold();
    bool ended = false;
    model->refresh([&] { ended = true; });
    processFor(20ms);
    EXPECT_EQ(shownFolders(), (Strings{"a", "b"}));
    openWait(3);
    ASSERT_TRUE(processUntil([&] { return ended; }));
    EXPECT_EQ(listingChanges.count(), 0);
    EXPECT_TRUE(model->storedThumbnail("videos/a/poster-a.jpg"));
}

TEST_F(LibraryListing, AListOfOtherCredentialsStaysDuringTheReadAndGoesWithItsOutcome) {
    struct Case {
        const char* name;
        bool readFails;
        Strings shownAfter;
        std::optional<std::string> failure;
    };
    const Case cases[] = {
        {"success", false, {"a", "b"}, std::nullopt},
        {"failure", true, {}, "The storage is busy. Try again later. This failure is simulated."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        waits = HeldWaits();
        make();
        showListWithThumbnail();
        access = bucketAccess("renewed secret");
        service->withState([&](auto& s) { s.failsListing = c.readFails; });
        waits.hold();
        bool ended = false;
        model->refresh([&] { ended = true; });
        processFor(20ms);
        EXPECT_EQ(shownFolders(), (Strings{"a", "b"}));
        EXPECT_EQ(model->listing()->access, bucketAccess());
        openWait(3);
        ASSERT_TRUE(processUntil([&] { return ended; }));
        EXPECT_EQ(shownFolders(), c.shownAfter);
        EXPECT_EQ(model->refreshFailure(), c.failure);
        if (!c.readFails) {
            EXPECT_EQ(model->listing()->access, access);
            EXPECT_FALSE(model->storedThumbnail("videos/a/poster-a.jpg"));
        }
        access = bucketAccess();
    }
}

TEST_F(LibraryListing, AFailedReadKeepsTheListOfTheSameAccessUntilARefreshSucceeds) {
    make();
    refreshAndWait();
    service->withState([](auto& s) {
        s.failsListing = true;
        s.folders["c"] = videoFolder("c");
    });
    refreshAndWait();
    EXPECT_EQ(shownFolders(), (Strings{"a", "b"}));
    EXPECT_EQ(model->refreshFailure(), "The storage is busy. Try again later. This failure is simulated.");

    // Starting a refresh does not clear the failure; its success does.
    service->withState([](auto& s) { s.failsListing = false; });
    waits.hold();
    bool ended = false;
    model->refresh([&] { ended = true; });
    EXPECT_TRUE(model->refreshFailure().has_value());
    openWait(3);
    ASSERT_TRUE(processUntil([&] { return ended; }));
    EXPECT_EQ(shownFolders(), (Strings{"a", "b", "c"}));
    EXPECT_EQ(model->refreshFailure(), std::nullopt);
}

TEST_F(LibraryListing, AnAccessThatFailsShowsNoListAndTheWorkspaceText) {
    make();
    refreshAndWait();
    accessError = std::make_exception_ptr(SettingsError::missingToken());
    refreshAndWait();
    EXPECT_EQ(model->listing(), std::nullopt);
    EXPECT_EQ(model->refreshProgress(), std::nullopt);
    EXPECT_EQ(model->refreshFailure(),
              "Quarlo cannot find the R2 API Token of this site in the keyring. Set up the site again.");
    EXPECT_EQ(waits.count(), 1u); // no second read
}

TEST_F(LibraryListing, OnlyTheLatestRefreshAppliesItsResults) {
    make();
    waits.hold();
    bool firstEnded = false, secondEnded = false;
    model->refresh([&] { firstEnded = true; });
    ASSERT_TRUE(processUntil([&] { return waits.count() == 1; }));
    service->withState([](auto& s) { s.folders.erase("b"); });
    model->refresh([&] { secondEnded = true; });
    EXPECT_EQ(model->refreshProgress(), LibraryReadProgress::listing(0));
    ASSERT_TRUE(processUntil([&] { return waits.count() == 2; }));
    waits.open(2);
    ASSERT_TRUE(processUntil([&] { return secondEnded; }));
    EXPECT_EQ(shownFolders(), Strings{"a"});

    service->withState([](auto& s) {
        s.folders["late"] = videoFolder("late");
        s.failsListing = true;
    });
    QSignalSpy listingChanges(model.get(), &LibraryModel::listingChanged);
    QSignalSpy failureChanges(model.get(), &LibraryModel::refreshFailureChanged);
    QSignalSpy progressChanges(model.get(), &LibraryModel::refreshProgressChanged);
    waits.open(1);
    ASSERT_TRUE(processUntil([&] { return firstEnded; }));
    EXPECT_EQ(shownFolders(), Strings{"a"});
    EXPECT_EQ(listingChanges.count() + failureChanges.count() + progressChanges.count(), 0);
}

TEST_F(LibraryListing, ALateCachedListOfAnEarlierRefreshIsDropped) {
    state.knownFolders = std::vector<Folder>{videoFolder("cached")};
    make();
    waits.hold();
    bool firstEnded = false, secondEnded = false;
    model->refresh([&] { firstEnded = true; });
    access = bucketAccess("other");
    QSignalSpy listingChanges(model.get(), &LibraryModel::listingChanged);
    model->refresh([&] { secondEnded = true; });
    ASSERT_TRUE(processUntil([&] { return firstEnded && waits.count() == 1; }));
    // Only the second refresh showed its cached list, and only it reads the bucket.
    EXPECT_EQ(listingChanges.count(), 1);
    EXPECT_EQ(shownFolders(), Strings{"cached"});
    EXPECT_EQ(model->listing()->access, access);
    processFor(20ms);
    EXPECT_EQ(waits.count(), 1u);
    waits.open(1);
    ASSERT_TRUE(processUntil([&] { return secondEnded; }));
    EXPECT_EQ(shownFolders(), (Strings{"a", "b"}));
}

TEST_F(LibraryListing, ReloadDropsTheRunningRefreshAndReadsAgainOnlyWhileVisible) {
    make();
    refreshAndWait();
    waits.hold();
    bool ended = false;
    model->refresh([&] { ended = true; });
    ASSERT_TRUE(processUntil([&] { return waits.count() == 2; }));
    model->setVisible(true);
    model->reload();
    EXPECT_EQ(model->listing(), std::nullopt);
    EXPECT_EQ(model->refreshProgress(), std::nullopt);
    ASSERT_TRUE(processUntil([&] { return waits.count() == 3; }));
    service->withState([](auto& s) { s.folders["c"] = videoFolder("c"); });
    waits.open(2);
    ASSERT_TRUE(processUntil([&] { return ended; }));
    EXPECT_EQ(model->listing(), std::nullopt); // the dropped refresh changed nothing
    waits.open(3);
    ASSERT_TRUE(processUntil([&] { return model->listing().has_value(); }));
    EXPECT_EQ(shownFolders(), (Strings{"a", "b", "c"}));

    model->setVisible(false);
    model->reload();
    processFor(30ms);
    EXPECT_EQ(waits.count(), 3u);
    EXPECT_EQ(model->listing(), std::nullopt);
    EXPECT_EQ(model->refreshFailure(), std::nullopt);
}

TEST_F(LibraryListing, ACancelledRefreshOnlyEndsItsProgress) {
    make();
    refreshAndWait();
    service->withState([](auto& s) { s.failsListing = true; });
    refreshAndWait();
    const auto failure = model->refreshFailure();
    ASSERT_TRUE(failure);
    service->withState([](auto& s) {
        s.failsListing = false;
        s.folders["c"] = videoFolder("c");
    });
    waits.hold();
    bool ended = false;
    auto run = model->refresh([&] { ended = true; });
    ASSERT_TRUE(processUntil([&] { return waits.count() == 3; }));
    run->cancel();
    ASSERT_TRUE(processUntil([&] { return ended; }));
    EXPECT_EQ(model->refreshProgress(), std::nullopt);
    EXPECT_EQ(shownFolders(), (Strings{"a", "b"}));
    EXPECT_EQ(model->refreshFailure(), failure);
}

TEST_F(LibraryListing, ChangesMayStartOnlyOnReadableIdleVideos) {
    make();
    auto entry = [](MetadataFile file, bool complete) {
        return LibraryEntry::make("v", "videos/v/", std::move(file), complete);
    };
    struct Case {
        const char* name;
        LibraryEntry entry;
        bool canChange;
        bool isIdle;
    };
    const Case cases[] = {
        {"valid", entry(MetadataFile::valid(videoRecord("V")), false), true, true},
        {"missing in a complete folder", entry(MetadataFile::missing(), true), true, true},
        {"missing in an incomplete folder", entry(MetadataFile::missing(), false), false, true},
        {"unreadable", entry(MetadataFile::unreadable("bad"), true), false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(model->canChange(c.entry), c.canChange) << c.name;
        EXPECT_EQ(model->isIdle(c.entry), c.isIdle) << c.name;
    }

    const auto video = cases[0].entry;
    QSignalSpy edits(model.get(), &LibraryModel::editedVideosChanged);
    model->beginEditing(video);
    EXPECT_EQ(model->editedVideos(), std::set<std::string>{"videos/v/"});
    EXPECT_FALSE(model->canChange(video));
    EXPECT_FALSE(model->isIdle(video));
    model->endEditing(video);
    EXPECT_TRUE(model->canChange(video));
    EXPECT_EQ(edits.count(), 2);

    model->batchReplacementsChanged({"videos/v"});
    EXPECT_FALSE(model->canChange(video));
    EXPECT_FALSE(model->isIdle(video));
    model->endChange(video);
    EXPECT_TRUE(model->canChange(video));
}

TEST_F(LibraryListing, LinksFollowTheSiteOfTheList) {
    make();
    const auto entry = LibraryEntry::make("talk", "videos/talk/", MetadataFile::missing(), true);
    EXPECT_EQ(model->links(entry), std::nullopt);

    const std::pair<std::string, std::string> pages[] = {
        {"", "https://www.example.com/talk"},
        {"watch", "https://www.example.com/watch/talk"},
    };
    for (const auto& [pagePath, page] : pages) {
        access = bucketAccess("secret", pagePath);
        model->reload();
        refreshAndWait();
        const auto links = model->links(entry);
        ASSERT_TRUE(links) << pagePath;
        EXPECT_EQ(links->page.buffer(), page);
        EXPECT_EQ(links->embed.buffer(), "https://www.example.com/_embed?v=talk");
        EXPECT_EQ(links->media.buffer(), "https://media.example.com/videos/talk/");
        EXPECT_EQ(links->hls.buffer(), "https://media.example.com/videos/talk/master.m3u8");
        EXPECT_EQ(links->dash.buffer(), "https://media.example.com/videos/talk/manifest.mpd");
    }
}

TEST_F(LibraryListing, KnownEntriesComeFromTheListOrTheCacheOfTheAccess) {
    make();
    auto known = [&](const BucketAccess& asked) {
        std::optional<std::optional<std::vector<LibraryEntry>>> answer;
        model->knownEntries(asked, [&](auto entries) { answer = std::move(entries); });
        EXPECT_TRUE(processUntil([&] { return answer.has_value(); }));
        return answer.value_or(std::nullopt);
    };
    EXPECT_EQ(known(access), std::nullopt);
    refreshAndWait();
    EXPECT_EQ(known(access), model->listing()->entries);

    service->withState([](auto& s) { s.knownFolders = std::vector<Folder>{videoFolder("cached")}; });
    const auto other = known(bucketAccess("other"));
    ASSERT_TRUE(other);
    EXPECT_EQ(folderNames(*other), Strings{"cached"});
    EXPECT_EQ(waits.count(), 1u); // the bucket was read once, by the refresh
}

TEST(LibraryChangeRefusal, NamesTheVideoByItsTitleOrFolder) {
    const auto titled = LibraryEntry::make("f", "f/", MetadataFile::valid(videoRecord("Harbour")), true);
    const auto untitled = LibraryEntry::make("f", "f/", MetadataFile::valid(videoRecord("")), true);
    EXPECT_EQ(LibraryModel::ChangeRefusal::unavailable(titled).description(),
              "Quarlo cannot change “Harbour” now. Close its edit window, and wait until its current change ends. "
              "Then try again.");
    EXPECT_EQ(LibraryModel::ChangeRefusal::unavailable(untitled).description(),
              "Quarlo cannot change “f” now. Close its edit window, and wait until its current change ends. "
              "Then try again.");
    EXPECT_EQ(LibraryModel::ChangeRefusal::noList().description(), "Refresh the library, then try again.");
}

TEST_F(LibraryListing, ThumbnailsOfTheVideosShownLatelyAreKeptWithinTheirBytesAndTheOldestGo) {
    // A long scroll through a large library loads more posters than are kept. Each whole
    // thumbnail of these posters weighs the same.
    const std::size_t each = 560 * 315 * 4;
    const std::size_t fit = LibraryModel::keptThumbnailBytes / each;
    const std::size_t count = fit + 20;
    const auto folderName = [](std::size_t i) { return "v" + std::to_string(1000 + i); };
    for (std::size_t i = 0; i < count; ++i) state.folders[folderName(i)] = videoFolder(folderName(i), "poster.jpg");
    configuration.latency = 0ms;
    make();
    refreshAndWait();
    const auto keyOf = [&](std::size_t i) { return "videos/" + folderName(i) + "/poster.jpg"; };
    // One after another, so that they are kept in that order.
    const auto load = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            bool loaded = false;
            model->thumbnail(entryOf(folderName(i)), [&](auto image) { loaded = image.has_value(); });
            ASSERT_TRUE(processUntil([&] { return loaded; }));
            ASSERT_LE(model->storedThumbnailBytes(), LibraryModel::keptThumbnailBytes);
        }
    };
    load(0, fit);
    ASSERT_EQ(model->storedThumbnail(keyOf(0))->sizeInBytes(), static_cast<qsizetype>(each));
    EXPECT_EQ(model->storedThumbnailBytes(), fit * each);
    // The first video is on screen again (its row asks for its thumbnail) before more come.
    EXPECT_TRUE(model->storedThumbnail(keyOf(0)));
    load(fit, count);
    EXPECT_EQ(model->storedThumbnailBytes(), fit * each);
    EXPECT_TRUE(model->storedThumbnail(keyOf(0)));
    EXPECT_FALSE(model->storedThumbnail(keyOf(1)));
    EXPECT_FALSE(model->storedThumbnail(keyOf(20)));
    EXPECT_TRUE(model->storedThumbnail(keyOf(21)));
    EXPECT_TRUE(model->storedThumbnail(keyOf(count - 1)));
    // A thumbnail that went is loaded again when asked for.
    const std::int64_t reads = service->withState([](auto& s) { return s.posterReads; });
    load(1, 2);
    EXPECT_TRUE(model->storedThumbnail(keyOf(1)));
    EXPECT_EQ(service->withState([](auto& s) { return s.posterReads; }), reads + 1);
}

TEST_F(LibraryListing, AThumbnailIsKeptNoLargerThanWhatShowsItAndLoadedAgainForALargerOne) {
    // The poster is 640 × 360, its whole thumbnail 560 × 315. Each step asks for it at a size
    // (empty: the whole thumbnail): what is answered and kept, and whether the poster was read.
    struct Step {
        QSize shown;
        QSize kept;
        bool read;
    };
    const Step steps[] = {
        {{96, 54}, {96, 54}, true},                                      // a row
        {{48, 27}, {96, 54}, false},                                     // smaller: the one kept serves
        {{200, 200}, {355, 200}, true},                                  // covers the square, cropped to fill
        {{96, 54}, {355, 200}, false},   {{800, 450}, {560, 315}, true}, // larger than the thumbnail: the whole one
        {{}, {560, 315}, false},                                         // the whole one serves any size
        {{200, 200}, {560, 315}, false},
    };
    make();
    refreshAndWait();
    const std::string key = "videos/a/poster-a.jpg";
    std::int64_t reads = 0;
    for (const auto& [shown, kept, read] : steps) {
        std::optional<QImage> answer;
        model->thumbnail(
            entryOf("a"), [&](auto image) { answer = image.value_or(QImage()); }, LibraryModel::ThumbnailDemand::row,
            shown);
        ASSERT_TRUE(processUntil([&] { return answer.has_value(); })) << shown.width();
        EXPECT_EQ(answer->size(), kept) << shown.width() << "×" << shown.height();
        EXPECT_EQ(model->storedThumbnail(key)->size(), kept) << shown.width();
        EXPECT_TRUE(model->storedThumbnailCovers(key, shown)) << shown.width();
        const std::int64_t now = service->withState([](auto& s) { return s.posterReads; });
        EXPECT_EQ(now, reads + (read ? 1 : 0)) << shown.width();
        reads = now;
        EXPECT_EQ(model->storedThumbnailBytes(), static_cast<std::size_t>(kept.width() * kept.height() * 4));
    }
    // A reduced thumbnail does not serve one larger in either side, nor the whole one.
    model->reload();
    refreshAndWait();
    std::optional<QImage> row;
    model->thumbnail(entryOf("a"), [&](auto image) { row = image.value_or(QImage()); },
                     LibraryModel::ThumbnailDemand::row, {96, 54});
    ASSERT_TRUE(processUntil([&] { return row.has_value(); }));
    EXPECT_TRUE(model->storedThumbnailCovers(key, {96, 54}));
    EXPECT_FALSE(model->storedThumbnailCovers(key, {97, 54}));
    EXPECT_FALSE(model->storedThumbnailCovers(key, {96, 55}));
    EXPECT_FALSE(model->storedThumbnailCovers(key, {}));
}

TEST_F(LibraryListing, ReleasingTheThumbnailsDropsWhatTheyHoldAndTheRowLoadsButNotTheMissingPosters) {
    state.folders["c"] = videoFolder("c", "poster-c.jpg");
    state.folders["lost"] = videoFolder("lost", "poster-lost.jpg");
    state.folders["lost"].posterFiles.clear();
    configuration.latency = 0ms;
    make();
    showListWithThumbnail();
    bool missing = false;
    model->thumbnail(entryOf("lost"), [&](auto image) { missing = !image; });
    ASSERT_TRUE(processUntil([&] { return missing; }));
    // A row's load still waits for the service.
    waits.hold();
    bool answered = false;
    model->thumbnail(entryOf("c"), [&](auto) { answered = true; }, LibraryModel::ThumbnailDemand::row, {96, 54});
    ASSERT_TRUE(processUntil([&] { return waits.pending() == 1; }));
    const std::int64_t reads = service->withState([](auto& s) { return s.posterReads; });

    const std::optional<QImage> shown = model->storedThumbnail("videos/a/poster-a.jpg");
    ASSERT_TRUE(shown);
    model->releaseThumbnails();
    EXPECT_FALSE(model->storedThumbnail("videos/a/poster-a.jpg"));
    EXPECT_EQ(model->storedThumbnailBytes(), 0u);
    // What the model kept of the picture is freed over the next turns.
    EXPECT_TRUE(processUntil([&] { return shown->isDetached(); }));
    EXPECT_EQ(model->runningThumbnailLoads(), 0u);
    // The load is cancelled in its wait.
    ASSERT_TRUE(processUntil([&] { return waits.pending() == 0; }));
    waits.release();
    processFor(30ms);
    EXPECT_FALSE(answered);
    EXPECT_FALSE(model->storedThumbnail("videos/c/poster-c.jpg"));
    // The poster known missing is not asked for again.
    EXPECT_TRUE(model->thumbnailFailed("videos/lost/poster-lost.jpg"));
    missing = false;
    model->thumbnail(entryOf("lost"), [&](auto image) { missing = !image; });
    EXPECT_TRUE(missing);
    EXPECT_EQ(service->withState([](auto& s) { return s.posterReads; }), reads);
}

class LibraryThumbnailLoads : public LibraryModelTest {
protected:
    static std::string folderName(int i) { return "v" + std::to_string(100 + i); }
    static std::string keyOf(int i) { return "videos/" + folderName(i) + "/poster.jpg"; }
    // `count` videos with posters, listed; the service's waits counted from here.
    void list(int count) {
        for (int i = 0; i < count; ++i) state.folders[folderName(i)] = videoFolder(folderName(i), "poster.jpg");
        configuration.latency = 0ms;
        make();
        refreshAndWait();
        base = waits.count();
        waits.hold();
    }
    void ask(int i, LibraryModel::ThumbnailDemand demand) {
        model->thumbnail(
            entryOf(folderName(i)),
            [this, i](std::optional<QImage> image) { answers.emplace_back(i, image.has_value()); }, demand);
    }
    std::size_t started() const { return waits.count() - base; }
    std::int64_t reads() const {
        return service->withState([](auto& s) { return s.posterReads; });
    }
    // The videos answered, in their order, each expected with a thumbnail.
    std::vector<int> answeredVideos() const {
        std::vector<int> answered;
        for (const auto& [video, loaded] : answers) {
            answered.push_back(video);
            EXPECT_TRUE(loaded) << video;
        }
        std::sort(answered.begin(), answered.end());
        return answered;
    }

    std::size_t base = 0;
    std::vector<std::pair<int, bool>> answers; // video, whether it gave a thumbnail
};

TEST_F(LibraryThumbnailLoads, AFewLoadAtOnceAndThoseOfRowsThatLeftTheScreenAreDropped) {
    using Demand = LibraryModel::ThumbnailDemand;
    list(30);
    // A screen of twenty rows asks for its posters.
    for (int i = 0; i < 20; ++i) ask(i, Demand::row);
    ASSERT_TRUE(processUntil([&] { return started() == LibraryModel::thumbnailLoadsAtOnce; }));
    processFor(30ms);
    EXPECT_EQ(started(), LibraryModel::thumbnailLoadsAtOnce);
    EXPECT_EQ(model->runningThumbnailLoads(), LibraryModel::thumbnailLoadsAtOnce);
    EXPECT_EQ(model->waitingThumbnailLoads(), 20 - LibraryModel::thumbnailLoadsAtOnce);

    // The list scrolled: rows 10-19 are on screen, the loads of the others go, running or not.
    std::vector<std::string> screen;
    for (int i = 10; i < 20; ++i) screen.push_back(keyOf(i));
    model->setThumbnailRowsOnScreen(screen);
    ASSERT_TRUE(processUntil([&] { return started() == 2 * LibraryModel::thumbnailLoadsAtOnce; }));
    EXPECT_EQ(model->waitingThumbnailLoads(), 10 - LibraryModel::thumbnailLoadsAtOnce);
    // The dropped loads are cancelled in their waits; only the new ones wait on.
    ASSERT_TRUE(processUntil([&] { return waits.pending() == LibraryModel::thumbnailLoadsAtOnce; }));
    waits.release();
    ASSERT_TRUE(processUntil([&] { return answers.size() == 10; }));
    processFor(30ms);
    EXPECT_EQ(answeredVideos(), (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
    EXPECT_EQ(reads(), 10); // the dropped loads that had started never read their posters
    EXPECT_FALSE(model->storedThumbnail(keyOf(0)));
    EXPECT_EQ(model->runningThumbnailLoads(), 0u);
}

TEST_F(LibraryThumbnailLoads, LoadsStartedAndDroppedWhileTheRelayIsBusyAnswerOnceOrNever) {
    using Demand = LibraryModel::ThumbnailDemand;
    const auto slots = static_cast<int>(LibraryModel::thumbnailLoadsAtOnce);
    list(2 * slots);
    // The relay that makes the main thread's posts is busy: the starts and cancels of the
    // loads wait behind it, and the main thread goes on.
    QuarloTest::RelayHold busy;
    for (int i = 0; i < 2 * slots; ++i) ask(i, Demand::row);
    std::vector<std::string> screen;
    std::vector<int> shown;
    for (int i = slots; i < 2 * slots; ++i) {
        screen.push_back(keyOf(i));
        shown.push_back(i);
    }
    model->setThumbnailRowsOnScreen(screen); // the first loads go before they began
    processFor(20ms);
    EXPECT_EQ(started(), 0u);
    EXPECT_EQ(model->runningThumbnailLoads(), LibraryModel::thumbnailLoadsAtOnce);
    busy.release();

    // Every load reaches the service, then the dropped ones are cancelled in their waits.
    ASSERT_TRUE(processUntil([&] { return started() == 2 * LibraryModel::thumbnailLoadsAtOnce; }));
    ASSERT_TRUE(processUntil([&] { return waits.pending() == LibraryModel::thumbnailLoadsAtOnce; }));
    waits.release();
    ASSERT_TRUE(processUntil([&] { return answers.size() == shown.size(); }));
    processFor(30ms);
    EXPECT_EQ(answeredVideos(), shown); // each once; the dropped never
    EXPECT_EQ(reads(), slots);
    EXPECT_EQ(model->runningThumbnailLoads(), 0u);
}

TEST_F(LibraryThumbnailLoads, TheRowsOnScreenLoadFirstInTheirOrderAndAKeptRequestIsNeverDropped) {
    using Demand = LibraryModel::ThumbnailDemand;
    list(10);
    const auto slots = static_cast<int>(LibraryModel::thumbnailLoadsAtOnce);
    for (int i = 0; i < slots; ++i) ask(i, Demand::row);
    ASSERT_TRUE(processUntil([&] { return started() == LibraryModel::thumbnailLoadsAtOnce; }));
    // An edit window asks while the slots are taken, then two more rows come on screen.
    ask(8, Demand::kept);
    ask(slots, Demand::row);
    ask(slots + 1, Demand::row);
    std::vector<std::string> screen{keyOf(slots + 1), keyOf(slots)};
    for (int i = 0; i < slots; ++i) screen.push_back(keyOf(i));
    model->setThumbnailRowsOnScreen(screen);
    // Each answer frees a slot for the next load, which then waits in turn.
    for (std::size_t number = 1; number <= LibraryModel::thumbnailLoadsAtOnce + 3; ++number) {
        openWait(base + number);
        ASSERT_TRUE(processUntil([&] { return answers.size() == number; })) << number;
        // The load started in the freed slot reaches the service before the next answer, so
        // that the waits are numbered in the order the model started the loads.
        if (number <= 3) ASSERT_TRUE(processUntil([&] { return started() == slots + number; })) << number;
    }
    const std::vector<std::pair<int, bool>> later(answers.begin() + slots, answers.end());
    EXPECT_EQ(later, (std::vector<std::pair<int, bool>>{{slots + 1, true}, {slots, true}, {8, true}}));

    // A screen without the edit window's video leaves its request alone.
    waits.hold();
    ask(9, Demand::kept);
    model->setThumbnailRowsOnScreen({});
    ASSERT_TRUE(processUntil([&] { return started() == LibraryModel::thumbnailLoadsAtOnce + 4; }));
    waits.release();
    ASSERT_TRUE(processUntil([&] { return answers.size() == LibraryModel::thumbnailLoadsAtOnce + 4; }));
    EXPECT_EQ(answers.back(), (std::pair<int, bool>{9, true}));
}

TEST_F(LibraryThumbnailLoads, APosterThatGaveNothingIsNotAskedForAgainUntilARefresh) {
    using Demand = LibraryModel::ThumbnailDemand;
    // "missing" names a poster that is not in its folder; "garbled" has one that is no image.
    state.folders["missing"] = videoFolder("missing", "poster.jpg");
    state.folders["missing"].posterFiles.clear();
    state.folders["garbled"] = videoFolder("garbled", "poster.jpg");
    state.folders["garbled"].posterFiles["poster.jpg"] = Bytes{'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'g'};
    list(0);
    waits.release();
    for (const std::string folder : {"missing", "garbled"}) {
        SCOPED_TRACE(folder);
        const auto key = "videos/" + folder + "/poster.jpg";
        const std::int64_t before = reads();
        std::optional<std::optional<QImage>> first;
        model->thumbnail(
            entryOf(folder), [&](auto image) { first = image; }, Demand::row);
        ASSERT_TRUE(processUntil([&] { return first.has_value(); }));
        EXPECT_FALSE(*first);
        EXPECT_TRUE(model->thumbnailFailed(key));
        // The next paint's request is answered at once, without the service.
        for (int paint = 0; paint < 3; ++paint) {
            std::optional<std::optional<QImage>> again;
            model->thumbnail(
                entryOf(folder), [&](auto image) { again = image; }, Demand::row);
            ASSERT_TRUE(again.has_value());
            EXPECT_FALSE(*again);
        }
        processFor(20ms);
        EXPECT_EQ(reads(), before + 1);
    }
    // The user refreshes: each is asked for once more.
    refreshAndWait();
    EXPECT_FALSE(model->thumbnailFailed("videos/missing/poster.jpg"));
    const std::int64_t before = reads();
    bool answered = false;
    model->thumbnail(
        entryOf("missing"), [&](auto) { answered = true; }, Demand::row);
    ASSERT_TRUE(processUntil([&] { return answered; }));
    EXPECT_EQ(reads(), before + 1);
}

} // namespace
