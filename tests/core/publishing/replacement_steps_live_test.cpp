// The steps of a replacement on hand-made folders in moto's S3 server: reading the target,
// fetching the kept subtitle files, the record and old files after the switch.
#include "core/library/library_on_moto.h"
#include "core/library/replacement_errors.h"
#include "foundation/error_description.h"
#include "foundation/quarlo_error.h"
#include "platform/files.h"
#include "platform/task_group.h"
#include "publishing/built_folder.h"
#include "publishing/publisher.h"
#include "publishing/replacement.h"

#include <gmock/gmock.h>

#include <future>

using namespace LibraryTest;
using namespace ReplacementErrors;
using ::testing::HasSubstr;

namespace {

constexpr const char* masterWithSubtitles =
    "#EXTM3U\n"
    "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subtitles\",NAME=\"English\",LANGUAGE=\"en\",URI=\"s_en.m3u8\"\n"
    "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subtitles\",NAME=\"Fran\xC3\xA7"
    "ais CC\",LANGUAGE=\"fr\","
    "CHARACTERISTICS=\"public.accessibility.transcribes-spoken-dialog\",URI=\"r-abcdefgh/s_fr.m3u8\"\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=1000,SUBTITLES=\"subtitles\"\n"
    "v_240.m3u8\n";

ProxyRule refusing(std::string method, std::string pathEnding, int status = 403) {
    return [method, pathEnding, status](const RecordedRequest& request) {
        ProxyAction action;
        if (request.method == method && request.path.ends_with(pathEnding))
            action.answerInstead = StandInResponse{status, {}, "<Error><Code>Refused</Code></Error>"};
        return action;
    };
}

class ReplacementSteps : public LibraryOnMoto {
protected:
    ReplacementSteps() : plain(Destination(bucket, "videos"), fastOptions()) {}

    ReplacementTarget target(const std::string& folder) {
        return runBlocking([&]() -> Async<ReplacementTarget> { co_return co_await plain.replacementTarget(folder); });
    }

    // A built folder whose record has the new facts and, when given, a new poster.
    std::shared_ptr<BuiltFolder> built(std::optional<Poster> poster) {
        Built result;
        result.media = {"v_240/001.mp4"};
        result.manifests = {"v_240.m3u8", "master.m3u8", "manifest.mpd"};
        result.poster = poster;
        result.metadata = VideoMetadata(VideoDetails("Ignored", std::nullopt, std::nullopt, VideoVisibility::public_),
                                        poster ? std::optional<PosterFile>(PosterFile(*poster)) : std::nullopt, 9.5,
                                        PixelSize{640, 360}, at(1800000000), at(1800000000),
                                        VideoAudio::track(AudioLoudness::original));
        const WorkDirectory work = WorkDirectory::create("built", dir.path());
        return std::make_shared<BuiltFolder>(result, work.url / "publish", 0, work);
    }

    Library::ReplacementEnd end(const ReplacementTarget& read, const std::shared_ptr<BuiltFolder>& folder,
                                const std::string& subfolder) {
        return runBlocking([&]() -> Async<Library::ReplacementEnd> {
            co_return co_await plain.endReplacement(read, folder, subfolder);
        });
    }

    // "clip" with an old version in the folder and in an earlier replacement's subfolder, and
    // the new version's files under "r-new00000".
    void putOldAndNew(const std::optional<VideoMetadata>& metadata) {
        putVideo("clip", metadata);
        put("videos/clip/poster-11111111.jpg", text(jpegImage(32, 24)), ObjectHeaders::immutableJPEG());
        put("videos/clip/poster.jpg", "old alias", ObjectHeaders::posterJPEG());
        put("videos/clip/r-old00000/s_en.vtt", "WEBVTT\n");
        put("videos/clip/r-new00000/v_240/001.mp4", "new chunk");
        put("videos/clip/r-new00000/v_240.m3u8", "#EXTM3U\n");
    }

    Library plain;
};

} // namespace

TEST_F(ReplacementSteps, ReadsWhatAReplacementNeedsOfTheFolder) {
    const Poster poster = Poster::fromJPEG(jpegImage(64, 48));
    putVideo("clip", withPosterName(record("Clip"), poster.name));
    put("videos/clip/master.m3u8", masterWithSubtitles, ObjectHeaders::forMediaFile("master.m3u8"));
    put("videos/clip/" + poster.name, text(poster.jpeg), ObjectHeaders::immutableJPEG());

    const ReplacementTarget read = target("clip");
    EXPECT_EQ(read.video, readVideo("clip"));
    EXPECT_EQ(read.metadata, withPosterName(record("Clip"), poster.name));
    EXPECT_EQ(read.poster, poster);
    ASSERT_EQ(read.subtitles.size(), 2u);
    EXPECT_EQ(read.subtitles[0], (PublishedSubtitle{"s_en", "en", "English", SubtitleTrack::Kind::subtitles}));
    EXPECT_EQ(read.subtitles[1].baseName, "r-abcdefgh/s_fr");
    EXPECT_EQ(read.subtitles[1].kind, SubtitleTrack::Kind::captions);
    const auto master = runBlocking([&]() -> Async<std::optional<TaggedObject>> {
        co_return co_await bucket->getTaggedObject("videos/clip/master.m3u8");
    });
    EXPECT_EQ(read.master, *master);
    ASSERT_TRUE(read.mpd);
    EXPECT_EQ(text(read.mpd->data), "<MPD/>");

    // No DASH manifest, a poster that is no JPEG, no subtitles; a complete folder without a
    // record gets a fresh one.
    put("videos/bare/master.m3u8", "#EXTM3U\nv.m3u8\n");
    const ReplacementTarget bare = target("bare");
    EXPECT_FALSE(bare.mpd);
    EXPECT_TRUE(bare.subtitles.empty());
    EXPECT_EQ(bare.metadata.details.title, "bare");
    putRecord("bare", withPosterName(record("Bare"), "poster-22222222.jpg"));
    put("videos/bare/poster-22222222.jpg", "not an image");
    EXPECT_FALSE(target("bare").poster);
}

TEST_F(ReplacementSteps, RefusesAFolderThatCannotBeReplaced) {
    putVideo("half", record("Half"), false);
    put("videos/broken/video.json", "{", ObjectHeaders::noCacheJSON());
    put("videos/broken/master.m3u8", "#EXTM3U\n");
    const std::pair<std::string, std::string> cases[] = {
        {"half", "cannot replace the video of \u201Chalf\u201D: it is not playable"},
        {"broken", "cannot change \u201Cbroken\u201D: "},
        {"nothing", "\u201Cnothing\u201D has no video"},
    };
    for (const auto& [folder, text] : cases) {
        const auto error = quarloErrorOf([&] { target(folder); });
        ASSERT_TRUE(error && error->as<QuarloError::Metadata>()) << folder;
        EXPECT_THAT(error->description(), ::testing::StartsWith(text)) << folder;
    }

    // A master playlist that keeps failing is tried maxRetries + 1 times.
    putVideo("clip", record("Clip"));
    std::atomic<int> reads = 0;
    proxy.setRule([&](const RecordedRequest& request) {
        ProxyAction action;
        if (request.method == "GET" && request.path.ends_with("/master.m3u8")) {
            ++reads;
            action.answerInstead = StandInResponse{503, {}, "<Error><Code>SlowDown</Code></Error>"};
        }
        return action;
    });
    EXPECT_EQ(statusOf(errorOf([&] { target("clip"); })), 503);
    EXPECT_EQ(reads.load(), fastOptions().maxRetries + 1);
}

TEST_F(ReplacementSteps, FetchesTheKeptSubtitleFiles) {
    putVideo("clip", record("Clip"));
    put("videos/clip/master.m3u8", masterWithSubtitles, ObjectHeaders::forMediaFile("master.m3u8"));
    put("videos/clip/s_en.vtt", "WEBVTT\n\nen\n");
    put("videos/clip/r-abcdefgh/s_fr.vtt", "WEBVTT\n\nfr\n");
    const ReplacementTarget read = target("clip");
    std::vector<PublishedSubtitle> tracks = read.subtitles;
    tracks.insert(tracks.begin() + 1, PublishedSubtitle{"s_de", "de", "Deutsch", SubtitleTrack::Kind::subtitles});
    // A track of another subfolder with the same last piece gets a file of its own.
    put("videos/clip/r-abcdefgh/s_en.vtt", "WEBVTT\n\nen cc\n");
    tracks.push_back(PublishedSubtitle{"r-abcdefgh/s_en", "en", "English CC", SubtitleTrack::Kind::captions});

    auto download = [&](std::vector<PublishedSubtitle> wanted, std::filesystem::path into) {
        return runBlocking([&]() -> Async<std::vector<SubtitleTrack>> {
            co_return co_await plain.downloadSubtitles(wanted, read, into);
        });
    };
    const auto directory = dir / "work" / "subtitles";
    const auto fetched = download(tracks, directory);
    EXPECT_EQ(fetched, (std::vector<SubtitleTrack>{{directory / "s_en.vtt", "en", SubtitleTrack::Kind::subtitles},
                                                   {directory / "s_fr.vtt", "fr", SubtitleTrack::Kind::captions},
                                                   {directory / "s_en-2.vtt", "en", SubtitleTrack::Kind::captions}}));
    EXPECT_EQ(readTextFile(directory / "s_fr.vtt"), "WEBVTT\n\nfr\n");
    EXPECT_EQ(readTextFile(directory / "s_en.vtt"), "WEBVTT\n\nen\n");
    EXPECT_EQ(readTextFile(directory / "s_en-2.vtt"), "WEBVTT\n\nen cc\n");
    EXPECT_TRUE(download({}, dir / "empty").empty());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "empty"));

    // Any failure but a missing file ends the fetch; the build then leaves no directory behind.
    proxy.setRule(refusing("GET", "/s_en.vtt"));
    EXPECT_EQ(statusOf(errorOf([&] { download(tracks, dir / "refused"); })), 403);
    const Publisher publisher({.encoder = std::make_shared<X26xEncoder>(),
                               .destination = Destination(bucket, "videos"),
                               .uploadOptions = fastOptions(),
                               .workRoot = dir / "root"});
    const auto error = errorOf([&] {
        runBlocking([&]() -> Async<std::shared_ptr<BuiltFolder>> {
            std::optional<PosterReview> noReview;
            std::set<std::string> kept{"s_en"};
            std::vector<SubtitleTrack> none;
            co_return co_await publisher.buildReplacement(read, Inspection(), kept, AudioLoudness::web, none, noReview,
                                                          nullptr);
        });
    });
    EXPECT_EQ(statusOf(error), 403);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "root"));
}

TEST_F(ReplacementSteps, TheSubtitleFilesOfABuildLieInAWorkDirectoryThatOutlivesOnlyItsProcess) {
    putVideo("clip", record("Clip"));
    put("videos/clip/master.m3u8", masterWithSubtitles, ObjectHeaders::forMediaFile("master.m3u8"));
    put("videos/clip/s_en.vtt", "WEBVTT\n\nen\n");
    const ReplacementTarget read = target("clip");
    // The kept track's download waits until the build's folder has been looked at, then fails.
    std::promise<void> downloading, looked;
    auto lookedFuture = looked.get_future().share();
    proxy.setRule([&, lookedFuture](const RecordedRequest& request) {
        ProxyAction action;
        if (request.method == "GET" && request.path.ends_with("/s_en.vtt")) {
            downloading.set_value();
            lookedFuture.wait_for(std::chrono::seconds(60));
            action.answerInstead = StandInResponse{403, {}, "<Error><Code>Refused</Code></Error>"};
        }
        return action;
    });
    const Publisher publisher({.encoder = std::make_shared<X26xEncoder>(),
                               .destination = Destination(bucket, "videos"),
                               .uploadOptions = fastOptions(),
                               .workRoot = dir / "root"});
    auto build = std::async(std::launch::async, [&] {
        return errorOf([&] {
            runBlocking([&]() -> Async<std::shared_ptr<BuiltFolder>> {
                std::optional<PosterReview> noReview;
                std::set<std::string> kept{"s_en"};
                std::vector<SubtitleTrack> none;
                co_return co_await publisher.buildReplacement(read, Inspection(), kept, AudioLoudness::web, none,
                                                              noReview, nullptr);
            });
        });
    });
    ASSERT_EQ(downloading.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // The live build's directory is locked: a sweep for the directories of killed builds, as
    // the next process makes, leaves it; one whose lock nobody holds is one of those.
    std::vector<std::filesystem::path> directories;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "root")) directories.push_back(entry.path());
    ASSERT_EQ(directories.size(), 1u);
    EXPECT_THAT(directories[0].filename().string(), ::testing::StartsWith("subtitles-"));
    EXPECT_TRUE(std::filesystem::exists(directories[0] / WorkLock::fileName));
    WorkDirectory::removeStale(dir / "root");
    EXPECT_TRUE(std::filesystem::exists(directories[0]));
    looked.set_value();
    EXPECT_EQ(statusOf(build.get()), 403);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "root"));
}

TEST_F(ReplacementSteps, EndsAReplacementWithTheRecordThePosterAndTheOldFiles) {
    auto old = withPosterName(record("Clip"), "poster-11111111.jpg");
    old.details = VideoDetails("Clip", "ref", "About it.", VideoVisibility::unlisted);
    putOldAndNew(old);
    const ReplacementTarget read = target("clip");
    const Poster poster = Poster::fromJPEG(jpegImage(64, 48));
    put("videos/clip/" + poster.name, text(poster.jpeg), ObjectHeaders::immutableJPEG());

    const auto before = VideoMetadata::timestampNow();
    const auto start = proxy.requests().size();
    const auto result = end(read, built(poster), "r-new00000");
    EXPECT_FALSE(result.metadataFailure);
    EXPECT_FALSE(result.fixedPosterFailure);
    EXPECT_FALSE(result.oldFilesFailure);
    ASSERT_TRUE(result.metadata);
    const VideoMetadata written = VideoMetadata::fromJSONData(bytes(*get("videos/clip/video.json")));
    EXPECT_EQ(written, *result.metadata);
    EXPECT_EQ(written.details, old.details);
    EXPECT_EQ(written.created, old.created);
    EXPECT_EQ(written.poster, PosterFile(poster));
    EXPECT_EQ(written.duration, 9.5);
    EXPECT_EQ(written.size, (PixelSize{640, 360}));
    EXPECT_EQ(written.audio, VideoAudio::track(AudioLoudness::original));
    EXPECT_GE(written.updated, before);
    EXPECT_EQ(get("videos/clip/poster.jpg"), text(poster.jpeg));
    EXPECT_EQ(
        keys("videos/clip/"),
        (std::vector<std::string>{"videos/clip/manifest.mpd", "videos/clip/master.m3u8", "videos/clip/" + poster.name,
                                  "videos/clip/poster.jpg", "videos/clip/r-new00000/v_240.m3u8",
                                  "videos/clip/r-new00000/v_240/001.mp4", "videos/clip/video.json"}));
    std::vector<std::string> writes;
    for (const auto& request : requestsSince(start))
        if (request.method != "GET" && request.method != "HEAD")
            writes.push_back(isDeleteBatch(request)
                                 ? "BATCH " + std::to_string(deletedKeys(request).size())
                                 : request.method + " " + request.path.substr(request.path.rfind('/') + 1));
    EXPECT_EQ(writes, (std::vector<std::string>{"PUT video.json", "PUT poster.jpg", "BATCH 5"}));
}

TEST_F(ReplacementSteps, ASaveRacingTheRecordWriteAfterTheSwitchKeepsBothAndTheNewMedia) {
    const auto computer = secondComputer("/video.json");
    const Library other = libraryOf(*computer);
    const Poster poster = Poster::fromJPEG(jpegImage(64, 48));
    for (int round = 0; round < 5; ++round) {
        putOldAndNew(withPosterName(record("Clip"), "poster-11111111.jpg"));
        put("videos/clip/" + poster.name, text(poster.jpeg), ObjectHeaders::immutableJPEG());
        const ReplacementTarget read = target("clip");
        // Another computer's window saves a new title while this one's replacement writes the
        // record of the new media; both read the record of the old.
        const LibraryVideo opened = readVideo("clip");
        VideoDetails details = opened.metadata()->details;
        details.title = "Saved " + std::to_string(round);
        const int before = computer->writes();
        computer->meeting.reset();
        Library::ReplacementEnd result;
        runBlocking([&]() -> Async<void> {
            co_await runAll({
                [&]() -> Async<void> { result = co_await plain.endReplacement(read, built(poster), "r-new00000"); },
                [&]() -> Async<void> { co_await other.change(opened, details, std::nullopt); },
            });
        });
        EXPECT_FALSE(result.metadataFailure) << round;
        EXPECT_EQ(computer->writes() - before, 3) << round;
        const VideoMetadata written = VideoMetadata::fromJSONData(bytes(*get("videos/clip/video.json")));
        EXPECT_EQ(written.details.title, "Saved " + std::to_string(round));
        EXPECT_EQ(written.duration, 9.5) << round;
        EXPECT_EQ(written.size, (PixelSize{640, 360})) << round;
        EXPECT_EQ(written.audio, VideoAudio::track(AudioLoudness::original)) << round;
        ASSERT_TRUE(written.poster);
        EXPECT_EQ(written.poster->name, poster.name) << round;
        EXPECT_EQ(get("videos/clip/" + written.poster->name), text(poster.jpeg)) << round;
    }
}

TEST_F(ReplacementSteps, AMoveDuringTheRecordWriteAfterTheSwitchMovesTheNewMediaWithItsRecord) {
    // The replacing computer's record write waits until this computer's move writes the old
    // record (so the replacement's record lands first and is carried), or deletes the old
    // folder (so it is refused there and follows the video).
    const std::pair<std::string, RequestMatch> phases[] = {
        {"old-record", putOf("/clip/video.json")},
        {"deletion", anyDeleteBatch()},
    };
    S3Proxy replacingProxy(moto.port());
    const Library replacing(Destination(bucketThrough(replacingProxy), "videos"), fastOptions());
    const Poster poster = Poster::fromJPEG(jpegImage(64, 48));
    const std::string master = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\nr-new00000/v_240.m3u8\n";
    for (const auto& [name, phase] : phases) {
        const std::string to = "moved-" + name;
        putOldAndNew(withPosterName(record("Clip"), "poster-11111111.jpg"));
        put("videos/clip/" + poster.name, text(poster.jpeg), ObjectHeaders::immutableJPEG());
        const ReplacementTarget read = target("clip");
        // The switch has happened.
        put("videos/clip/r-new00000/v_240.m3u8", "#EXTM3U\n#EXTINF:4,\nv_240/001.mp4\n",
            ObjectHeaders::forMediaFile("v_240.m3u8"));
        put("videos/clip/master.m3u8", master, ObjectHeaders::forMediaFile("master.m3u8"));
        const LibraryVideo opened = readVideo("clip");

        HeldOperation held(proxy, replacingProxy, putOf("/clip/video.json"), phase);
        Library::ReplacementEnd result;
        held.start([&] {
            result = runBlocking([&]() -> Async<Library::ReplacementEnd> {
                co_return co_await replacing.endReplacement(read, built(poster), "r-new00000");
            });
        });
        const auto move = runBlocking(
            [&]() -> Async<VideoMove> { co_return co_await library.move(opened, to, opened.metadata()->details); });
        held.end();
        proxy.setRule({});
        replacingProxy.setRule({});

        EXPECT_FALSE(result.metadataFailure) << name << ": " << errorDescription(result.metadataFailure);
        EXPECT_FALSE(move.oldFolderFailure) << name;
        EXPECT_TRUE(keys("videos/clip/").empty()) << name;
        // The moved folder plays the new media, and its record is the new media's.
        const std::string prefix = "videos/" + to + "/";
        EXPECT_EQ(get(prefix + "master.m3u8"), master) << name;
        const LibraryVideo moved = readVideo(to);
        ASSERT_TRUE(moved.metadata()) << name;
        EXPECT_EQ(moved.metadata()->duration, 9.5) << name;
        EXPECT_EQ(moved.metadata()->size, (PixelSize{640, 360})) << name;
        EXPECT_EQ(moved.metadata()->poster, PosterFile(poster)) << name;
        EXPECT_TRUE(get(prefix + "poster.jpg") == text(poster.jpeg)) << name;
        EXPECT_EQ(keys(prefix),
                  (std::vector<std::string>{prefix + "manifest.mpd", prefix + "master.m3u8", prefix + poster.name,
                                            prefix + "poster.jpg", prefix + "r-new00000/v_240.m3u8",
                                            prefix + "r-new00000/v_240/001.mp4", prefix + "video.json"}))
            << name;
    }
}

TEST_F(ReplacementSteps, ReportsTheStepsAfterTheSwitchThatFailed) {
    // The record another Mac deleted is made afresh.
    putOldAndNew(withPosterName(record("Clip"), "poster-11111111.jpg"));
    ReplacementTarget read = target("clip");
    runBlocking([&]() -> Async<void> { co_await bucket->deleteObject("videos/clip/video.json"); });
    auto result = end(read, built(std::nullopt), "r-new00000");
    EXPECT_FALSE(result.metadataFailure);
    ASSERT_TRUE(result.metadata);
    EXPECT_EQ(result.metadata->details.title, "clip");
    EXPECT_EQ(result.metadata->duration, 9.5);
    EXPECT_TRUE(get("videos/clip/video.json"));

    // The record cannot be written: neither "poster.jpg" nor the old files are touched.
    putOldAndNew(withPosterName(record("Clip"), "poster-11111111.jpg"));
    read = target("clip");
    const auto keysBefore = keys("videos/clip/");
    proxy.setRule(refusing("PUT", "/video.json"));
    const auto start = proxy.requests().size();
    result = end(read, built(Poster::fromJPEG(jpegImage(64, 48))), "r-new00000");
    EXPECT_EQ(statusOf(result.metadataFailure), 403);
    EXPECT_FALSE(result.metadata);
    EXPECT_FALSE(result.fixedPosterFailure);
    EXPECT_FALSE(result.oldFilesFailure);
    for (const auto& request : requestsSince(start))
        EXPECT_FALSE(request.path.ends_with("/poster.jpg") || isDeleteBatch(request));
    EXPECT_EQ(keys("videos/clip/"), keysBefore);

    // "poster.jpg" cannot be written: the old files go anyway.
    proxy.setRule(refusing("PUT", "/poster.jpg"));
    result = end(read, built(Poster::fromJPEG(jpegImage(64, 48))), "r-new00000");
    EXPECT_FALSE(result.metadataFailure);
    EXPECT_EQ(statusOf(result.fixedPosterFailure), 403);
    EXPECT_FALSE(result.oldFilesFailure);
    EXPECT_EQ(get("videos/clip/poster.jpg"), "old alias");
    EXPECT_FALSE(get("videos/clip/v_240/c_0.mp4"));

    // The storage refuses to delete some old files.
    proxy.setRule([](const RecordedRequest& request) {
        ProxyAction action;
        if (isDeleteBatch(request))
            action.answerInstead =
                StandInResponse{200,
                                {{"Content-Type", "application/xml"}},
                                "<DeleteResult><Error><Key>videos/clip/v_240.m3u8</Key><Code>AccessDenied</Code>"
                                "<Message>Access Denied</Message></Error></DeleteResult>"};
        return action;
    });
    put("videos/clip/v_240.m3u8", "#EXTM3U\n");
    result = end(read, built(std::nullopt), "r-new00000");
    const auto failure = quarloErrorOf([&] { std::rethrow_exception(result.oldFilesFailure); });
    ASSERT_TRUE(failure && failure->as<QuarloError::NotDeleted>());
    EXPECT_EQ(failure->description(), "The storage did not delete \u201Cvideos/clip/v_240.m3u8\u201D.");
}

TEST_F(ReplacementSteps, DeletesManyOldFilesInBatchesAndStartsAgainAfterATransientFailure) {
    putVideo("clip", record("Clip"));
    std::vector<std::string> old;
    for (int i = 0; i < 998; ++i) old.push_back("videos/clip/r-old00000/v/" + std::to_string(10000 + i) + ".mp4");
    // Straight to moto: the proxy would take seconds for these.
    const auto direct = std::make_shared<Bucket>(
        BucketLocation{"account", bucketName}, S3Credentials{moto.accessKeyID(), moto.secretAccessKey()}, 32,
        UrlSessionOptions{}, StorageEndpoint{"http", "127.0.0.1", moto.port(), false});
    std::function<Async<void>(std::size_t)> putOne = [&](std::size_t i) -> Async<void> {
        co_await direct->putObject(old[i], RequestBody::fromText("x"), ObjectHeaders::forMediaFile("x.mp4"));
    };
    runBlocking(runBounded(32, old.size(), putOne));
    put("videos/clip/r-new00000/v.m3u8", "#EXTM3U\n");

    std::vector<std::size_t> batches;
    std::mutex mutex;
    std::atomic<int> listings = 0;
    proxy.setRule([&](const RecordedRequest& request) {
        ProxyAction action;
        if (request.method == "GET" && request.query.count("list-type") && listings++ == 0)
            action.answerInstead = StandInResponse{500, {}, "<Error><Code>InternalError</Code></Error>"};
        if (isDeleteBatch(request)) {
            std::lock_guard lock(mutex);
            batches.push_back(deletedKeys(request).size());
            if (batches.size() == 2)
                action.answerInstead = StandInResponse{503, {}, "<Error><Code>SlowDown</Code></Error>"};
        }
        return action;
    });
    const LibraryVideo video = readVideo("clip");
    runBlocking([&]() -> Async<void> { co_await plain.deleteOldFiles(video, record("Clip"), "r-new00000"); });
    // 1001 old files: 1000 and 1, the second batch refused once.
    EXPECT_EQ(batches, (std::vector<std::size_t>{1000, 1, 1000, 1}));
    EXPECT_EQ(keys("videos/clip/"),
              (std::vector<std::string>{"videos/clip/manifest.mpd", "videos/clip/master.m3u8",
                                        "videos/clip/r-new00000/v.m3u8", "videos/clip/video.json"}));
}
