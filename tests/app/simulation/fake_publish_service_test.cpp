#include "simulation/fake_poster_source.h"
#include "simulation/fake_publish_service.h"
#include "simulation/simulated_text.h"
#include "simulation_support.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

using namespace Quarlo;
using namespace std::chrono_literals;
using QuarloCore::Async;
using QuarloCore::ContinuousClock;
using QuarloCore::runBlocking;
using QuarloTest::errorOf;
using QuarloTest::RecordingSleep;
using QuarloTest::siteAccess;
using Error = FakePublishService::SimulatedError;
using Stage = JobProgress::Stage;

namespace {

FakePublishService::Configuration settings() {
    return {.tick = 10ms,
            .simulatedSecondsPerTick = 1,
            .latency = 400ms,
            .cleanupTime = 700ms,
            .encodeSpeed = 1,
            .packagingSeconds = 3,
            .frameLatency = 50ms,
            .networkRate = 2'000'000,
            .takenNames = {},
            .failureMarker = "fail",
            .posterFailureMarker = "black"};
}

// A file of `size` bytes (a hole, so that large sizes cost nothing).
std::filesystem::path fileOfSize(const QuarloTest::TempDir& dir, const std::string& name, std::uintmax_t size) {
    const auto path = dir / name;
    std::ofstream(path).close();
    std::filesystem::resize_file(path, size);
    return path;
}

// A 5-second video: 1000 bytes, 8075500 estimated bytes, 7833235 to upload.
constexpr std::uint64_t fiveSecondBytes = 8'075'500;
constexpr std::uint64_t fiveSecondUpload = 7'833'235;

PublishRequest requestFor(std::filesystem::path source, std::string name, BucketAccess access = siteAccess()) {
    return PublishRequest{.source = std::move(source),
                          .name = std::move(name),
                          .details = VideoDetails::make("A Talk", "ref", std::nullopt, Visibility::public_),
                          .audioLoudness = AudioLoudness::web,
                          .access = std::move(access),
                          .expectedUploadRate = 1'000'000,
                          .posterReviewTimeLimit = 0s};
}

// Collects the events of a publish; `react` sees each one first, on the publishing task.
struct Events {
    std::mutex mutex;
    std::vector<PublishEvent> events;
    std::function<void(const PublishEvent&)> react;

    std::function<void(PublishEvent)> callback() {
        return [this](PublishEvent event) {
            if (react) react(event);
            std::lock_guard lock(mutex);
            events.push_back(std::move(event));
        };
    }
    std::vector<std::string> kinds() {
        static const char* stages[] = {"encoding", "packaging", "reviewingPoster", "uploading"};
        std::lock_guard lock(mutex);
        std::vector<std::string> names;
        for (const auto& event : events)
            names.push_back(
                std::visit(Overloaded{[](const PublishEvent::Folder&) -> std::string { return "folder"; },
                                      [](const PublishEvent::Progress& p) -> std::string {
                                          return stages[static_cast<int>(p.progress.stage)];
                                      },
                                      [](const PublishEvent::ReviewPoster&) -> std::string { return "review"; },
                                      [](const PublishEvent::Built&) -> std::string { return "built"; },
                                      [](const PublishEvent::UploadLog&) -> std::string { return "log"; }},
                           event.value));
        return names;
    }
    std::vector<JobProgress> progress(Stage stage) {
        std::lock_guard lock(mutex);
        std::vector<JobProgress> list;
        for (const auto& event : events)
            if (const auto* p = std::get_if<PublishEvent::Progress>(&event.value); p && p->progress.stage == stage)
                list.push_back(p->progress);
        return list;
    }
    template <class T>
    std::optional<T> first() {
        std::lock_guard lock(mutex);
        for (const auto& event : events)
            if (const auto* found = std::get_if<T>(&event.value)) return *found;
        return std::nullopt;
    }
};

std::vector<std::string> repeated(std::initializer_list<std::pair<const char*, int>> runs) {
    std::vector<std::string> list;
    for (const auto& [name, count] : runs) list.insert(list.end(), count, name);
    return list;
}

} // namespace

TEST(FakePublishService, InspectsFromTheNameAndTheSize) {
    QuarloTest::TempDir dir;
    RecordingSleep clock;
    FakePublishService service(settings(), nullptr, {}, clock.sleep());
    const std::vector<std::string> hd{"1080hevc", "1080", "720", "480", "360"};

    const auto uhd = runBlocking(service.inspect(fileOfSize(dir, "Holiday_Trip 4K HDR.mov", 300'000'000)));
    EXPECT_EQ(uhd.rungs, (std::vector<std::string>{"2160uhd", "2160lite", "1080hevc", "1080", "720", "480", "360"}));
    EXPECT_EQ(uhd.picture, (VideoInspection::Picture{3840, 2160, 25, true}));
    EXPECT_EQ(uhd.audioChannels, 2);
    EXPECT_EQ(uhd.audioRenditions, std::vector<std::string>{"stereo"});
    EXPECT_DOUBLE_EQ(uhd.duration, 200);
    EXPECT_EQ(uhd.estimatedBytes, 835'620'000u);
    EXPECT_EQ(uhd.suggestedName, "holiday-trip-hdr");
    EXPECT_EQ(uhd.suggestedTitle, "Holiday Trip 4K HDR");
    EXPECT_EQ(clock.sleeps(), std::vector<ContinuousClock::duration>{400ms});

    const auto unread = runBlocking(service.inspect(dir / "missing.mov"));
    EXPECT_EQ(unread.rungs, hd);
    EXPECT_EQ(unread.picture, (VideoInspection::Picture{1920, 1080, 25, false}));
    EXPECT_DOUBLE_EQ(unread.duration, 45.2);
    EXPECT_EQ(unread.estimatedBytes, 73'002'520u);
    const auto surround = runBlocking(service.inspect(dir / "Concert 5.1.mkv"));
    EXPECT_EQ(surround.estimatedBytes, 76'618'520u);
    EXPECT_EQ(surround.audioChannels, 6);
    EXPECT_EQ(surround.audioRenditions, (std::vector<std::string>{"stereo", "surround"}));

    struct Case {
        std::string name;
        std::uintmax_t size;
        double duration;
        std::string suggestedName;
        std::string suggestedTitle;
    };
    const Case cases[] = {
        {"talk.mov", 1000, 5, "talk", "talk"},
        {"long.mp4", 2'000'000'000, 600, "long", "long"},
        {"mid.m4v", 15'000'000, 10, "mid", "mid"},
        {"1080p_master.mp4", 1000, 5, "master", "1080p master"},
        {"IMG_1920x1080.mov", 1000, 5, "img", "IMG 1920x1080"},
        {"4k.mov", 1000, 5, "video", "4k"},
        {"Clip.MOV", 1000, 5, "clip", "Clip"},
        {"my.old  film.webm", 1000, 5, "my-old-film", "my old film"},
    };
    for (const auto& c : cases) {
        const auto inspection = runBlocking(service.inspect(fileOfSize(dir, c.name, c.size)));
        EXPECT_DOUBLE_EQ(inspection.duration, c.duration) << c.name;
        EXPECT_EQ(inspection.suggestedName, c.suggestedName) << c.name;
        EXPECT_EQ(inspection.suggestedTitle, c.suggestedTitle) << c.name;
    }
    EXPECT_EQ(runBlocking(service.inspect(fileOfSize(dir, "talk.mov", 1000))).estimatedBytes, fiveSecondBytes);

    const auto error = errorOf<Error>(service.inspect(dir / "clip.wmv"));
    EXPECT_EQ(error, Error::notAVideo("clip.wmv"));
    EXPECT_EQ(error.description(), "Quarlo cannot read “clip.wmv” as a video.");
}

TEST(FakePublishService, ReadsSubtitleFiles) {
    RecordingSleep clock;
    FakePublishService service(settings(), nullptr, {}, clock.sleep());
    const std::pair<std::string, std::string> accepted[] = {
        {"/s/talk.de.vtt", "de"}, {"/s/talk.vtt", "en"}, {"/s/talk.VTT", "en"}, {"/s/Talk.pt-BR.srt", "pt-BR"}};
    for (const auto& [file, language] : accepted)
        EXPECT_EQ(runBlocking(service.readSubtitle(file)), (VideoSubtitle{file, language, 12})) << file;
    for (const std::string file : {"talk.txt", "FAILED.en.vtt"}) {
        const auto error = errorOf<Error>(service.readSubtitle("/s/" + file));
        EXPECT_EQ(error, Error::notSubtitles(file));
        EXPECT_EQ(error.description(), "“" + file + "” is not a subtitle file. Quarlo reads WebVTT and SubRip files.");
    }
    EXPECT_EQ(clock.count(), 6u);
}

TEST(FakePublishService, ResolvesTheFirstFreeName) {
    RecordingSleep clock;
    auto configuration = settings();
    configuration.takenNames = {"trip", "trip-1"};
    FakeLibraryService::State libraryState;
    libraryState.folders["talk"] = FakeLibraryService::Folder{"talk"};
    auto library = std::make_shared<FakeLibraryService>(FakeLibraryService::Configuration{}, libraryState);
    FakePublishService service(configuration, library, {}, clock.sleep());

    EXPECT_EQ(runBlocking(service.resolveFolder("trip", siteAccess())), (ResolvedFolder{"trip", "trip-2", "trip-2/"}));
    EXPECT_EQ(runBlocking(service.resolveFolder("trip", siteAccess("videos"))),
              (ResolvedFolder{"trip", "trip-2", "videos/trip-2/"}));
    EXPECT_EQ(runBlocking(service.resolveFolder("talk", siteAccess())), (ResolvedFolder{"talk", "talk-1", "talk-1/"}))
        << "the linked library's folders are taken";
    EXPECT_EQ(runBlocking(service.resolveFolder("new", siteAccess())), (ResolvedFolder{"new", "new", "new/"}));
    for (const std::string bad : {"Trip", "-trip", "a--b", ""}) {
        const auto error = errorOf<Error>(service.resolveFolder(bad, siteAccess()));
        EXPECT_EQ(error, Error::invalidName(bad));
        EXPECT_EQ(error.description(),
                  "“" + bad + "” is not a valid name. Use lowercase letters, digits and single hyphens.");
    }
    EXPECT_EQ(clock.count(), 8u);
}

TEST(FakePublishService, PublishesIntoTheLinkedLibrary) {
    QuarloTest::TempDir dir;
    RecordingSleep clock;
    FakeLibraryService::State libraryState;
    libraryState.folders["talk"] = FakeLibraryService::Folder{"talk"};
    auto library = std::make_shared<FakeLibraryService>(FakeLibraryService::Configuration{}, libraryState);
    FakePublishService service(settings(), library, {}, clock.sleep());
    const auto source = fileOfSize(dir, "talk.mov", 1000);

    Events events;
    std::optional<PosterImage> offered;
    events.react = [&](const PublishEvent& event) {
        if (const auto* review = std::get_if<PublishEvent::ReviewPoster>(&event.value)) {
            const auto& request = review->request;
            EXPECT_FALSE(request.current);
            EXPECT_EQ(request.frames.sampleTimes, FakePosterSource::sampleTimes(5));
            ASSERT_TRUE(std::holds_alternative<PosterSelection::Selected>(request.selection.value));
            offered = std::get<PosterSelection::Selected>(request.selection.value).image;
            request.reply->answer(PosterDecision::poster(*offered));
        }
    };
    const auto before = std::chrono::system_clock::now();
    const PublishedVideo published =
        runBlocking(service.publish(requestFor(source, "talk", siteAccess("v")), events.callback()));

    EXPECT_EQ(events.kinds(), repeated({{"folder", 1},
                                        {"encoding", 5},
                                        {"packaging", 3},
                                        {"reviewingPoster", 1},
                                        {"review", 1},
                                        {"built", 1},
                                        {"uploading", 4}}));
    EXPECT_EQ(events.first<PublishEvent::Folder>()->folder, (ResolvedFolder{"talk", "talk-1", "v/talk-1/"}));

    const auto encoding = events.progress(Stage::encoding);
    for (std::size_t i = 0; i < encoding.size(); ++i) {
        EXPECT_DOUBLE_EQ(encoding[i].stageFraction, (i + 1) / 5.0);
        EXPECT_EQ(encoding[i].encodeSpeed, 1);
        EXPECT_EQ(encoding[i].uploadTotalBytes, fiveSecondBytes);
        EXPECT_EQ(encoding[i].stageETA.has_value(), i >= 1) << "ETAs from the second simulated second on";
    }
    EXPECT_DOUBLE_EQ(*encoding[1].stageETA, 3);
    EXPECT_DOUBLE_EQ(*encoding[1].totalETA, 8.0755 + 3 + 3);
    EXPECT_DOUBLE_EQ(*encoding[4].stageETA, 0);
    std::vector<double> packaging;
    for (const auto& p : events.progress(Stage::packaging)) packaging.push_back(p.stageFraction);
    EXPECT_EQ(packaging, (std::vector<double>{0, 1 / 3.0, 2 / 3.0}));

    const auto uploading = events.progress(Stage::uploading);
    std::vector<std::uint64_t> sent;
    for (const auto& p : uploading) sent.push_back(p.uploadedBytes);
    EXPECT_EQ(sent, (std::vector<std::uint64_t>{2'000'000, 4'000'000, 6'000'000, fiveSecondUpload}));
    EXPECT_FALSE(uploading[0].uploadRate);
    EXPECT_FALSE(uploading[0].stageETA);
    EXPECT_EQ(uploading[1].uploadRate, 2'000'000);
    EXPECT_DOUBLE_EQ(*uploading[1].totalETA, (fiveSecondUpload - 4'000'000.0) / 2'000'000);
    EXPECT_EQ(uploading[1].uploadTotalBytes, fiveSecondUpload);
    EXPECT_DOUBLE_EQ(uploading[3].stageFraction, 1);

    EXPECT_EQ(clock.sleeps(), (std::vector<ContinuousClock::duration>{400ms, 400ms, 10ms, 10ms, 10ms, 10ms, 10ms, 10ms,
                                                                      10ms, 10ms, 50ms, 10ms, 10ms, 10ms, 10ms}));
    EXPECT_EQ(published, (PublishedVideo{"v/talk-1/", "v/talk-1/master.m3u8", "v/talk-1/manifest.mpd",
                                         2 * (5 + 1) + 3 + 1, fiveSecondUpload, fiveSecondUpload / 4.0, std::nullopt}));
    EXPECT_EQ(service.state().publishedPrefixes, std::set<std::string>{"v/talk-1/"});
    EXPECT_EQ(service.state().buildCount, 1);

    // The library lists the new video, and its name is now taken.
    ASSERT_TRUE(offered);
    const auto folder = library->state().folders.at("talk-1");
    const VideoRecord* record = folder.metadataFile.record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->details, requestFor(source, "talk").details);
    EXPECT_EQ(record->poster, (PosterInfo{offered->name, 640, 360}));
    EXPECT_EQ(record->duration, 5);
    EXPECT_EQ(record->audio, VideoAudio::track(AudioLoudness::web));
    EXPECT_GE(record->created, before);
    EXPECT_EQ(record->created, record->updated);
    EXPECT_FALSE(record->size);
    EXPECT_TRUE(folder.isComplete);
    EXPECT_EQ(folder.posterFiles, (std::map<std::string, Bytes>{{offered->name, offered->jpeg}}));
    EXPECT_TRUE(folder.subtitles.empty());
    EXPECT_EQ(runBlocking(service.resolveFolder("talk", siteAccess("v"))).name, "talk-2");
    EXPECT_EQ(runBlocking(library->readLibrary(siteAccess("v"), {})).size(), 2u);
}

TEST(FakePublishService, APublishedPrefixIsTakenWithoutALibrary) {
    QuarloTest::TempDir dir;
    RecordingSleep clock;
    FakePublishService service(settings(), nullptr, {}, clock.sleep());
    Events events;
    runBlocking(service.publish(requestFor(fileOfSize(dir, "trip.mov", 1000), "trip"), events.callback()));
    EXPECT_EQ(runBlocking(service.resolveFolder("trip", siteAccess())).name, "trip-1");
}

TEST(FakePublishService, ABuiltVideoIsUploadedAgainWithoutABuild) {
    QuarloTest::TempDir dir;
    RecordingSleep clock;
    FakePublishService service(settings(), nullptr, {}, clock.sleep());
    const auto source = fileOfSize(dir, "talk.mov", 1000);
    service.setFailsUploads(true);
    Events first;
    EXPECT_EQ(errorOf<Error>(service.publish(requestFor(source, "talk"), first.callback())), Error::uploadFailed());
    const auto built = first.first<PublishEvent::Built>();
    ASSERT_TRUE(built);

    service.setFailsUploads(false);
    auto request = requestFor(dir / "gone.mov", "talk");
    request.built = built->video;
    const auto waits = clock.count();
    Events again;
    const PublishedVideo published = runBlocking(service.publish(request, again.callback()));
    EXPECT_EQ(again.kinds(), repeated({{"folder", 1}, {"uploading", 4}}));
    EXPECT_EQ(published.fileCount, 16) << "the build's poster counts";
    EXPECT_EQ(published.uploadedBytes, fiveSecondUpload) << "the build's inspection counts, not the new source";
    EXPECT_EQ(service.state().buildCount, 1);
    EXPECT_EQ(clock.count(), waits + 1 + 4) << "only the name is resolved";

    // A built video of another implementation counts as none.
    request.built = std::make_shared<BuiltVideo>(std::string("elsewhere"));
    request.source = source;
    Events other;
    runBlocking(service.publish(request, other.callback()));
    EXPECT_EQ(service.state().buildCount, 2);
}

TEST(FakePublishService, AFailingUploadSendsItsLogAndCleansUp) {
    struct Case {
        std::string file;
        bool failsUploads;
    };
    for (const auto& c : {Case{"Talk-FAIL.mov", false}, Case{"talk.mov", true}}) {
        QuarloTest::TempDir dir;
        RecordingSleep clock;
        auto library = std::make_shared<FakeLibraryService>(FakeLibraryService::Configuration{});
        FakePublishService service(settings(), library, {}, clock.sleep());
        service.setFailsUploads(c.failsUploads);
        auto request = requestFor(fileOfSize(dir, c.file, 1000), "talk");
        Events events;
        service.setUploadLimit(UploadLimit::megabitsPerSecond(8)); // 1000000 bytes per second
        const auto error = errorOf<Error>(service.publish(request, events.callback()));
        EXPECT_EQ(error, Error::uploadFailed());
        EXPECT_EQ(
            error.description(),
            "The upload failed after 5 attempts: The storage is busy. Try again later. This failure is simulated.");
        // 4000000 bytes reach half of the 7833235 to send.
        std::vector<std::uint64_t> sent;
        for (const auto& p : events.progress(Stage::uploading)) sent.push_back(p.uploadedBytes);
        EXPECT_EQ(sent, (std::vector<std::uint64_t>{1'000'000, 2'000'000, 3'000'000})) << c.file;
        const auto kinds = events.kinds();
        EXPECT_EQ(kinds.back(), "log");
        EXPECT_EQ(events.first<PublishEvent::UploadLog>()->lines, FakePublishService::simulatedUploadLog());
        ASSERT_EQ(FakePublishService::simulatedUploadLog().size(), 5u);
        EXPECT_TRUE(
            FakePublishService::simulatedUploadLog()[2].starts_with("   47.2 s  failed: v_1080/001.mp4 part 1"));
        EXPECT_EQ(clock.sleeps().back(), 700ms) << "the cleanup wait comes last";
        EXPECT_TRUE(service.state().publishedPrefixes.empty());
        EXPECT_TRUE(library->state().folders.empty());
        EXPECT_EQ(service.state().buildCount, 1);
    }
}

TEST(FakePublishService, AChangedUploadLimitCountsFromTheNextTick) {
    QuarloTest::TempDir dir;
    RecordingSleep clock;
    FakePublishService service(settings(), nullptr, {}, clock.sleep());
    Events events;
    bool limited = false;
    events.react = [&](const PublishEvent& event) {
        const auto* progress = std::get_if<PublishEvent::Progress>(&event.value);
        if (progress && progress->progress.stage == Stage::uploading && !limited) {
            limited = true;
            service.setUploadLimit(UploadLimit::megabitsPerSecond(4)); // 500000 bytes per second
        }
    };
    const auto published =
        runBlocking(service.publish(requestFor(fileOfSize(dir, "talk.mov", 1000), "talk"), events.callback()));
    const auto uploading = events.progress(Stage::uploading);
    ASSERT_GE(uploading.size(), 3u);
    EXPECT_EQ(uploading[1].uploadedBytes, 2'500'000u);
    EXPECT_EQ(uploading[2].uploadedBytes, 3'000'000u);
    EXPECT_EQ(uploading[2].uploadRate, 500'000);
    EXPECT_EQ(uploading.size(), 13u);
    EXPECT_DOUBLE_EQ(*published.uploadRate, fiveSecondUpload / 13.0);
}

TEST(FakePublishService, AFailedPosterChoiceStillOffersFrames) {
    QuarloTest::TempDir dir;
    RecordingSleep clock;
    FakePublishService service(settings(), nullptr, {}, clock.sleep());
    Events events;
    const auto published =
        runBlocking(service.publish(requestFor(fileOfSize(dir, "Black-Cat.mov", 1000), "cat"), events.callback()));
    const auto review = events.first<PublishEvent::ReviewPoster>();
    ASSERT_TRUE(review);
    EXPECT_EQ(review->request.selection,
              PosterSelection::failed("Each frame is almost black. This failure is simulated."));
    EXPECT_EQ(review->request.reply->fallback(), PosterDecision::noPoster());
    const PosterImage frame = runBlocking(review->request.frames.source->frame(2));
    EXPECT_EQ(frame.time, 2);
    EXPECT_EQ(published.fileCount, 2 * (5 + 1) + 3) << "the countdown ran out: no poster";
}

TEST(FakePublishService, AReplacementKeepsItsFolderAndItsCurrentPoster) {
    QuarloTest::TempDir dir;
    RecordingSleep clock;
    const LibrarySubtitle english{"s_en", "en", "English"}, german{"s_de", "de", "Deutsch"};
    const auto created = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    const auto details = VideoDetails::make("Old Talk", std::nullopt, "Kept", Visibility::unlisted);
    FakeLibraryService::Folder talk{
        "talk",
        LibraryEntry::MetadataFile::valid(VideoRecord{details, PosterInfo{"poster-1.jpg", 320, 180}, 99, created,
                                                      created, std::nullopt, VideoAudio::noTrack()}),
        true,
        {{"poster-1.jpg", Bytes{1, 2, 3}}, {"poster-0.jpg", Bytes{4}}},
        {english, german}};
    FakeLibraryService::State libraryState;
    libraryState.folders["talk"] = talk;
    auto library = std::make_shared<FakeLibraryService>(FakeLibraryService::Configuration{}, libraryState);
    FakePublishService service(settings(), library, {}, clock.sleep());
    const auto access = siteAccess("v");

    auto request = requestFor(fileOfSize(dir, "black-new.mov", 1000), "ignored", access);
    request.replacement = VideoReplacementRequest{FakeLibraryService::entry(talk, access), {english}};
    request.subtitles = {VideoSubtitle{"/s/t.fr.vtt", "fr", 12}};
    Events events;
    const PosterImage current{"poster-1.jpg", Bytes{1, 2, 3}, 320, 180, std::nullopt};
    const auto published = runBlocking(service.publish(request, events.callback()));

    EXPECT_EQ(events.first<PublishEvent::Folder>()->folder, (ResolvedFolder{"talk", "talk", "v/talk/"}));
    EXPECT_EQ(clock.sleeps().at(1), 10ms) << "no wait to resolve the name of a replacement";
    const auto review = events.first<PublishEvent::ReviewPoster>();
    EXPECT_EQ(review->request.current, current);
    EXPECT_EQ(review->request.reply->fallback(), PosterDecision::poster(current));
    EXPECT_EQ(published.folderPrefix, "v/talk/");
    EXPECT_EQ(published.fileCount, 16);
    EXPECT_EQ(service.state().publishedPrefixes, std::set<std::string>{"v/talk/"});

    const auto folder = library->state().folders.at("talk");
    const VideoRecord* record = folder.metadataFile.record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->details, details);
    EXPECT_EQ(record->created, created);
    EXPECT_GT(record->updated, created);
    EXPECT_EQ(record->poster, (PosterInfo{"poster-1.jpg", 320, 180}));
    EXPECT_EQ(record->duration, 5);
    EXPECT_EQ(record->audio, VideoAudio::track(AudioLoudness::web));
    EXPECT_EQ(folder.posterFiles, (std::map<std::string, Bytes>{{"poster-1.jpg", Bytes{1, 2, 3}}}));
    EXPECT_EQ(folder.subtitles, (std::vector<LibrarySubtitle>{english, {"s_fr", "fr", "fr"}}));

    // A replaced folder that is gone by the end changes nothing in the library.
    library->withState([](FakeLibraryService::State& state) { state.folders.clear(); });
    Events later;
    runBlocking(service.publish(request, later.callback()));
    EXPECT_TRUE(library->state().folders.empty());
}

TEST(FakePublishService, ACancelledPublishEndsAfterTheCleanupWait) {
    QuarloTest::TempDir dir;
    RecordingSleep clock;
    auto released = std::make_shared<std::atomic<bool>>(false);
    clock.onSleep([released](RecordingSleep::Duration duration, std::size_t n) -> Async<void> {
        if (n == 3) co_await QuarloCore::sleep(30s); // the first encoding tick
        if (duration == 700ms)
            while (!*released) co_await QuarloCore::sleep(1ms);
    });
    auto library = std::make_shared<FakeLibraryService>(FakeLibraryService::Configuration{});
    FakePublishService service(settings(), library, {}, clock.sleep());
    Events events;
    QuarloTest::Started<PublishedVideo> publish(
        service.publish(requestFor(fileOfSize(dir, "talk.mov", 1000), "talk"), events.callback()));
    clock.waitForCount(3);
    publish.task.cancel();
    clock.waitForCount(4);
    EXPECT_EQ(clock.sleeps().back(), 700ms);
    EXPECT_TRUE(publish.isRunning()) << "the cleanup wait holds the error back";
    *released = true;
    EXPECT_TRUE(publish.outcome().cancelled());
    EXPECT_EQ(events.kinds(), std::vector<std::string>{"folder"});
    EXPECT_EQ(service.state().buildCount, 1);
    EXPECT_TRUE(service.state().publishedPrefixes.empty());
    EXPECT_TRUE(library->state().folders.empty());
}

TEST(FakePublishService, ACancelledNameCheckEndsWithoutTheCleanupWait) {
    QuarloTest::TempDir dir;
    RecordingSleep clock;
    clock.onSleep(QuarloTest::blockAt(2));
    FakePublishService service(settings(), nullptr, {}, clock.sleep());
    Events events;
    QuarloTest::Started<PublishedVideo> publish(
        service.publish(requestFor(fileOfSize(dir, "talk.mov", 1000), "talk"), events.callback()));
    clock.waitForCount(2);
    publish.task.cancel();
    EXPECT_TRUE(publish.outcome().cancelled());
    EXPECT_TRUE(events.kinds().empty());
    EXPECT_EQ(clock.count(), 2u);
    EXPECT_EQ(service.state().buildCount, 0);
}
