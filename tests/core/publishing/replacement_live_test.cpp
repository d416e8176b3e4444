// Replacing the media of a video published by the publishing pipeline, with the real tools
// and moto's S3 server: the whole road, the failures before and at the switch, and a new
// build without a poster.
#include "core/library/library_on_moto.h"
#include "core/library/replacement_errors.h"
#include "foundation/quarlo_error.h"
#include "library/subtitle_change.h"
#include "media/built_audio.h"
#include "media/playlist_text.h"
#include "media/poster_frame_scorer.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/process.h"
#include "platform/task_group.h"
#include "platform/tasks.h"
#include "publishing/audio_replacement.h"
#include "publishing/publisher.h"
#include "publishing/replacement.h"
#include "support/manual_clock.h"
#include "support/media_fixtures.h"
#include "support/signing_proxy.h"

#include <gmock/gmock.h>

#include <future>
#include <regex>

using namespace LibraryTest;
using namespace ReplacementErrors;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;

class FailingScorer : public PosterFrameScorer {
public:
    double score(const RGBImage&) const override { throw std::runtime_error("the scorer is broken"); }
};

Tools testTools() {
    const char* packager = std::getenv("QUARLO_PACKAGER");
    const fs::path folder = packager ? fs::path(packager).parent_path() : fs::path(QUARLO_SOURCE_DIR) / ".tools/bin";
    return Tools::locate(std::optional<fs::path>(folder));
}

bool isUnder(const std::string& key, const std::string& prefix) { return key.starts_with(prefix); }

class Replacement : public LibraryOnMoto {
protected:
    static void SetUpTestSuite() {
        clips = new QuarloTest::TempDir();
        QuarloTest::VideoOptions options;
        options.seconds = 2;
        QuarloTest::MediaFixtures::makeVideo(*clips / "old.mp4", options);
        options.seconds = 3;
        options.width = 256;
        options.height = 144;
        QuarloTest::MediaFixtures::makeVideo(*clips / "new.mp4", options);
        for (const auto& [name, line] :
             {std::pair<std::string, std::string>{"en.vtt", "Hello."}, {"fr.vtt", "Bonjour."}, {"de.vtt", "Hallo."}})
            writeFileAtomically(*clips / name, "WEBVTT\n\n00:00:00.500 --> 00:00:01.500\n" + line + "\n");
    }
    static void TearDownTestSuite() {
        delete clips;
        clips = nullptr;
    }

    Replacement()
        : direct(std::make_shared<Bucket>(
              BucketLocation{"account", bucketName}, S3Credentials{moto.accessKeyID(), moto.secretAccessKey()}, 32,
              UrlSessionOptions{}, StorageEndpoint{"http", "127.0.0.1", moto.port(), false})),
          web(direct), plainLibrary(Destination(bucket, "videos"), fastOptions()) {}

    Publisher publisher(std::shared_ptr<const PosterFrameScorer> scorer = std::make_shared<PictureStatisticsScorer>()) {
        UploadOptions options = fastOptions();
        options.concurrency = 4;
        return Publisher({.tools = tools,
                          .encoder = std::make_shared<X26xEncoder>("ultrafast"),
                          .destination = Destination(bucket, "videos"),
                          .limiter = std::make_shared<RateLimiter>(0),
                          .uploadOptions = options,
                          .workRoot = work / "quarlo",
                          .posterScorer = std::move(scorer)});
    }

    Inspection inspect(const fs::path& clip) {
        return runBlocking(Publisher::inspect(clip, tools, std::make_shared<X26xEncoder>("ultrafast")));
    }

    // "clip" published from the old source with English and French subtitles.
    Published publishOld() {
        const Publisher pipeline = publisher();
        std::vector<SubtitleTrack> tracks{SubtitleTrack{*clips / "en.vtt", "en", SubtitleTrack::Kind::subtitles},
                                          SubtitleTrack{*clips / "fr.vtt", "fr", SubtitleTrack::Kind::captions}};
        std::optional<PosterReview> noReview;
        return runBlocking(pipeline.publish(inspect(*clips / "old.mp4"), "clip", details, AudioLoudness::broadcast,
                                            tracks, noReview, nullptr));
    }

    ReplacementTarget target() {
        return runBlocking(
            [&]() -> Async<ReplacementTarget> { co_return co_await plainLibrary.replacementTarget("clip"); });
    }

    std::shared_ptr<BuiltFolder> build(const Publisher& pipeline, const ReplacementTarget& target,
                                       std::set<std::string> kept, std::vector<SubtitleTrack> added = {}) {
        const Inspection inspection = inspect(*clips / "new.mp4");
        return runBlocking([&]() -> Async<std::shared_ptr<BuiltFolder>> {
            std::optional<PosterReview> noReview;
            co_return co_await pipeline.buildReplacement(target, inspection, kept, AudioLoudness::web, added, noReview,
                                                         nullptr);
        });
    }

    VideoReplacement replace(const Publisher& pipeline, const ReplacementTarget& target,
                             const std::shared_ptr<BuiltFolder>& folder,
                             const std::shared_ptr<UploadJournal>& journal) {
        return runBlocking([&]() -> Async<VideoReplacement> {
            co_return co_await pipeline.replaceVideo(target, folder, journal, nullptr);
        });
    }

    std::exception_ptr replaceError(const Publisher& pipeline, const ReplacementTarget& target,
                                    const std::shared_ptr<BuiltFolder>& folder,
                                    const std::shared_ptr<UploadJournal>& journal) {
        auto error = errorOf([&] { replace(pipeline, target, folder, journal); });
        if (!error) ADD_FAILURE() << "the replacement succeeded";
        return error;
    }

    // The keys of the folder with their bytes.
    std::map<std::string, std::string> contents() {
        std::map<std::string, std::string> all;
        for (const auto& key : keys("videos/clip/")) all[key] = get(key).value_or("");
        return all;
    }

    std::vector<std::string> subtitlesDirectories() const {
        std::vector<std::string> left;
        if (!fs::exists(work / "quarlo")) return left;
        for (const auto& entry : fs::directory_iterator(work / "quarlo"))
            if (entry.path().filename().string().starts_with("subtitles-")) left.push_back(entry.path().string());
        return left;
    }

    // The files a master playlist names through its stream playlists, and those the DASH manifest
    // names, relative to the folder: the media under "media", the subtitle files under "texts".
    struct NamedFiles {
        std::set<std::string> media;
        std::set<std::string> texts;
    };
    static NamedFiles masterFiles(const std::map<std::string, std::string>& all) {
        NamedFiles named;
        const std::regex uriAttribute("URI=\"([^\"]*)\"");
        for (const auto& line : playlistLines(all.at("videos/clip/master.m3u8"))) {
            std::smatch found;
            std::string playlist = line;
            if (line.starts_with("#")) {
                if (!std::regex_search(line, found, uriAttribute)) continue;
                playlist = found[1].str();
            }
            if (playlist.empty()) continue;
            auto& into = line.find("TYPE=SUBTITLES") != std::string::npos ? named.texts : named.media;
            into.insert(playlist);
            // The files of the stream playlist, relative to its own place.
            const auto stream = all.find("videos/clip/" + playlist);
            if (stream == all.end()) continue;
            const std::string base = playlist.substr(0, playlist.rfind('/') + 1);
            for (const auto& entry : playlistLines(stream->second)) {
                std::smatch map;
                if (entry.starts_with("#") && std::regex_search(entry, map, uriAttribute))
                    into.insert(base + map[1].str());
                else if (!entry.empty() && !entry.starts_with("#"))
                    into.insert(base + entry);
            }
        }
        return named;
    }
    static NamedFiles mpdFiles(const std::string& mpd) {
        NamedFiles named;
        pugi::xml_document document;
        EXPECT_TRUE(document.load_string(mpd.c_str()));
        for (const auto& found : document.select_nodes("//Representation")) {
            const pugi::xml_node representation = found.node();
            std::string base;
            std::vector<pugi::xml_node> chain;
            for (pugi::xml_node node = representation; node; node = node.parent()) chain.insert(chain.begin(), node);
            for (const pugi::xml_node node : chain) base += node.child("BaseURL").text().get();
            const bool text = std::string_view(representation.parent().attribute("contentType").value()) == "text";
            auto& into = text ? named.texts : named.media;
            bool baseIsFile = true;
            for (const auto& reference :
                 representation.select_nodes(".//Initialization/@sourceURL | .//SegmentURL/@media")) {
                into.insert(base + reference.attribute().value());
                baseIsFile = false;
            }
            if (baseIsFile || representation.select_node(".//SegmentURL[not(@media)]")) into.insert(base);
        }
        return named;
    }
    // The first path component of each name: the replacement folders (or "" for the root).
    static std::set<std::string> folders(const std::set<std::string>& names) {
        std::set<std::string> found;
        for (const auto& name : names)
            found.insert(isReplacementFolderName(name.substr(0, name.find('/'))) ? name.substr(0, name.find('/')) : "");
        return found;
    }
    // Both manifests play the media of one version with the same subtitle tracks, and every file
    // they name is in the folder.
    void expectOneWholeVersion() {
        const auto all = contents();
        const NamedFiles hls = masterFiles(all);
        const NamedFiles dash = mpdFiles(all.at("videos/clip/manifest.mpd"));
        EXPECT_FALSE(hls.media.empty());
        EXPECT_FALSE(dash.media.empty());
        EXPECT_EQ(folders(hls.media), folders(dash.media));
        std::set<std::string> hlsTracks, dashTracks;
        for (const auto& name : hls.texts)
            if (name.ends_with(".m3u8")) hlsTracks.insert(name.substr(0, name.size() - 5));
        for (const auto& name : dash.texts) dashTracks.insert(name.substr(0, name.rfind('.')));
        EXPECT_EQ(hlsTracks, dashTracks);
        for (const NamedFiles* named : {&hls, &dash})
            for (const auto* names : {&named->media, &named->texts})
                for (const auto& name : *names) EXPECT_TRUE(all.contains("videos/clip/" + name)) << name;
    }

    static inline QuarloTest::TempDir* clips = nullptr;
    const VideoDetails details{"Sea trip", "ref-1", "A day at sea.", VideoVisibility::unlisted};
    Tools tools = testTools();
    QuarloTest::TempDir work;
    Log::Capture log;
    std::shared_ptr<Bucket> direct;
    QuarloTest::SigningProxy web;
    Library plainLibrary;
};

} // namespace

TEST_F(Replacement, ReplacesTheMediaOfAPublishedVideoInPlace) {
    const Published old = publishOld();
    const auto before = contents();
    ASSERT_TRUE(old.poster);

    const ReplacementTarget published = target();
    EXPECT_EQ(published.video.folder, "clip");
    EXPECT_EQ(published.metadata, old.metadata);
    ASSERT_TRUE(published.poster);
    EXPECT_EQ(published.poster->jpeg, old.poster->jpeg);
    EXPECT_EQ(published.poster->name, old.poster->name);
    ASSERT_EQ(published.subtitles.size(), 2u);
    EXPECT_EQ(published.subtitles[0].baseName, "s_en");
    EXPECT_EQ(published.subtitles[1].baseName, "s_fr");
    EXPECT_EQ(published.master.data, bytes(before.at("videos/clip/master.m3u8")));
    ASSERT_TRUE(published.mpd);

    // The build keeps the published details and date, the English track, and adds German.
    const Publisher pipeline = publisher();
    auto folder = build(pipeline, published, {"s_en", "s_xx"},
                        {SubtitleTrack{*clips / "de.vtt", "de", SubtitleTrack::Kind::subtitles}});
    EXPECT_EQ(folder->built.metadata.details, details);
    EXPECT_EQ(folder->built.metadata.created, old.metadata.created);
    EXPECT_EQ(folder->built.metadata.audio, VideoAudio::track(AudioLoudness::web));
    EXPECT_NEAR(folder->built.metadata.duration.value_or(0), 3, 0.1);
    EXPECT_THAT(folder->built.media, ::testing::IsSupersetOf({"s_en.vtt", "s_de.vtt"}));
    EXPECT_THAT(folder->built.media, Not(::testing::Contains("s_fr.vtt")));
    EXPECT_THAT(subtitlesDirectories(), ::testing::IsEmpty());
    EXPECT_FALSE(fs::exists(folder->work.url / "intermediate"));

    const auto journal = std::make_shared<UploadJournal>();
    const auto start = proxy.requests().size();
    const VideoReplacement replacement = replace(pipeline, published, folder, journal);
    EXPECT_FALSE(replacement.metadataFailure);
    EXPECT_FALSE(replacement.fixedPosterFailure);
    EXPECT_FALSE(replacement.oldFilesFailure);

    // New files only under one new subfolder (and a new poster at the root); the old ones gone.
    const auto after = contents();
    std::set<std::string> subfolders;
    for (const auto& [key, data] : after) {
        const std::string name = key.substr(std::string("videos/clip/").size());
        if (name.find('/') != std::string::npos) subfolders.insert(name.substr(0, name.find('/')));
    }
    ASSERT_EQ(subfolders.size(), 1u);
    const std::string subfolder = *subfolders.begin();
    EXPECT_TRUE(isReplacementFolderName(subfolder)) << subfolder;
    const std::string newPrefix = "videos/clip/" + subfolder + "/";
    const std::set<std::string> roots{"videos/clip/video.json", "videos/clip/master.m3u8", "videos/clip/manifest.mpd",
                                      "videos/clip/poster.jpg", "videos/clip/" + folder->built.poster->name};
    for (const auto& [key, data] : after) EXPECT_TRUE(roots.contains(key) || isUnder(key, newPrefix)) << key;
    for (const auto& [key, data] : before)
        if (!roots.contains(key)) {
            EXPECT_FALSE(after.contains(key)) << key;
        }

    // Uploads, then the DASH manifest and the master playlist under their ETags, then the
    // record and the fixed poster, then the old files.
    std::vector<std::string> writes;
    std::size_t uploads = 0;
    for (const auto& request : requestsSince(start)) {
        if (isDeleteBatch(request)) {
            writes.push_back("DELETE BATCH");
            continue;
        }
        if (request.method != "PUT") continue;
        const std::string key = request.path.substr(request.path.find("/videos/") + 1);
        if ((isUnder(key, newPrefix) || key == "videos/clip/" + folder->built.poster->name)) {
            ++uploads;
            EXPECT_TRUE(writes.empty()) << key;
            continue;
        }
        std::string line = "PUT " + key;
        if (request.header("if-match")) line += " if-match";
        writes.push_back(line);
    }
    EXPECT_EQ(writes, (std::vector<std::string>{
                          "PUT videos/clip/manifest.mpd if-match", "PUT videos/clip/master.m3u8 if-match",
                          "PUT videos/clip/video.json if-match", "PUT videos/clip/poster.jpg", "DELETE BATCH"}));

    const VideoMetadata record = VideoMetadata::fromJSONData(bytes(after.at("videos/clip/video.json")));
    EXPECT_EQ(record.details, details);
    EXPECT_EQ(record.created, old.metadata.created);
    EXPECT_EQ(record.poster, PosterFile(*folder->built.poster));
    EXPECT_EQ(record.duration, folder->built.metadata.duration);
    EXPECT_EQ(record.size, (PixelSize{256, 144}));
    EXPECT_EQ(record.audio, VideoAudio::track(AudioLoudness::web));
    EXPECT_EQ(after.at("videos/clip/poster.jpg"), text(folder->built.poster->jpeg));
    const std::string master = after.at("videos/clip/master.m3u8");
    EXPECT_THAT(master, HasSubstr("URI=\"" + subfolder + "/s_en.m3u8\""));
    EXPECT_THAT(master, HasSubstr("URI=\"" + subfolder + "/s_de.m3u8\""));
    EXPECT_THAT(master, Not(HasSubstr("s_fr")));

    const Published& result = replacement.published;
    EXPECT_EQ(result.folderPrefix, "videos/clip/");
    EXPECT_EQ(result.hlsKey, "videos/clip/master.m3u8");
    EXPECT_EQ(result.dashKey, "videos/clip/manifest.mpd");
    EXPECT_EQ(result.fileCount, static_cast<int>(uploads) + 3);
    EXPECT_EQ(result.poster, folder->built.poster);
    EXPECT_EQ(result.metadata, record);
    std::uint64_t uploadedBytes = 0;
    for (const auto& [key, data] : after)
        if (isUnder(key, newPrefix) || key == "videos/clip/" + folder->built.poster->name) uploadedBytes += data.size();
    EXPECT_EQ(result.uploadedBytes, uploadedBytes);
    const auto lines = journal->entries();
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.front(), HasSubstr("replacement started: " + std::to_string(uploads) + " files, " +
                                         std::to_string(uploadedBytes) + " bytes, 4 requests at a time, parts of " +
                                         std::to_string(fastOptions().partSize) + " bytes, limit 0 bytes/s"));

    // It plays from the bucket: the new video, its length and its subtitles.
    EXPECT_NEAR(QuarloTest::MediaFixtures::decodedSeconds(web.url(result.hlsKey)), 3, 0.5);

    // A second replacement keeps the English track from the first one's subfolder, which then goes.
    const ReplacementTarget replaced = target();
    ASSERT_EQ(replaced.subtitles.size(), 2u);
    EXPECT_EQ(replaced.subtitles[0].baseName, subfolder + "/s_en");
    auto second = build(pipeline, replaced, {subfolder + "/s_en"});
    EXPECT_THAT(second->built.media, ::testing::Contains("s_en.vtt"));
    const VideoReplacement again = replace(pipeline, replaced, second, std::make_shared<UploadJournal>());
    EXPECT_FALSE(again.oldFilesFailure);
    for (const auto& key : keys("videos/clip/")) EXPECT_FALSE(isUnder(key, newPrefix)) << key;
    EXPECT_NEAR(QuarloTest::MediaFixtures::decodedSeconds(web.url(result.hlsKey)), 3, 0.5);
}

TEST_F(Replacement, LeavesTheOldVersionPlayingWhenTheRunFailsBeforeTheSwitchEnds) {
    publishOld();
    const auto before = contents();
    const Publisher pipeline = publisher();
    auto folder = build(pipeline, target(), {"s_en", "s_fr"});
    auto newFiles = [&] {
        std::vector<std::string> found;
        for (const auto& key : keys("videos/clip/"))
            if (key.find("/r-") != std::string::npos || key == "videos/clip/" + folder->built.poster->name)
                found.push_back(key);
        return found;
    };

    // The storage refuses an upload after a few files went in.
    std::atomic<int> uploads = 0;
    proxy.setRule([&](const RecordedRequest& request) {
        ProxyAction action;
        if (request.method == "PUT" && request.path.find("/r-") != std::string::npos && uploads++ >= 2)
            action.answerInstead = StandInResponse{403, {}, "<Error><Code>AccessDenied</Code></Error>"};
        return action;
    });
    auto journal = std::make_shared<UploadJournal>();
    auto error = replaceError(pipeline, target(), folder, journal);
    ASSERT_TRUE(error);
    EXPECT_THAT(description(error), HasSubstr("The storage refused access"));
    EXPECT_THAT(journal->entries(), ::testing::Contains(HasSubstr("upload stopped: ")));
    EXPECT_THAT(newFiles(), ::testing::IsEmpty());
    EXPECT_EQ(contents(), before);

    // The run is cancelled while its one request at a time waits for an answer.
    PublisherSettings oneRequest = pipeline.settings();
    oneRequest.uploadOptions.concurrency = 1;
    const Publisher oneAtATime(std::move(oneRequest));
    std::promise<void> uploading;
    std::atomic<bool> signalled = false;
    proxy.setRule([&](const RecordedRequest& request) {
        ProxyAction action;
        if (request.method == "PUT" && request.path.find("/r-") != std::string::npos) {
            if (!signalled.exchange(true)) uploading.set_value();
            action.delay = std::chrono::milliseconds(2000);
            action.answerInstead = StandInResponse{503, {}, "<Error><Code>SlowDown</Code></Error>"};
        }
        return action;
    });
    const ReplacementTarget current = target();
    std::promise<Outcome<VideoReplacement>> ended;
    const TaskHandle task = spawnTask(
        [&]() -> Async<VideoReplacement> {
            co_return co_await oneAtATime.replaceVideo(current, folder, journal, nullptr);
        },
        [&](Outcome<VideoReplacement> outcome) { ended.set_value(std::move(outcome)); });
    uploading.get_future().wait();
    const auto cancelledAt = std::chrono::steady_clock::now();
    task.cancel();
    auto outcome = ended.get_future().get();
    EXPECT_TRUE(outcome.cancelled());
    EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, std::chrono::seconds(5));
    proxy.setRule(nullptr);
    EXPECT_THAT(newFiles(), ::testing::IsEmpty());
    EXPECT_EQ(contents(), before);

    // Another Mac rewrites the master playlist between the read and the switch.
    const ReplacementTarget read = target();
    const std::string changed = before.at("videos/clip/master.m3u8") + "# changed on another computer\n";
    put("videos/clip/master.m3u8", changed, ObjectHeaders::forMediaFile("master.m3u8"));
    error = replaceError(pipeline, read, folder, std::make_shared<UploadJournal>());
    ASSERT_TRUE(error);
    EXPECT_EQ(description(error), manifestConflictError("clip", ManifestChange::video).description());
    EXPECT_THAT(newFiles(), ::testing::IsEmpty());
    auto now = contents();
    EXPECT_EQ(now.at("videos/clip/master.m3u8"), changed);
    now.at("videos/clip/master.m3u8") = before.at("videos/clip/master.m3u8");
    EXPECT_EQ(now, before);
    EXPECT_NEAR(QuarloTest::MediaFixtures::decodedSeconds(web.url("videos/clip/master.m3u8")), 2, 0.5);
}

TEST_F(Replacement, AReplacementWhoseSwitchFailsCleanlyLeavesNoSwitchToFinish) {
    publishOld();
    const auto before = contents();
    PublisherSettings settings = publisher().settings();
    settings.pendingSwitches =
        std::make_shared<const PendingSwitchRecord>(work / "site" / PendingSwitchRecord::fileName);
    const Publisher pipeline(settings);
    auto folder = build(pipeline, target(), {"s_en", "s_fr"});
    const auto isDASHWrite = [](const RecordedRequest& request) {
        return request.method == "PUT" && request.path.ends_with("/videos/clip/manifest.mpd") &&
               request.header("if-match");
    };
    struct Case {
        const char* name;
        StandInResponse answer;
        std::optional<int> times; // none: every time, past the retries
        int status;
    };
    const Case cases[] = {{"refused once", accessDenied(), 1, 403},
                          {"unavailable past the retries", slowDown(), std::nullopt, 503}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        proxy.answerInstead(isDASHWrite, c.answer, c.times);
        const auto error = replaceError(pipeline, target(), folder, std::make_shared<UploadJournal>());
        proxy.setRule(nullptr);
        EXPECT_EQ(statusOf(error), c.status) << description(error);
        EXPECT_TRUE(settings.pendingSwitches->switches().empty());
        EXPECT_EQ(contents(), before);

        // The next start, once this process has ended, and the next read of the folder leave
        // the old version whole.
        if (fs::exists(settings.pendingSwitches->file())) {
            std::string file = readTextFile(settings.pendingSwitches->file());
            file = std::regex_replace(file, std::regex("\"processStart\":[0-9]+"), "\"processStart\":1");
            writeFileAtomically(settings.pendingSwitches->file(), file);
        }
        Library next = settings.library();
        runBlocking([&]() -> Async<std::vector<LibraryVideo>> { co_return co_await next.read([](const auto&) {}); });
        runBlocking([&]() -> Async<LibraryVideo> { co_return co_await next.readVideo("clip"); });
        EXPECT_EQ(contents(), before);
        EXPECT_NEAR(QuarloTest::MediaFixtures::decodedSeconds(web.url("videos/clip/master.m3u8")), 2, 0.5);
    }
}

TEST_F(Replacement, AReplacementStoppedBetweenItsSwitchesIsFinishedByTheNextRead) {
    const Published old = publishOld();
    const auto before = contents();
    PublisherSettings settings = publisher().settings();
    QuarloTest::ManualClock clock{Timestamp(std::chrono::seconds(1767000000))};
    settings.pendingSwitches = std::make_shared<const PendingSwitchRecord>(
        work / "site" / PendingSwitchRecord::fileName, [&clock] { return clock.now(); });
    const Publisher pipeline(settings);
    const ReplacementTarget read = target();
    auto folder = build(pipeline, read, {"s_en", "s_fr"});

    // The run stops once "manifest.mpd" is switched: nothing after it reaches the bucket, as
    // when the process is killed there.
    std::atomic<bool> stopped = false;
    proxy.setRule([&](const RecordedRequest& request) {
        ProxyAction action;
        if (stopped)
            action.answerInstead = StandInResponse{403, {}, "<Error><Code>AccessDenied</Code></Error>"};
        else if (request.method == "PUT" && request.path.ends_with("/videos/clip/manifest.mpd"))
            stopped = true;
        return action;
    });
    EXPECT_TRUE(isManifestRestoreFailure(replaceError(pipeline, read, folder, std::make_shared<UploadJournal>())));
    proxy.setRule(nullptr);
    // Half switched: DASH plays the new 3 s, HLS the old 2 s, the record says 2 s.
    EXPECT_NE(get("videos/clip/manifest.mpd"), before.at("videos/clip/manifest.mpd"));
    EXPECT_EQ(get("videos/clip/master.m3u8"), before.at("videos/clip/master.m3u8"));
    EXPECT_EQ(get("videos/clip/video.json"), before.at("videos/clip/video.json"));
    const auto recorded = settings.pendingSwitches->switches();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].prefix, "videos/clip/");

    // While the process that runs it lives, nobody else finishes it.
    Library next = settings.library();
    runBlocking([&]() -> Async<std::vector<LibraryVideo>> { co_return co_await next.read([](const auto&) {}); });
    EXPECT_EQ(get("videos/clip/master.m3u8"), before.at("videos/clip/master.m3u8"));

    // The process ended (its id now names another process): the next start's read finishes the switch.
    std::string file = readTextFile(settings.pendingSwitches->file());
    const std::string start = "\"processStart\":" + std::to_string(recorded[0].processStart);
    ASSERT_NE(file.find(start), std::string::npos);
    file.replace(file.find(start), start.size(), "\"processStart\":" + std::to_string(recorded[0].processStart + 1));
    writeFileAtomically(settings.pendingSwitches->file(), file);
    // A read of the library and one of the folder at once (a start that opens the library and
    // an edit window) finish it once.
    const auto sentBefore = proxy.requests().size();
    std::vector<LibraryVideo> videos;
    runBlocking([&]() -> Async<void> {
        co_await runSpawned<bool>(
            2, 2,
            [&](std::size_t i) -> Async<bool> {
                if (i == 0)
                    videos = co_await next.read([](const auto&) {});
                else
                    co_await next.readVideo("clip");
                co_return true;
            },
            [](std::size_t, bool&&) {});
    });
    ASSERT_EQ(videos.size(), 1u);
    EXPECT_TRUE(settings.pendingSwitches->switches().empty());
    const auto sent = proxy.requests();
    EXPECT_EQ(std::count_if(sent.begin() + static_cast<std::ptrdiff_t>(sentBefore), sent.end(),
                            [](const RecordedRequest& request) {
                                return request.method == "PUT" && request.path.ends_with("/videos/clip/master.m3u8");
                            }),
              1);

    const std::string master = *get("videos/clip/master.m3u8");
    EXPECT_NE(master, before.at("videos/clip/master.m3u8"));
    const VideoMetadata record = VideoMetadata::fromJSONData(bytes(*get("videos/clip/video.json")));
    EXPECT_EQ(record.details, details);
    EXPECT_EQ(record.duration, folder->built.metadata.duration);
    EXPECT_EQ(record.size, (PixelSize{256, 144}));
    EXPECT_EQ(record.poster, PosterFile(*folder->built.poster));
    EXPECT_EQ(videos[0].metadata()->duration, folder->built.metadata.duration);
    EXPECT_EQ(get("videos/clip/poster.jpg"), text(folder->built.poster->jpeg));
    // The old media files stay for their grace period, then go; both manifests and the record
    // describe the new version.
    const std::set<std::string> roots{"videos/clip/video.json", "videos/clip/master.m3u8", "videos/clip/manifest.mpd",
                                      "videos/clip/poster.jpg", "videos/clip/" + folder->built.poster->name};
    const auto oldKeys = [&] {
        std::set<std::string> found;
        for (const auto& key : keys("videos/clip/"))
            if (!roots.contains(key) && !isUnder(key, "videos/clip/" + recorded[0].subfolder + "/")) found.insert(key);
        return found;
    };
    const auto kept = oldKeys();
    EXPECT_TRUE(kept.contains("videos/clip/" + old.poster->name));
    EXPECT_TRUE(kept.contains("videos/clip/v_360/001.mp4")) << ::testing::PrintToString(kept);
    // They are shared in the bucket too, for any computer to finish should this one never run again.
    const auto shared = keys(OldFilesRecord::sharedPrefix("videos/clip/"));
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_NE(get(shared[0]).value_or("").find("\"v_360/001.mp4\""), std::string::npos) << *get(shared[0]);
    clock.advance(OldFilesRecord::gracePeriod(old.metadata.duration));
    runBlocking([&]() -> Async<std::vector<LibraryVideo>> { co_return co_await next.read([](const auto&) {}); });
    EXPECT_THAT(oldKeys(), ::testing::IsEmpty());
    for (const auto& key : keys("videos/clip/"))
        EXPECT_TRUE(roots.contains(key) || isUnder(key, "videos/clip/" + recorded[0].subfolder + "/")) << key;
    EXPECT_NEAR(QuarloTest::MediaFixtures::decodedSeconds(web.url("videos/clip/master.m3u8")), 3, 0.5);
    EXPECT_EQ(get("videos/clip/manifest.mpd"), recorded[0].mpd);
    EXPECT_EQ(master, recorded[0].master);
    EXPECT_NE(old.metadata.duration, record.duration);
}

// Another computer changes the subtitles while a replacement uploads, between its two manifest
// writes, and while it deletes the old files: each time both manifests end as one version whose
// files are all there, and each computer is told what became of its change.
TEST_F(Replacement, ASubtitleChangeRacingAReplacementLeavesBothManifestsOfOneVersion) {
    publishOld();
    const Publisher pipeline = publisher();
    const std::string noError = "no error";
    const std::string subtitlesRefused = manifestConflictError("clip", ManifestChange::subtitles).description();
    const std::string videoRefused = manifestConflictError("clip", ManifestChange::video).description();
    struct Case {
        const char* phase;
        std::function<bool(const RecordedRequest&)> held; // the replacement's request held meanwhile
        bool removes;                                     // the change removes a track, else adds one
        std::string saidToSubtitles, saidToReplacement;
    };
    const auto isUpload = [](const RecordedRequest& request) {
        return request.method == "PUT" && request.path.find("/videos/clip/r-") != std::string::npos;
    };
    const auto isMasterWrite = [](const RecordedRequest& request) {
        return request.method == "PUT" && request.path.ends_with("/videos/clip/master.m3u8");
    };
    const auto isDeletion = [](const RecordedRequest& request) {
        return isDeleteBatch(request) || request.method == "DELETE";
    };
    const Case cases[] = {
        {"uploading", isUpload, false, noError, videoRefused},
        {"between the manifests", isMasterWrite, false, subtitlesRefused, noError},
        {"between the manifests", isMasterWrite, true, subtitlesRefused, noError},
        {"deleting the old files", isDeletion, false, noError, noError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.phase) + (c.removes ? ", removing" : ", adding"));
        const ReplacementTarget read = target();
        std::set<std::string> kept;
        for (const auto& track : read.subtitles) kept.insert(track.baseName);
        auto folder = build(pipeline, read, kept);

        std::promise<void> held, released;
        const std::shared_future<void> letGo = released.get_future().share();
        auto armed = std::make_shared<std::atomic<bool>>(true);
        proxy.setRule([&, armed, letGo](const RecordedRequest& request) {
            if (c.held(request) && armed->exchange(false)) {
                held.set_value();
                letGo.wait_for(std::chrono::seconds(60));
            }
            return ProxyAction{};
        });
        auto replacing = std::async(std::launch::async, [&] {
            return QuarloTest::thrownText([&] { replace(pipeline, read, folder, std::make_shared<UploadJournal>()); });
        });
        ASSERT_EQ(held.get_future().wait_for(std::chrono::seconds(120)), std::future_status::ready);
        SubtitleChange change;
        if (c.removes)
            change.removed = {read.subtitles.front().baseName};
        else
            change.added = {SubtitleTrack{*clips / "de.vtt", "de", SubtitleTrack::Kind::subtitles}};
        const std::string saidToSubtitles = QuarloTest::thrownText([&] {
            runBlocking([&]() -> Async<SubtitleChangeResult> { co_return co_await change.apply("clip", library); });
        });
        released.set_value();
        const std::string saidToReplacement = replacing.get();
        proxy.setRule(nullptr);
        EXPECT_EQ(saidToSubtitles, c.saidToSubtitles);
        EXPECT_EQ(saidToReplacement, c.saidToReplacement);
        expectOneWholeVersion();
    }
    EXPECT_NEAR(QuarloTest::MediaFixtures::decodedSeconds(web.url("videos/clip/master.m3u8")), 3, 0.5);
}

TEST_F(Replacement, KeepsThePublishedPosterWhenTheNewBuildHasNone) {
    const Published old = publishOld();
    const auto before = contents();
    const Publisher pipeline = publisher(std::make_shared<FailingScorer>());
    const ReplacementTarget published = target();
    auto folder = build(pipeline, published, {});
    EXPECT_FALSE(folder->built.poster);
    ASSERT_TRUE(folder->built.posterSelectionError);

    const VideoReplacement replacement = replace(pipeline, published, folder, std::make_shared<UploadJournal>());
    EXPECT_FALSE(replacement.metadataFailure);
    EXPECT_FALSE(replacement.oldFilesFailure);
    EXPECT_FALSE(replacement.published.poster);
    EXPECT_EQ(description(replacement.published.posterSelectionError), "the scorer is broken");
    EXPECT_EQ(replacement.published.metadata.poster, old.metadata.poster);

    const auto after = contents();
    const std::string posterKey = "videos/clip/" + old.poster->name;
    EXPECT_EQ(after.at(posterKey), before.at(posterKey));
    EXPECT_EQ(after.at("videos/clip/poster.jpg"), before.at("videos/clip/poster.jpg"));
    const VideoMetadata record = VideoMetadata::fromJSONData(bytes(after.at("videos/clip/video.json")));
    EXPECT_EQ(record.poster, old.metadata.poster);
    EXPECT_NEAR(record.duration.value_or(0), 3, 0.1);
}

TEST_F(Replacement, ReplacesOnlyTheAudioOfAPublishedVideo) {
    publishOld();
    const auto before = contents();
    const Publisher pipeline = publisher();
    const ReplacementTarget published = target();
    const Inspection inspection = inspect(*clips / "old.mp4");
    const auto audio = runBlocking([&]() -> Async<std::shared_ptr<BuiltAudio>> {
        co_return co_await pipeline.buildAudio(published, inspection, AudioLoudness::original, nullptr);
    });
    ASSERT_EQ(audio->audio.size(), 1u);
    EXPECT_EQ(audio->loudness, AudioLoudness::original);
    const AudioReplacement replacement = runBlocking([&]() -> Async<AudioReplacement> {
        co_return co_await pipeline.replaceAudio(published, audio, std::make_shared<UploadJournal>(), nullptr);
    });
    EXPECT_FALSE(replacement.metadataFailure);
    EXPECT_FALSE(replacement.oldFilesFailure);
    EXPECT_TRUE(replacement.uploadRate);

    // The audio is new and lies in one subfolder; everything else stays as it was.
    const auto after = contents();
    std::string subfolder;
    for (const auto& [key, data] : after) {
        const std::string name = key.substr(std::string("videos/clip/").size());
        if (name.find('/') != std::string::npos && isReplacementFolderName(name.substr(0, name.find('/'))))
            subfolder = name.substr(0, name.find('/'));
    }
    ASSERT_FALSE(subfolder.empty());
    for (const auto& [key, data] : before) {
        const std::string name = key.substr(std::string("videos/clip/").size());
        if (isAudioFileName(name)) {
            EXPECT_FALSE(after.contains(key)) << key;
        } else if (name != "master.m3u8" && name != "manifest.mpd" && name != "video.json") {
            EXPECT_EQ(after.at(key), data) << key;
        }
    }
    for (const auto& [key, data] : after)
        if (!before.contains(key)) {
            EXPECT_THAT(key, ::testing::StartsWith("videos/clip/" + subfolder + "/a_"));
        }
    EXPECT_THAT(after.at("videos/clip/master.m3u8"), HasSubstr("URI=\"" + subfolder + "/a_"));
    EXPECT_THAT(after.at("videos/clip/manifest.mpd"), HasSubstr(subfolder + "/a_"));
    const VideoMetadata record = VideoMetadata::fromJSONData(bytes(after.at("videos/clip/video.json")));
    EXPECT_EQ(record.audio, VideoAudio::track(AudioLoudness::original));
    EXPECT_EQ(replacement.metadata, record);
    EXPECT_NEAR(QuarloTest::MediaFixtures::decodedSeconds(web.url("videos/clip/master.m3u8")), 2, 0.5);
}

// A viewer watching the old version while the replacement switches the manifests plays it to
// its end: dash.js in headless Chromium reads the old manifest and chunk files through the
// signing proxy while the new version goes up and takes their place. The old files go only at
// a start after their grace period, from the record this computer keeps on disk.
TEST_F(Replacement, AViewerOfTheOldVersionPlaysItToItsEndWhileTheReplacementSwitches) {
    QuarloTest::VideoOptions options;
    options.seconds = 75;
    options.width = 192;
    options.height = 108;
    QuarloTest::MediaFixtures::makeVideo(work.path() / "long.mp4", options);
    std::optional<PosterReview> noReview;
    const Published old = runBlocking(publisher().publish(inspect(work.path() / "long.mp4"), "clip", details,
                                                          AudioLoudness::web, {}, noReview, nullptr));
    const std::string oldMPD = *get("videos/clip/manifest.mpd");

    QuarloTest::ManualClock clock{Timestamp(std::chrono::seconds(1767000000))};
    const auto recordFile = work / "site" / PendingSwitchRecord::fileName;
    PublisherSettings settings = publisher().settings();
    settings.pendingSwitches =
        std::make_shared<const PendingSwitchRecord>(recordFile, [&clock] { return clock.now(); });
    const Publisher pipeline(settings);
    const ReplacementTarget read = target();
    auto folder = build(pipeline, read, {});

    // The player's sixth fetch of media (past the initialization segments and the first ones of
    // video and audio) waits for the switch, so that the switch comes while it plays and the
    // rest of the old version is read after it.
    QuarloTest::SigningProxy viewer(direct);
    std::promise<void> reachedHold, switched;
    const std::shared_future<void> released = switched.get_future().share();
    std::atomic<int> mediaRequests = 0;
    viewer.setGate([&](const std::string& key) {
        if (!key.ends_with(".mp4") || ++mediaRequests != 6) return;
        reachedHold.set_value();
        released.wait_for(std::chrono::minutes(2));
    });
    const auto mediaFetches = [&](std::size_t from) {
        const auto requested = viewer.requestedKeys();
        return std::count_if(requested.begin() + static_cast<std::ptrdiff_t>(std::min(from, requested.size())),
                             requested.end(), [](const std::string& key) { return key.ends_with(".mp4"); });
    };
    const auto node = findOnSearchPath("node");
    ASSERT_TRUE(node) << "node is not on PATH";
    const fs::path source(QUARLO_SOURCE_DIR);
    auto played = std::async(std::launch::async, [&] {
        return runBlocking(runProcess(*node, {(source / "tests/support/dash_player.mjs").string(),
                                              viewer.url("videos/clip/manifest.mpd"), (source / ".tools").string()}));
    });
    // Let go however the test ends, before the player is waited for.
    struct Release {
        std::promise<void>& switched;
        bool done = false;
        void operator()() {
            if (!done) switched.set_value();
            done = true;
        }
        ~Release() { (*this)(); }
    } release{switched};
    const auto holding = reachedHold.get_future();
    const auto waitLimit = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    while (holding.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        ASSERT_NE(played.wait_for(std::chrono::seconds(0)), std::future_status::ready) << played.get().standardOutput;
        ASSERT_LT(std::chrono::steady_clock::now(), waitLimit) << "the player fetched too little media";
    }

    const VideoReplacement replacement = replace(pipeline, read, folder, std::make_shared<UploadJournal>());
    EXPECT_FALSE(replacement.metadataFailure);
    EXPECT_FALSE(replacement.oldFilesFailure);
    ASSERT_NE(get("videos/clip/manifest.mpd"), oldMPD);
    const std::size_t afterSwitch = viewer.requestedKeys().size();
    release();

    const ProcessResult result = played.get();
    ASSERT_EQ(result.termination, ProcessTermination{}) << result.standardError;
    // A player's error carries the whole manifest: its beginning says enough.
    const std::string said = result.standardOutput.substr(0, 1500);
    const json::object report = parseJson(result.standardOutput).as_object();
    EXPECT_TRUE(report.at("ended").as_bool()) << said;
    // dash.js ends playback itself where the element stalls within 1.5 s of the end.
    EXPECT_NEAR(report.at("currentTime").to_number<double>(), 75, 1.5) << said;
    EXPECT_TRUE(report.at("errors").as_array().empty()) << said;
    // The player read old chunk files after the switch, so the old version outlived it.
    EXPECT_GT(mediaFetches(afterSwitch), 0);

    // A later start of the application (this process may as well have been killed after the
    // switch: nothing of it is in memory) deletes them once the grace period has passed.
    PublisherSettings later = publisher().settings();
    later.pendingSwitches = std::make_shared<const PendingSwitchRecord>(recordFile, [&clock] { return clock.now(); });
    const Library next = later.library();
    const auto oldFiles = [&] {
        std::set<std::string> found;
        for (const auto& key : keys("videos/clip/"))
            if (key.find("/r-") == std::string::npos && !key.ends_with(".json") && key != "videos/clip/master.m3u8" &&
                key != "videos/clip/manifest.mpd" && key != "videos/clip/poster.jpg" &&
                key != "videos/clip/" + folder->built.poster->name)
                found.insert(key);
        return found;
    };
    const auto readLibrary = [&] {
        runBlocking([&]() -> Async<std::vector<LibraryVideo>> { co_return co_await next.read([](const auto&) {}); });
    };
    ASSERT_TRUE(old.poster);
    EXPECT_TRUE(oldFiles().contains("videos/clip/" + old.poster->name));
    const std::size_t oldCount = oldFiles().size();
    clock.advance(OldFilesRecord::gracePeriod(old.metadata.duration) - std::chrono::seconds(1));
    readLibrary();
    EXPECT_EQ(oldFiles().size(), oldCount);
    clock.advance(std::chrono::seconds(1));
    readLibrary();
    EXPECT_THAT(oldFiles(), ::testing::IsEmpty());
    EXPECT_TRUE(later.pendingSwitches->oldFiles().all().empty());
    EXPECT_NEAR(QuarloTest::MediaFixtures::decodedSeconds(web.url("videos/clip/master.m3u8")), 3, 0.5);
}
