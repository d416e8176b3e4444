#include "simulation/fake_library_service.h"
#include "simulation/placeholder_poster.h"
#include "simulation_support.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Quarlo;
using namespace std::chrono_literals;
using QuarloCore::Async;
using QuarloCore::ContinuousClock;
using QuarloCore::runBlocking;
using QuarloTest::errorOf;
using QuarloTest::RecordingSleep;
using QuarloTest::siteAccess;
using Error = FakeLibraryService::SimulatedError;
using Folder = FakeLibraryService::Folder;
using MetadataFile = LibraryEntry::MetadataFile;

namespace {

const auto created = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));

VideoRecord record(const std::string& title, std::optional<PosterInfo> poster = std::nullopt,
                   std::optional<double> duration = 30) {
    return VideoRecord{VideoDetails::make(title, std::nullopt, std::nullopt, Visibility::public_),
                       std::move(poster),
                       duration,
                       created,
                       created,
                       std::nullopt,
                       std::nullopt};
}

Folder video(const std::string& name, std::optional<PosterInfo> poster = std::nullopt) {
    Folder folder{name, MetadataFile::valid(record("Video " + name, poster)), true, {}, {}};
    if (poster) folder.posterFiles[poster->name] = Bytes{1, 2, 3};
    return folder;
}

FakeLibraryService::State stateWith(std::initializer_list<Folder> folders) {
    FakeLibraryService::State state;
    for (const auto& folder : folders) state.folders[folder.name] = folder;
    return state;
}

std::vector<std::string> folderNames(const std::vector<LibraryEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.folder);
    return names;
}

const VideoRecord& recordOf(const Folder& folder) {
    const VideoRecord* stored = folder.metadataFile.record();
    EXPECT_TRUE(stored);
    static const VideoRecord none = record("none");
    return stored ? *stored : none;
}

const FakeLibraryService::Configuration configuration{.latency = 300ms,
                                                      .frameLatency = 20ms,
                                                      .failureMarker = "broken",
                                                      .newLinkPart = "abc",
                                                      .dailyTokenCanPurge = false};

} // namespace

TEST(FakeLibraryService, ReadsTheLibrarySortedWithEntriesOfTheSite) {
    RecordingSleep clock;
    Folder unreadable{"b", MetadataFile::unreadable("bad json"), true, {}, {}};
    Folder missing{"a-2", MetadataFile::missing(), false, {}, {}};
    FakeLibraryService library(configuration, stateWith({unreadable, missing, video("a")}), clock.sleep());

    std::vector<std::string> log;
    clock.onSleep([&](auto, std::size_t) -> Async<void> {
        log.push_back("wait");
        co_return;
    });
    const auto entries = runBlocking(library.readLibrary(siteAccess("videos"), [&](LibraryReadProgress progress) {
        EXPECT_EQ(progress, LibraryReadProgress::listing(3));
        log.push_back("progress");
    }));
    EXPECT_EQ(log, (std::vector<std::string>{"progress", "wait"}));
    EXPECT_EQ(clock.sleeps(), std::vector<ContinuousClock::duration>{300ms});
    ASSERT_EQ(folderNames(entries), (std::vector<std::string>{"a", "a-2", "b"}));
    EXPECT_EQ(entries[2].prefix, "videos/b/");
    EXPECT_EQ(entries[2].hlsKey, "videos/b/master.m3u8");
    EXPECT_EQ(entries[2].dashKey, "videos/b/manifest.mpd");
    EXPECT_EQ(entries[2].metadataFile, MetadataFile::unreadable("bad json"));
    EXPECT_TRUE(entries[2].isComplete);
    EXPECT_EQ(entries[1].metadataFile, MetadataFile::missing());
    EXPECT_FALSE(entries[1].isComplete);
    EXPECT_EQ(runBlocking(library.readLibrary(siteAccess(), {}))[2].prefix, "b/");

    FakeLibraryService empty(configuration, {}, clock.sleep());
    std::vector<LibraryReadProgress> reports;
    EXPECT_TRUE(
        runBlocking(empty.readLibrary(siteAccess(), [&](auto progress) { reports.push_back(progress); })).empty());
    EXPECT_EQ(reports, std::vector<LibraryReadProgress>{LibraryReadProgress::listing(0)});
}

TEST(FakeLibraryService, AFailingListingReportsItsProgressFirst) {
    RecordingSleep clock;
    auto state = stateWith({video("a")});
    state.failsListing = true;
    FakeLibraryService library(configuration, state, clock.sleep());
    std::vector<LibraryReadProgress> reports;
    const auto error =
        errorOf<Error>(library.readLibrary(siteAccess(), [&](auto progress) { reports.push_back(progress); }));
    EXPECT_EQ(error, Error::listFailed());
    EXPECT_EQ(error.description(), "The storage is busy. Try again later. This failure is simulated.");
    EXPECT_EQ(reports, std::vector<LibraryReadProgress>{LibraryReadProgress::listing(1)});
    EXPECT_EQ(clock.count(), 1u);
}

TEST(FakeLibraryService, TheCachedLibraryAnswersAtOnceUntilCleared) {
    RecordingSleep clock;
    auto state = stateWith({video("live")});
    state.knownFolders = std::vector<Folder>{video("z"), video("m")};
    FakeLibraryService library(configuration, state, clock.sleep());
    const auto cached = runBlocking(library.cachedLibrary(siteAccess("v")));
    ASSERT_TRUE(cached);
    EXPECT_EQ(folderNames(*cached), (std::vector<std::string>{"m", "z"}));
    EXPECT_EQ((*cached)[0].prefix, "v/m/");
    EXPECT_EQ(clock.count(), 0u);
    library.clearCache();
    EXPECT_FALSE(runBlocking(library.cachedLibrary(siteAccess())));

    FakeLibraryService withoutCache(configuration, stateWith({video("a")}), clock.sleep());
    EXPECT_FALSE(runBlocking(withoutCache.cachedLibrary(siteAccess())));
}

TEST(FakeLibraryService, ReadsPostersEntriesFramesAndSubtitles) {
    RecordingSleep clock;
    auto withPoster = video("a", PosterInfo{"poster-1.jpg", 640, 360});
    withPoster.subtitles = {LibrarySubtitle{"s_en", "en", "English"}};
    Folder noDuration{"n", MetadataFile::missing(), true, {}, {}};
    FakeLibraryService library(configuration, stateWith({withPoster, noDuration}), clock.sleep());
    const auto access = siteAccess();
    const auto entry = FakeLibraryService::entry(withPoster, access);

    EXPECT_EQ(runBlocking(library.posterThumbnail(entry, 100, access)), Bytes({1, 2, 3}));
    // The poster's name comes from the entry as the caller read it.
    auto stale = entry;
    stale.metadataFile = MetadataFile::valid(record("a", PosterInfo{"poster-old.jpg", 640, 360}));
    EXPECT_FALSE(runBlocking(library.posterThumbnail(stale, 100, access)));
    EXPECT_FALSE(runBlocking(library.posterThumbnail(FakeLibraryService::entry(noDuration, access), 100, access)));
    EXPECT_EQ(library.state().posterReads, 3);

    EXPECT_EQ(runBlocking(library.readEntry(entry, access)), entry);
    auto gone = entry;
    gone.folder = "gone";
    const auto error = errorOf<Error>(library.readEntry(gone, access));
    EXPECT_EQ(error, Error::noFolder("gone"));
    EXPECT_EQ(error.description(), "The bucket has no folder “gone”.");

    const VideoFrames frames = runBlocking(library.posterFrames(FakeLibraryService::entry(noDuration, access), access));
    EXPECT_DOUBLE_EQ(frames.duration, 45.2);
    ASSERT_EQ(frames.sampleTimes.size(), 12u);
    EXPECT_NEAR(frames.sampleTimes.front(), 4.52, 1e-9);
    EXPECT_NEAR(frames.sampleTimes.back(), 31.64, 1e-9);
    const auto before = clock.count();
    const PosterImage frame = runBlocking(frames.source->frame(10));
    EXPECT_EQ(clock.sleeps().at(before), 20ms) << "the frame source waits the frame latency";
    const int hash = placeholderNameHash("n");
    const double sum = 10 * 0.013 + (hash % 360) / 360.0;
    EXPECT_EQ(frame.jpeg, placeholderPosterJPEG(sum - std::trunc(sum))) << "frames are seeded by the folder name";
    EXPECT_DOUBLE_EQ(runBlocking(library.posterFrames(entry, access)).duration, 30);

    EXPECT_EQ(runBlocking(library.readSubtitles(entry, access)), withPoster.subtitles);
    EXPECT_TRUE(runBlocking(library.readSubtitles(gone, access)).empty());
    auto marked = entry;
    marked.folder = "broken-video";
    EXPECT_EQ(errorOf<Error>(library.readSubtitles(marked, access)), Error::changeFailed("broken-video"));
}

TEST(FakeLibraryService, UpdatesDetailsAndPosters) {
    RecordingSleep clock;
    FakeLibraryService library(configuration, stateWith({video("a", PosterInfo{"poster-1.jpg", 640, 360})}),
                               clock.sleep());
    const auto access = siteAccess("v");
    const auto entry = FakeLibraryService::entry(library.state().folders.at("a"), access);
    const auto details = VideoDetails::make("New", "ref-1", "About it", Visibility::unlisted);

    // The same name replaces the stored bytes and keeps the file.
    const PosterImage same{"poster-1.jpg", Bytes{9}, 320, 180, std::nullopt};
    const auto before = std::chrono::system_clock::now();
    const LibraryEntry updated = runBlocking(library.updateVideo(entry, details, same, access));
    const auto after = std::chrono::system_clock::now();
    Folder stored = library.state().folders.at("a");
    EXPECT_EQ(updated, FakeLibraryService::entry(stored, access));
    EXPECT_EQ(recordOf(stored).details, details);
    EXPECT_EQ(recordOf(stored).poster, (PosterInfo{"poster-1.jpg", 320, 180}));
    EXPECT_EQ(stored.posterFiles, (std::map<std::string, Bytes>{{"poster-1.jpg", Bytes{9}}}));
    EXPECT_GE(recordOf(stored).updated, before);
    EXPECT_LE(recordOf(stored).updated, after);
    EXPECT_EQ(recordOf(stored).created, created);

    // Another name removes the old file.
    const PosterImage other{"poster-2.jpg", Bytes{7}, 640, 360, 3.0};
    runBlocking(library.updateVideo(entry, details, other, access));
    stored = library.state().folders.at("a");
    EXPECT_EQ(stored.posterFiles, (std::map<std::string, Bytes>{{"poster-2.jpg", Bytes{7}}}));
    EXPECT_EQ(library.state().posterUploads, 2);

    // Without a poster only the details and the time change.
    runBlocking(library.updateVideo(entry, VideoDetails::make("Plain", std::nullopt, std::nullopt, Visibility::public_),
                                    std::nullopt, access));
    EXPECT_EQ(recordOf(library.state().folders.at("a")).details.title(), "Plain");
    EXPECT_EQ(library.state().posterUploads, 2);

    // A poster from an image file is its placeholder.
    runBlocking(library.setPosterFromFile(entry, "/pictures/photo.PNG", access));
    const auto placeholder = *placeholderPoster("photo.PNG");
    stored = library.state().folders.at("a");
    EXPECT_EQ(stored.posterFiles, (std::map<std::string, Bytes>{{placeholder.name, placeholder.jpeg}}));
    EXPECT_EQ(library.state().currentPoster("a"), placeholder);
    EXPECT_EQ(clock.count(), 4u);
}

TEST(FakeLibraryService, RefusedChangesLeaveTheFolderAsItWas) {
    RecordingSleep clock;
    Folder unreadable{"u", MetadataFile::unreadable("bad"), true, {}, {}};
    Folder incomplete{"i", MetadataFile::missing(), false, {}, {}};
    auto state =
        stateWith({video("a", PosterInfo{"poster-1.jpg", 640, 360}), video("broken-one"), unreadable, incomplete});
    state.failsPosterUploads = true;
    FakeLibraryService library(configuration, state, clock.sleep());
    const auto access = siteAccess();
    const auto details = VideoDetails::make("X", std::nullopt, std::nullopt, Visibility::public_);
    const auto entryOf = [&](const std::string& name) {
        auto folders = library.state().folders;
        return folders.contains(name) ? FakeLibraryService::entry(folders.at(name), access)
                                      : LibraryEntry::make(name, name + "/", MetadataFile::missing(), true);
    };
    const PosterImage poster{"poster-2.jpg", Bytes{5}, 640, 360, std::nullopt};

    const std::pair<std::string, Error> cases[] = {
        {"a", Error::posterUploadFailed()}, {"broken-one", Error::changeFailed("broken-one")},
        {"gone", Error::noFolder("gone")},  {"u", Error::notEditable("u")},
        {"i", Error::notEditable("i")},
    };
    for (const auto& [name, expected] : cases) {
        const auto error = errorOf<Error>(library.updateVideo(entryOf(name), details, poster, access));
        EXPECT_EQ(error, expected) << name;
    }
    EXPECT_EQ(library.state().folders, state.folders);
    EXPECT_EQ(library.state().posterUploads, 0);

    const auto texts = std::vector<std::pair<Error, std::string>>{
        {Error::changeFailed("x"), "Storage refused the change to “x”. This failure is simulated."},
        {Error::notEditable("u"), "Quarlo cannot change “u”: its video.json is not readable."},
        {Error::notAnImage("notes.txt"), "notes.txt is not an image file that Quarlo can read."},
        {Error::posterUploadFailed(), "Storage refused the poster file. This failure is simulated."},
        {Error::purgeFailed(), "Cloudflare refused the purge. This failure is simulated."},
    };
    for (const auto& [error, text] : texts) EXPECT_EQ(error.description(), text);

    // Not an image: refused before the wait.
    const auto waits = clock.count();
    EXPECT_EQ(errorOf<Error>(library.setPosterFromFile(entryOf("a"), "/docs/notes.txt", access)),
              Error::notAnImage("notes.txt"));
    EXPECT_EQ(clock.count(), waits);
}

TEST(FakeLibraryService, AFolderWithoutVideoJsonGetsAFreshRecordOnItsFirstChange) {
    RecordingSleep clock;
    Folder missing{"  holiday  ", MetadataFile::missing(), true, {}, {}};
    FakeLibraryService library(configuration, stateWith({missing}), clock.sleep());
    const auto access = siteAccess();
    const auto before = std::chrono::system_clock::now();
    runBlocking(library.setPosterFromFile(FakeLibraryService::entry(missing, access), "still.jpeg", access));
    const auto state = library.state();
    const VideoRecord& fresh = recordOf(state.folders.at("  holiday  "));
    EXPECT_EQ(fresh.details, VideoDetails::make("holiday", std::nullopt, std::nullopt, Visibility::public_));
    EXPECT_GE(fresh.created, before);
    EXPECT_EQ(fresh.created, fresh.updated);
    EXPECT_FALSE(fresh.duration);
    EXPECT_EQ(fresh.poster->name, placeholderPoster("still.jpeg")->name);
}

TEST(FakeLibraryService, MovesToANewLink) {
    RecordingSleep clock;
    auto state = stateWith({video("trip"), video("old"), video("x")});
    FakeLibraryService library(configuration, state, clock.sleep());
    const auto access = siteAccess("v");
    const auto details = VideoDetails::make("Été 2024!", std::nullopt, "Moved", Visibility::unlisted);
    const PosterImage poster{"poster-9.jpg", Bytes{9}, 640, 360, std::nullopt};

    const MovedVideo moved = runBlocking(
        library.moveToNewLink(FakeLibraryService::entry(state.folders.at("trip"), access), details, poster, access));
    EXPECT_EQ(moved.entry.folder, "ete-2024-abc");
    EXPECT_EQ(moved.entry.prefix, "v/ete-2024-abc/");
    EXPECT_FALSE(moved.oldFolderProblem);
    auto folders = library.state().folders;
    EXPECT_FALSE(folders.contains("trip"));
    EXPECT_EQ(recordOf(folders.at("ete-2024-abc")).details, details);
    EXPECT_EQ(recordOf(folders.at("ete-2024-abc")).poster->name, "poster-9.jpg");
    EXPECT_EQ(moved.entry, FakeLibraryService::entry(folders.at("ete-2024-abc"), access));

    // With the old folder left behind, both folders stay; a title without letters gives "video".
    library.withState([](FakeLibraryService::State& s) { s.failsOldFolderDelete = true; });
    const auto punctuation = VideoDetails::make("?!", std::nullopt, std::nullopt, Visibility::public_);
    const MovedVideo kept = runBlocking(
        library.moveToNewLink(FakeLibraryService::entry(folders.at("old"), access), punctuation, std::nullopt, access));
    EXPECT_EQ(kept.entry.folder, "video-abc");
    EXPECT_EQ(kept.oldFolderProblem, "Storage did not delete master.m3u8. This failure is simulated.");
    folders = library.state().folders;
    Folder left = folders.at("old");
    Folder made = folders.at("video-abc");
    EXPECT_FALSE(left.isComplete);
    EXPECT_TRUE(made.isComplete);
    EXPECT_EQ(recordOf(left), recordOf(made));
    EXPECT_EQ(recordOf(made).details, punctuation);

    // A fixed link part used again: the move takes a free variant and loses no folder.
    const MovedVideo again = runBlocking(
        library.moveToNewLink(FakeLibraryService::entry(folders.at("x"), access), punctuation, std::nullopt, access));
    EXPECT_EQ(again.entry.folder, "video-abc-1");
    EXPECT_TRUE(library.state().folders.contains("video-abc"));
    EXPECT_EQ(library.state().folders.size(), 5u);
}

TEST(FakeLibraryService, AMoveWithoutALinkPartTakesARandomSuffix) {
    RecordingSleep clock;
    auto settings = configuration;
    settings.newLinkPart.reset();
    FakeLibraryService library(settings, stateWith({video("a")}), clock.sleep());
    const auto access = siteAccess();
    const MovedVideo moved = runBlocking(library.moveToNewLink(
        FakeLibraryService::entry(library.state().folders.at("a"), access),
        VideoDetails::make("Talk", std::nullopt, std::nullopt, Visibility::unlisted), std::nullopt, access));
    ASSERT_EQ(moved.entry.folder.size(), std::string("talk-").size() + 8);
    EXPECT_TRUE(moved.entry.folder.starts_with("talk-"));
    EXPECT_TRUE(std::all_of(moved.entry.folder.begin() + 5, moved.entry.folder.end(),
                            [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }));
}

TEST(FakeLibraryService, ChangesSubtitles) {
    RecordingSleep clock;
    auto folder = video("a");
    const LibrarySubtitle english{"s_en", "en", "English"}, german{"s_de", "de", "Deutsch"}, dutch{"s_nl", "nl", "nl"};
    folder.subtitles = {english, german, dutch};
    FakeLibraryService library(configuration, stateWith({folder}), clock.sleep());
    const auto access = siteAccess();
    const auto entry = FakeLibraryService::entry(folder, access);
    const auto file = [](const std::string& language) {
        return VideoSubtitle{"/s/t." + language + ".vtt", language, 3};
    };

    LibrarySubtitleChange change{
        {german}, {{english, file("fr")}, {LibrarySubtitle{"s_xx", "xx", "xx"}, file("it")}}, {file("es")}};
    const auto [tracks, problem] = runBlocking(library.changeSubtitles(change, entry, access));
    const std::vector<LibrarySubtitle> expected{
        {"s_fr", "fr", "fr"}, dutch, {"s_it", "it", "it"}, {"s_es", "es", "es"}};
    EXPECT_EQ(tracks, expected);
    EXPECT_FALSE(problem);
    EXPECT_EQ(library.state().folders.at("a").subtitles, expected);

    library.withState([](FakeLibraryService::State& s) { s.failsOldSubtitleDelete = true; });
    const auto gone = LibraryEntry::make("gone", "gone/", MetadataFile::missing(), true);
    const auto [built, leftover] = runBlocking(library.changeSubtitles({{}, {}, {file("pt")}}, gone, access));
    EXPECT_EQ(built, (std::vector<LibrarySubtitle>{{"s_pt", "pt", "pt"}}));
    EXPECT_EQ(leftover, "Storage did not delete the old subtitle file. This failure is simulated.");
    EXPECT_FALSE(library.state().folders.contains("gone"));

    const auto marked = LibraryEntry::make("broken", "broken/", MetadataFile::missing(), true);
    EXPECT_EQ(errorOf<Error>(library.changeSubtitles(change, marked, access)), Error::changeFailed("broken"));
}

TEST(FakeLibraryService, DeletesVideos) {
    RecordingSleep clock;
    FakeLibraryService library(configuration, stateWith({video("a"), video("broken-b")}), clock.sleep());
    const auto access = siteAccess();
    runBlocking(library.deleteVideo(LibraryEntry::make("a", "a/", MetadataFile::missing(), true), access));
    runBlocking(library.deleteVideo(LibraryEntry::make("never", "never/", MetadataFile::missing(), true), access));
    EXPECT_EQ(errorOf<Error>(library.deleteVideo(
                  LibraryEntry::make("broken-b", "broken-b/", MetadataFile::missing(), true), access)),
              Error::changeFailed("broken-b"));
    const auto folders = library.state().folders;
    EXPECT_FALSE(folders.contains("a"));
    EXPECT_TRUE(folders.contains("broken-b"));
    EXPECT_EQ(clock.count(), 3u);
}

TEST(FakeLibraryService, PurgesWithTheTokenRules) {
    using Purge = FakeLibraryService::Purge;
    struct Case {
        bool dailyTokenCanPurge;
        bool failsSetupPurge;
        bool withToken;
        bool succeeds;
        const char* error;
    };
    const Case cases[] = {
        {false, false, false, false, "The R2 API Token of this computer cannot purge the cache."},
        {true, false, false, true, nullptr},
        {false, false, true, true, nullptr},
        {true, true, true, false, "Cloudflare refused the purge. This failure is simulated."},
        {false, true, false, false, "The R2 API Token of this computer cannot purge the cache."},
    };
    for (const auto& c : cases) {
        RecordingSleep clock;
        auto settings = configuration;
        settings.dailyTokenCanPurge = c.dailyTokenCanPurge;
        auto state = stateWith({video("broken-a")});
        state.failsSetupPurge = c.failsSetupPurge;
        FakeLibraryService library(settings, state, clock.sleep());
        const auto access = siteAccess("v");
        const auto entry = FakeLibraryService::entry(state.folders.at("broken-a"), access);
        const std::optional<SetupToken> token = c.withToken ? std::optional(SetupToken{"secret"}) : std::nullopt;
        for (const bool poster : {false, true}) {
            auto op = poster ? library.purgePoster(entry, access, token) : library.purgeFolder("v/x/", access, token);
            if (c.succeeds) {
                runBlocking(std::move(op));
            } else {
                try {
                    runBlocking(std::move(op));
                    ADD_FAILURE() << "no error";
                } catch (const std::exception& failure) {
                    EXPECT_STREQ(failure.what(), c.error);
                    EXPECT_EQ(dynamic_cast<const CachePurgeError*>(&failure) != nullptr, !c.withToken)
                        << "without a token the purge error of the interface";
                }
            }
        }
        const auto after = library.state();
        if (c.succeeds) {
            EXPECT_EQ(after.purges, (std::vector<Purge>{{"v/x/", c.withToken}}));
            EXPECT_EQ(after.posterPurges, (std::vector<Purge>{{"v/broken-a/", c.withToken}}));
        } else {
            EXPECT_TRUE(after.purges.empty());
            EXPECT_TRUE(after.posterPurges.empty());
        }
        EXPECT_EQ(clock.sleeps(), (std::vector<ContinuousClock::duration>{300ms, 300ms}));
    }
}

TEST(FakeLibraryService, ACancelledChangeChangesNothing) {
    RecordingSleep clock;
    clock.onSleep(QuarloTest::blockAt(1));
    auto state = stateWith({video("a")});
    FakeLibraryService library(configuration, state, clock.sleep());
    const auto access = siteAccess();
    QuarloTest::Started<LibraryEntry> update(
        library.updateVideo(FakeLibraryService::entry(state.folders.at("a"), access),
                            VideoDetails::make("Changed", std::nullopt, std::nullopt, Visibility::public_),
                            PosterImage{"poster-x.jpg", Bytes{1}, 1, 1, std::nullopt}, access));
    clock.waitForCount(1);
    update.task.cancel();
    EXPECT_TRUE(update.outcome().cancelled());
    EXPECT_EQ(library.state().folders, state.folders);
    EXPECT_EQ(library.state().posterUploads, 0);
}
