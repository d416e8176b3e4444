// Publishing with the real ffmpeg, packager and moto's S3 server: a whole publish played back
// from the bucket, poster reviews, failed and cancelled uploads with their clean-up, and the
// exits of the build.
#include "foundation/quarlo_error.h"
#include "library/naming.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/tasks.h"
#include "publishing_support.h"
#include "support/fault_proxy.h"
#include "support/media_fixtures.h"
#include "support/media_host.h"
#include "support/moto_server.h"
#include "support/signing_proxy.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <httplib.h>
#include <map>
#include <mutex>
#include <regex>
#include <set>

using namespace QuarloCore;
using namespace PublishingSupport;
using QuarloTest::FaultProxy;
using QuarloTest::MediaFixtures;
using QuarloTest::MotoServer;
using QuarloTest::TempDir;
using Stage = PublishProgress::Stage;
using ::testing::HasSubstr;

namespace {

// The progress reports of one publish, from whichever task sends them.
class ProgressLog {
public:
    PublishProgressHandler handler() {
        return [this](const PublishProgress& progress) {
            std::lock_guard lock(mutex_);
            reports_.push_back(progress);
            if (onReport_) onReport_(progress);
        };
    }
    void onReport(std::function<void(const PublishProgress&)> callback) {
        std::lock_guard lock(mutex_);
        onReport_ = std::move(callback);
    }
    std::vector<PublishProgress> reports() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    std::vector<Stage> stages() const {
        std::vector<Stage> stages;
        for (const auto& report : reports())
            if (stages.empty() || stages.back() != report.stage) stages.push_back(report.stage);
        return stages;
    }

private:
    mutable std::mutex mutex_;
    std::vector<PublishProgress> reports_;
    std::function<void(const PublishProgress&)> onReport_;
};

// A scorer that cannot score: the automatic poster choice fails.
class FailingScorer : public PosterFrameScorer {
public:
    double score(const RGBImage&) const override { throw std::runtime_error("the scorer is broken"); }
};

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// One bucket in moto with a recording (and, when told, failing) proxy in front of it.
class PublishOnMoto : public ::testing::Test {
protected:
    PublishOnMoto()
        : moto(MotoServer::shared()), bucketName(moto.newBucket()), proxy(moto.host(), moto.port()),
          direct(bucketAt(moto.port(), bucketName, "account", moto.accessKeyID(), moto.secretAccessKey())),
          viaProxy(bucketAt(proxy.port(), bucketName, "account", moto.accessKeyID(), moto.secretAccessKey())) {}

    PublisherSettings settings() {
        return testPublisherSettings(Destination(viaProxy, "videos"), workRoot / "quarlo", locatedTools());
    }
    Publisher publisher() { return Publisher(settings()); }

    std::filesystem::path clip(const std::string& name, double seconds, int width, int height, bool withAudio = true) {
        QuarloTest::VideoOptions options;
        options.seconds = seconds;
        options.width = width;
        options.height = height;
        options.withAudio = withAudio;
        const auto file = media / name;
        MediaFixtures::makeVideo(file, options);
        return file;
    }

    std::vector<std::string> keysUnder(const std::string& prefix) {
        return runBlocking([this, prefix]() { return direct->listKeys(prefix); });
    }
    Bytes object(const std::string& key) {
        auto data = runBlocking([this, key]() { return direct->getObject(key); });
        if (!data) ADD_FAILURE() << "no object " << key;
        return data.value_or(Bytes{});
    }
    // The work directories left in the work folder.
    std::vector<std::filesystem::path> workLeft() const {
        std::vector<std::filesystem::path> left;
        if (!std::filesystem::exists(workRoot / "quarlo")) return left;
        for (const auto& entry : std::filesystem::directory_iterator(workRoot / "quarlo")) left.push_back(entry.path());
        return left;
    }

    Log::Capture log;
    MotoServer& moto;
    std::string bucketName;
    FaultProxy proxy;
    std::shared_ptr<Bucket> direct;
    std::shared_ptr<Bucket> viaProxy;
    TempDir media;
    TempDir workRoot;
};

std::string probeStreams(const Tools& tools, const std::string& url) {
    std::vector<std::string> arguments{"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", url};
    const ProcessResult result = runBlocking(runProcess(tools.ffprobe, arguments));
    EXPECT_EQ(result.termination, ProcessTermination{}) << result.standardError;
    return result.standardOutput;
}

} // namespace

TEST_F(PublishOnMoto, PublishesAVideoThatPlaysFromTheBucket) {
    const auto source = clip("Holiday Clip.mp4", 20, 1920, 1080);
    const auto subtitles = media / "holiday.en.srt";
    writeFileAtomically(subtitles, std::string_view("1\n00:00:01,000 --> 00:00:04,000\nHello there.\n\n"
                                                    "2\n00:00:10,500 --> 00:00:15,000\nStill here.\n"));
    // "holiday-clip" holds an object already: the publish goes to "holiday-clip-1".
    runBlocking([this]() -> Async<void> {
        co_await direct->putObject("videos/holiday-clip/video.json", RequestBody::fromText("{}"),
                                   ObjectHeaders::noCacheJSON());
    });

    const Publisher pipeline = publisher();
    const Inspection inspection =
        runBlocking(Publisher::inspect(source, pipeline.settings().tools, pipeline.settings().encoder));
    EXPECT_EQ(inspection.suggestedName, "holiday-clip");
    EXPECT_EQ(inspection.ladder, Ladder::rungsForSource(1920, 1080));
    const std::string folderName =
        runBlocking(Publisher::freeFolderName(inspection.suggestedName, {}, pipeline.settings().destination));
    EXPECT_EQ(folderName, "holiday-clip-1");

    std::optional<PosterProposal> proposed;
    PosterReview review{[&proposed](PosterProposal proposal) -> Async<std::optional<Poster>> {
        proposed = proposal;
        co_return proposal.selection.poster;
    }};
    ProgressLog progress;
    const VideoDetails details("Holiday", "ref-7", "A day out.", VideoVisibility::public_);
    std::vector<SubtitleTrack> tracks{SubtitleTrack{subtitles, "en", SubtitleTrack::Kind::subtitles}};
    auto folder = runBlocking(
        pipeline.prepare(inspection, details, AudioLoudness::web, tracks, review, std::nullopt, progress.handler()));
    const auto journal = std::make_shared<UploadJournal>();
    const Published published = runBlocking(pipeline.upload(folder, folderName, journal, progress.handler()));

    // The review saw the automatic choice from the tallest H.264 rendition.
    ASSERT_TRUE(proposed);
    ASSERT_TRUE(proposed->selection.succeeded());
    EXPECT_EQ(proposed->video.filename(), "v_1080.mp4");
    EXPECT_EQ(proposed->maximumSize, (PixelSize{1920, 1080}));
    EXPECT_DOUBLE_EQ(proposed->duration, inspection.info.durationSeconds);
    EXPECT_EQ(folder->built.poster, proposed->selection.poster);

    // Stages in order, each one's fraction never going back.
    EXPECT_EQ(progress.stages(),
              (std::vector<Stage>{Stage::encoding, Stage::packaging, Stage::reviewingPoster, Stage::uploading}));
    const auto reports = progress.reports();
    for (std::size_t i = 1; i < reports.size(); ++i)
        if (reports[i].stage == reports[i - 1].stage) {
            EXPECT_GE(reports[i].stageFraction, reports[i - 1].stageFraction) << i;
        }
    EXPECT_EQ(reports.back().stageFraction, 1);
    for (const auto& report : reports)
        if (report.stage == Stage::reviewingPoster) {
            EXPECT_LT(report.uploadTotalBytes, folder->byteCount);
        }

    // The bucket holds exactly the built folder, byte for byte.
    const std::string prefix = "videos/holiday-clip-1/";
    std::set<std::string> expected;
    for (const auto& name : folder->built.fileNames()) expected.insert(prefix + name);
    const auto listed = keysUnder(prefix);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
    for (const auto& name : folder->built.fileNames())
        EXPECT_EQ(object(prefix + name), readFile(folder->directory / name)) << name;
    EXPECT_THAT(folder->built.media, ::testing::Contains("s_en.vtt"));
    EXPECT_EQ(folder->built.manifests.front(), "s_en.m3u8");
    EXPECT_THAT(text(object(prefix + "master.m3u8")), HasSubstr("TYPE=SUBTITLES"));

    const VideoMetadata stored = VideoMetadata::fromJSONData(object(prefix + "video.json"));
    EXPECT_EQ(stored, folder->built.metadata);
    EXPECT_EQ(stored.details, details);
    EXPECT_EQ(stored.size, (PixelSize{1920, 1080}));
    EXPECT_EQ(stored.duration, std::round(inspection.info.durationSeconds * 1000) / 1000);
    EXPECT_EQ(stored.audio, VideoAudio::track(AudioLoudness::web));
    ASSERT_TRUE(stored.poster);
    EXPECT_EQ(stored.poster->name, folder->built.poster->name);

    // The claim came first and the master playlist last.
    std::vector<std::string> writes;
    for (const auto& request : proxy.requests())
        if ((request.method == "PUT" || request.method == "POST") && request.target.find(prefix) != std::string::npos)
            writes.push_back(request.target);
    ASSERT_FALSE(writes.empty());
    EXPECT_THAT(writes.front(), HasSubstr(prefix + "video.json"));
    EXPECT_THAT(writes.back(), HasSubstr(prefix + "master.m3u8"));

    EXPECT_EQ(published.folderPrefix, prefix);
    EXPECT_EQ(published.hlsKey, prefix + "master.m3u8");
    EXPECT_EQ(published.fileCount, static_cast<int>(folder->built.fileNames().size()));
    EXPECT_EQ(published.uploadedBytes, folder->byteCount);
    EXPECT_TRUE(published.uploadRate);
    EXPECT_EQ(published.posterSelectionError, nullptr);

    // A player reads it straight from the bucket (through a proxy that signs its requests).
    QuarloTest::SigningProxy web(direct);
    const std::string streams = probeStreams(pipeline.settings().tools, web.url(published.hlsKey));
    EXPECT_THAT(streams, HasSubstr("video"));
    EXPECT_THAT(streams, HasSubstr("audio"));
    EXPECT_NEAR(QuarloTest::MediaFixtures::decodedSeconds(web.url(published.hlsKey)), inspection.info.durationSeconds,
                0.5);

    // Only the publish directory was kept, and it goes with the built folder.
    const auto work = folder->work.url;
    EXPECT_FALSE(std::filesystem::exists(work / "intermediate"));
    EXPECT_TRUE(std::filesystem::exists(work / "publish"));
    folder.reset();
    EXPECT_FALSE(std::filesystem::exists(work));
}

TEST_F(PublishOnMoto, PublishesWithoutAPosterWhenTheReviewSaysSo) {
    const Publisher pipeline = publisher();
    const Inspection inspection = runBlocking(
        Publisher::inspect(clip("plain.mp4", 3, 320, 240), pipeline.settings().tools, pipeline.settings().encoder));
    PosterReview noPoster{[](PosterProposal) -> Async<std::optional<Poster>> { co_return std::nullopt; }};
    ProgressLog progress;
    const VideoDetails details("Plain", std::nullopt, std::nullopt, VideoVisibility::unlisted);
    std::vector<SubtitleTrack> none;
    const Published published = runBlocking(
        pipeline.publish(inspection, "plain", details, AudioLoudness::original, none, noPoster, progress.handler()));

    EXPECT_EQ(published.poster, std::nullopt);
    for (const auto& key : keysUnder("videos/plain/")) EXPECT_THAT(key, ::testing::Not(HasSubstr("poster")));
    const VideoMetadata stored = VideoMetadata::fromJSONData(object("videos/plain/video.json"));
    EXPECT_EQ(stored.poster, std::nullopt);
    EXPECT_EQ(stored.details.visibility, VideoVisibility::unlisted);
    EXPECT_EQ(published.fileCount, static_cast<int>(keysUnder("videos/plain/").size()));
    EXPECT_TRUE(workLeft().empty()); // the one-call publish removes its work directory
}

TEST_F(PublishOnMoto, DeletesWhatAFailedUploadWrote) {
    const Publisher pipeline = publisher();
    const Inspection inspection = runBlocking(
        Publisher::inspect(clip("failing.mp4", 3, 320, 240), pipeline.settings().tools, pipeline.settings().encoder));
    // The claim and two more files get through, then every write fails.
    proxy.failAfter(3, [](const std::string& method, const std::string&) { return method == "PUT"; });
    const auto error =
        thrownQuarloError([&] { runBlocking(pipeline.publish(inspection, "failing", PublishProgressHandler())); });
    ASSERT_TRUE(error && error->as<QuarloError::Status>());
    EXPECT_EQ(error->as<QuarloError::Status>()->code, 503);
    std::size_t stored = 0;
    for (const auto& request : proxy.requests()) stored += request.method == "PUT" && request.forwarded;
    EXPECT_EQ(stored, 3u);
    EXPECT_TRUE(keysUnder("videos/failing/").empty());
    EXPECT_TRUE(workLeft().empty());
}

TEST_F(PublishOnMoto, UploadsAgainIntoTheFolderAnIncompleteCleanupLeft) {
    const Publisher pipeline = publisher();
    const Inspection inspection = runBlocking(
        Publisher::inspect(clip("again.mp4", 3, 320, 240), pipeline.settings().tools, pipeline.settings().encoder));
    auto folder = runBlocking(
        pipeline.prepare(inspection, VideoDetails("Again", std::nullopt, std::nullopt, VideoVisibility::public_),
                         AudioLoudness::original, {}, std::nullopt, std::nullopt, {}));
    // Every write after the first three, the clean-up's deletes too; the clean-up reads that
    // the folder is still this upload's.
    proxy.failAfter(3,
                    [](const std::string& method, const std::string&) { return method != "GET" && method != "HEAD"; });
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(runBlocking(pipeline.upload(folder, "again", std::make_shared<UploadJournal>(), {})), QuarloError);
    const std::string standardError = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(standardError, ::testing::StartsWith("quarlo: cleanup delete failed: "));
    EXPECT_FALSE(keysUnder("videos/again/").empty());
    ASSERT_TRUE(folder->leftovers());

    proxy.heal();
    const std::string name = runBlocking(pipeline.reuploadFolderName(folder, "again"));
    EXPECT_EQ(name, "again"); // taken, but it is the folder this built folder left behind
    runBlocking(pipeline.upload(folder, name, std::make_shared<UploadJournal>(), {}));
    EXPECT_EQ(folder->leftovers(), std::nullopt);
    std::set<std::string> expected;
    for (const auto& file : folder->built.fileNames()) expected.insert("videos/again/" + file);
    const auto listed = keysUnder("videos/again/");
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
}

TEST_F(PublishOnMoto, TwoPublishesThatChoseOneNameKeepBothVideos) {
    const Publisher pipeline = publisher();
    struct Entrant {
        std::string title;
        std::shared_ptr<BuiltFolder> folder;
        std::string chosen;
        std::promise<Outcome<Published>> ended;
    };
    std::vector<Entrant> entrants(2);
    entrants[0].title = "First";
    entrants[1].title = "Second";
    for (std::size_t i = 0; i < entrants.size(); ++i) {
        const auto source = clip("race-" + std::to_string(i) + ".mp4", 2, 320 + 64 * static_cast<int>(i), 240);
        const Inspection inspection =
            runBlocking(Publisher::inspect(source, pipeline.settings().tools, pipeline.settings().encoder));
        // Both look for a free name before either uploads, as two computers do.
        entrants[i].chosen = runBlocking(Publisher::freeFolderName("race", {}, pipeline.settings().destination));
        entrants[i].folder = runBlocking(pipeline.prepare(
            inspection, VideoDetails(entrants[i].title, std::nullopt, std::nullopt, VideoVisibility::public_),
            AudioLoudness::original, {}, std::nullopt, std::nullopt, {}));
    }
    ASSERT_EQ(entrants[0].chosen, "race");
    ASSERT_EQ(entrants[1].chosen, "race");

    std::vector<TaskHandle> tasks;
    for (auto& entrant : entrants)
        tasks.push_back(
            spawn<Published>(pipeline.upload(entrant.folder, entrant.chosen, std::make_shared<UploadJournal>(), {}),
                             [&entrant](Outcome<Published> outcome) { entrant.ended.set_value(std::move(outcome)); }));
    std::set<std::string> prefixes;
    for (auto& entrant : entrants) {
        auto future = entrant.ended.get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        Outcome<Published> outcome = future.get();
        ASSERT_TRUE(outcome.succeeded()) << entrant.title;
        const Published published = outcome.get();
        EXPECT_EQ(published.folderPrefix, "videos/" + published.folderName + "/");
        prefixes.insert(published.folderPrefix);

        // Each folder holds exactly its own build, byte for byte, and its own record.
        std::set<std::string> expected;
        for (const auto& name : entrant.folder->built.fileNames()) expected.insert(published.folderPrefix + name);
        const auto listed = keysUnder(published.folderPrefix);
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected) << entrant.title;
        for (const auto& name : entrant.folder->built.fileNames()) {
            if (name.ends_with(".mp4")) continue;
            EXPECT_EQ(object(published.folderPrefix + name), readFile(entrant.folder->directory / name)) << name;
        }
        EXPECT_THAT(text(object(published.folderPrefix + "video.json")), HasSubstr("\"" + entrant.title + "\""));
    }
    EXPECT_EQ(prefixes, (std::set<std::string>{"videos/race/", "videos/race-1/"}));
}

// "Episode 12" published three times: the first takes "episode-12"; the other two both find
// "episode-12-1" free and upload at once, and the one whose claim is refused counts on from the
// wanted name to "episode-12-2", not to "episode-12-1-1" nor to the next episode's "episode-13".
TEST_F(PublishOnMoto, ANameEndingInANumberIsTakenAsItselfThenNumbered) {
    const Publisher pipeline = publisher();
    const std::string wanted = Naming::folderNameForTitle("Episode 12");
    const auto build = [&](int i) {
        const auto source = clip("episode-" + std::to_string(i) + ".mp4", 1, 320, 240, /*withAudio=*/false);
        const Inspection inspection =
            runBlocking(Publisher::inspect(source, pipeline.settings().tools, pipeline.settings().encoder));
        return runBlocking(pipeline.prepare(
            inspection, VideoDetails("Episode 12", std::nullopt, std::nullopt, VideoVisibility::public_),
            AudioLoudness::original, {}, std::nullopt, std::nullopt, {}));
    };
    const auto freeName = [&] {
        return runBlocking(Publisher::freeFolderName(wanted, {}, pipeline.settings().destination));
    };
    ASSERT_EQ(freeName(), "episode-12");
    const auto first = build(0);
    EXPECT_EQ(runBlocking(pipeline.upload(first, "episode-12", std::make_shared<UploadJournal>(), {})).folderName,
              "episode-12");

    const std::shared_ptr<BuiltFolder> folders[] = {build(1), build(2)};
    const std::string chosen = freeName();
    ASSERT_EQ(chosen, "episode-12-1");
    std::promise<Outcome<Published>> ended[2];
    std::vector<TaskHandle> tasks;
    for (int i = 0; i < 2; ++i)
        tasks.push_back(
            spawn<Published>(pipeline.upload(folders[i], chosen, std::make_shared<UploadJournal>(), {}, {}, {}, wanted),
                             [&ended, i](Outcome<Published> outcome) { ended[i].set_value(std::move(outcome)); }));
    std::set<std::string> names;
    for (auto& end : ended) {
        auto future = end.get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        Outcome<Published> outcome = future.get();
        ASSERT_TRUE(outcome.succeeded());
        names.insert(outcome.get().folderName);
    }
    EXPECT_EQ(names, (std::set<std::string>{"episode-12-1", "episode-12-2"}));
    EXPECT_TRUE(keysUnder("videos/episode-13/").empty());
}

// A publish whose name another publish took, failing after the clash: the other video stays whole.
TEST_F(PublishOnMoto, AFailureAfterANameClashLeavesTheOtherFolderWhole) {
    struct Case {
        const char* name;
        std::string method; // of the requests naming "race-1" that fail
        int status;
    };
    const Case cases[] = {
        {"the next claim refused", "PUT", 403},
        {"the next claim unavailable until the retries ran out", "PUT", 503},
        {"the free-name listing refused", "GET", 403},
    };
    const Publisher pipeline = publisher();
    const auto build = [&](const std::string& title, int width) {
        const auto source = clip(title + ".mp4", 2, width, 240);
        const Inspection inspection =
            runBlocking(Publisher::inspect(source, pipeline.settings().tools, pipeline.settings().encoder));
        return runBlocking(pipeline.prepare(inspection,
                                            VideoDetails(title, std::nullopt, std::nullopt, VideoVisibility::public_),
                                            AudioLoudness::original, {}, std::nullopt, std::nullopt, {}));
    };
    const auto first = build("First", 320);
    runBlocking(pipeline.upload(first, "race", std::make_shared<UploadJournal>(), {}));
    const auto published = keysUnder("videos/race/");
    ASSERT_EQ(published.size(), first->built.fileNames().size());
    std::map<std::string, Bytes> before;
    for (const auto& key : published) before[key] = object(key);

    for (const auto& [name, method, status] : cases) {
        const auto second = build("Second", 384);
        proxy.failAfter(
            0,
            [method](const std::string& m, const std::string& target) {
                return m == method && target.find("race-1") != std::string::npos;
            },
            status);
        const auto error = thrownQuarloError(
            [&] { runBlocking(pipeline.upload(second, "race", std::make_shared<UploadJournal>(), {})); });
        proxy.heal();
        ASSERT_TRUE(error && error->as<QuarloError::Status>()) << name;
        EXPECT_EQ(error->as<QuarloError::Status>()->code, status) << name;
        std::map<std::string, Bytes> after;
        for (const auto& key : keysUnder("videos/race/")) after[key] = object(key);
        EXPECT_EQ(after, before) << name;
        EXPECT_TRUE(keysUnder("videos/race-1/").empty()) << name;
        // Nothing was ever deleted: this upload claimed no folder.
        for (const auto& request : proxy.requests())
            EXPECT_FALSE(request.method == "DELETE" || request.target.find("?delete") != std::string::npos)
                << name << ": " << request.method << " " << request.target;
        EXPECT_EQ(second->leftovers(), std::nullopt) << name;
        second->removeWork();
    }
}

TEST_F(PublishOnMoto, CancelledUploadDeletesWhatItWroteBeforeItEnds) {
    PublisherSettings limited = settings();
    limited.limiter = std::make_shared<RateLimiter>(100'000); // bytes per second: a few seconds of upload
    const Publisher pipeline(std::move(limited));
    const Inspection inspection = runBlocking(
        Publisher::inspect(clip("cancelled.mp4", 4, 640, 360), pipeline.settings().tools, pipeline.settings().encoder));
    ProgressLog progress;
    std::promise<void> uploading;
    std::once_flag once;
    progress.onReport([&](const PublishProgress& report) {
        if (report.stage == Stage::uploading && report.uploadedBytes > 0)
            std::call_once(once, [&] { uploading.set_value(); });
    });
    auto ended = std::make_shared<std::promise<Outcome<Published>>>();
    TaskHandle task = spawn<Published>(pipeline.publish(inspection, "cancelled", progress.handler()),
                                       [ended](Outcome<Published> outcome) { ended->set_value(std::move(outcome)); });
    ASSERT_EQ(uploading.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto cancelledAt = std::chrono::steady_clock::now();
    task.cancel();
    auto outcome = ended->get_future();
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, std::chrono::seconds(5));
    EXPECT_TRUE(outcome.get().cancelled());
    EXPECT_TRUE(keysUnder("videos/cancelled/").empty());
    EXPECT_TRUE(workLeft().empty());
    bool deleted = false;
    for (const auto& request : proxy.requests())
        deleted |= request.method == "POST" && request.target.find("delete") != std::string::npos;
    EXPECT_TRUE(deleted);
}

TEST_F(PublishOnMoto, CancelledBuildLeavesNoWorkDirectory) {
    const Publisher pipeline = publisher();
    const Inspection inspection = runBlocking(
        Publisher::inspect(clip("stopped.mp4", 6, 640, 360), pipeline.settings().tools, pipeline.settings().encoder));
    ProgressLog progress;
    std::promise<void> encoding;
    std::once_flag once;
    progress.onReport([&](const PublishProgress& report) {
        if (report.stage == Stage::encoding) std::call_once(once, [&] { encoding.set_value(); });
    });
    auto ended = std::make_shared<std::promise<Outcome<std::shared_ptr<BuiltFolder>>>>();
    TaskHandle task = spawn<std::shared_ptr<BuiltFolder>>(
        pipeline.prepare(inspection, VideoDetails("Stopped", std::nullopt, std::nullopt, VideoVisibility::public_),
                         AudioLoudness::web, {}, std::nullopt, std::nullopt, progress.handler()),
        [ended](Outcome<std::shared_ptr<BuiltFolder>> outcome) { ended->set_value(std::move(outcome)); });
    ASSERT_EQ(encoding.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    task.cancel();
    auto outcome = ended->get_future();
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(outcome.get().cancelled());
    EXPECT_TRUE(workLeft().empty());
    EXPECT_TRUE(proxy.requests().empty());
}

class BuildOfAShortClip : public PublishOnMoto {
protected:
    Built build(const Publisher& pipeline, const std::filesystem::path& source, std::optional<PosterReview> review,
                ProgressLog& progress) {
        const Inspection inspection =
            runBlocking(Publisher::inspect(source, pipeline.settings().tools, pipeline.settings().encoder));
        const auto work = media / ("work-" + std::to_string(builds++));
        return runBlocking(pipeline.build(inspection,
                                          VideoDetails("Short", std::nullopt, std::nullopt, VideoVisibility::public_),
                                          AudioLoudness::broadcast, {}, work / "intermediate", work / "publish",
                                          std::move(review), std::nullopt, progress.handler()));
    }
    int builds = 0;
};

TEST_F(BuildOfAShortClip, GoesOnWhenTheAutomaticPosterChoiceFails) {
    PublisherSettings failing = settings();
    failing.posterScorer = std::make_shared<FailingScorer>();
    const Publisher pipeline(std::move(failing));
    const auto source = clip("short.mp4", 2, 320, 240, false);

    ProgressLog unattended;
    const Built without = build(pipeline, source, std::nullopt, unattended);
    EXPECT_EQ(without.poster, std::nullopt);
    EXPECT_NE(without.posterSelectionError, nullptr);
    EXPECT_EQ(without.metadata.poster, std::nullopt);
    EXPECT_EQ(without.metadata.audio, VideoAudio::noTrack());
    // Encoding reports (none when it takes under 0.25 s), then packaging at 0 and at 1, nothing more.
    const auto reports = unattended.reports();
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(unattended.stages().back(), Stage::packaging);
    EXPECT_EQ(reports[reports.size() - 2],
              (PublishProgress{
                  .stage = Stage::packaging, .stageFraction = 0, .uploadTotalBytes = reports.back().uploadTotalBytes}));
    EXPECT_EQ(reports.back().stage, Stage::packaging);
    EXPECT_EQ(reports.back().stageFraction, 1);
    for (const auto& report : reports)
        if (report.stage == Stage::encoding) {
            EXPECT_GE(report.stageFraction, 0.1); // no audio: its share is done
        }

    // A review that picks a picture file instead: it is written, and the failed choice still reported.
    const auto picture = media / "picture.jpg";
    MediaFixtures::makeStill(picture, 800, 600);
    bool sawFailure = false;
    PosterReview fromPicture{[&](PosterProposal proposal) -> Async<std::optional<Poster>> {
        sawFailure = !proposal.selection.succeeded();
        Poster poster = co_await Poster::fromImageFile(picture, proposal.maximumSize);
        co_return poster;
    }};
    ProgressLog reviewed;
    const Built with = build(pipeline, source, fromPicture, reviewed);
    EXPECT_TRUE(sawFailure);
    ASSERT_TRUE(with.poster);
    EXPECT_NE(with.posterSelectionError, nullptr);
    EXPECT_EQ(with.metadata.poster, PosterFile(*with.poster));
    EXPECT_EQ(readFile(media / "work-1" / "publish" / with.poster->name), with.poster->jpeg);
    EXPECT_EQ(readFile(media / "work-1" / "publish" / "poster.jpg"), with.poster->jpeg);
    EXPECT_LE(with.poster->width, 640); // the 360 rung's poster is at most 640 x 360
    EXPECT_LE(with.poster->height, 360);
}

// A 1440 × 1080 source whose pixels are shown 4/3 as wide as they are high is a 16:9 picture,
// and every rendition, the poster and the record keep that shape in square pixels.
TEST_F(BuildOfAShortClip, AnAnamorphicSourceIsPublishedAtTheShapeItIsShown) {
    const auto source = media / "anamorphic.mp4";
    MediaFixtures::runFFmpeg({"-f", "lavfi", "-i", "testsrc2=s=1440x1080:r=25:d=2", "-vf", "setsar=4/3", "-c:v",
                              "libx264", "-preset", "ultrafast", source.string()});
    const Publisher pipeline = publisher();
    const Inspection inspection =
        runBlocking(Publisher::inspect(source, pipeline.settings().tools, pipeline.settings().encoder));
    EXPECT_EQ(std::pair(inspection.info.width, inspection.info.height), (std::pair{1920, 1080}));
    EXPECT_EQ(inspection.ladder, Ladder::rungsForSource(1920, 1080));

    ProgressLog progress;
    const Built built = build(pipeline, source, std::nullopt, progress);
    const auto publish = media / "work-0" / "publish";
    EXPECT_EQ(built.metadata.size, (PixelSize{1920, 1080}));
    ASSERT_TRUE(built.poster);
    EXPECT_EQ(std::pair(built.poster->width, built.poster->height), (std::pair{1920, 1080}));

    // Each rendition's picture in both manifests, in square pixels.
    std::set<std::string> resolutions;
    const std::string master = readTextFile(publish / "master.m3u8");
    const std::regex resolution("RESOLUTION=([0-9]+x[0-9]+)");
    for (auto it = std::sregex_iterator(master.begin(), master.end(), resolution); it != std::sregex_iterator(); ++it)
        resolutions.insert((*it)[1]);
    EXPECT_EQ(resolutions, (std::set<std::string>{"1920x1080", "1280x720", "854x480", "640x360"})) << master;
    const std::string mpd = readTextFile(publish / "manifest.mpd");
    const std::regex videoSet(R"re(<AdaptationSet [^>]*contentType="video"[^>]*>)re");
    int sets = 0;
    for (auto it = std::sregex_iterator(mpd.begin(), mpd.end(), videoSet); it != std::sregex_iterator(); ++it, ++sets) {
        EXPECT_THAT(it->str(), HasSubstr("par=\"16:9\"")) << it->str();
    }
    EXPECT_GT(sets, 0) << mpd;
    const std::regex sampleRatio(R"re(sar="([^"]*)")re");
    int ratios = 0;
    for (auto it = std::sregex_iterator(mpd.begin(), mpd.end(), sampleRatio); it != std::sregex_iterator();
         ++it, ++ratios)
        EXPECT_EQ((*it)[1], "1:1");
    EXPECT_GT(ratios, 0) << mpd;
}

TEST_F(BuildOfAShortClip, RefusesALadderWithoutAnH264Rendition) {
    const Publisher pipeline = publisher();
    Inspection inspection = runBlocking(Publisher::inspect(clip("hevc.mp4", 1, 320, 240, false),
                                                           pipeline.settings().tools, pipeline.settings().encoder));
    inspection.ladder = {Rung{"360hevc", 360, VideoCodec::hevc, 1070, 2140}};
    const auto error = thrownQuarloError([&] {
        runBlocking(pipeline.prepare(inspection,
                                     VideoDetails("H", std::nullopt, std::nullopt, VideoVisibility::public_),
                                     AudioLoudness::web, {}, std::nullopt, std::nullopt, {}));
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "the ladder has no H.264 rendition for the poster");
    EXPECT_TRUE(error->as<QuarloError::Source>());
    EXPECT_TRUE(workLeft().empty());
}

TEST_F(BuildOfAShortClip, AsksFFmpegForItsFilters) {
    const Publisher pipeline = publisher();
    EXPECT_TRUE(runBlocking(pipeline.ffmpegHasFilter("scale")));
    EXPECT_FALSE(runBlocking(pipeline.ffmpegHasFilter("no-such-filter")));
}

TEST(SigningProxy, StreamsAnObjectLargerThanTheAnswerCapWholeAndByRange) {
    const auto bucket = QuarloTest::bucketOnMoto(MotoServer::shared().newBucket());
    // A chunk file past the 64 MiB that one buffered answer may hold.
    std::string data(UrlRequest::defaultMaxResponseBytes + 1000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131) >> 9);
    runBlocking([&]() -> Async<void> {
        co_await bucket->putObject("videos/clip/c_0.mp4", RequestBody(Bytes(data.begin(), data.end())),
                                   ObjectHeaders::forMediaFile("c_0.mp4"));
    });
    QuarloTest::SigningProxy web(bucket);
    const std::string url = web.url("videos/clip/c_0.mp4");
    const std::string authority = url.substr(std::string("http://").size(), url.find('/', 7) - 7);
    httplib::Client client("127.0.0.1", std::stoi(authority.substr(authority.find(':') + 1)));
    const auto whole = client.Get("/videos/clip/c_0.mp4");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200) << whole->body.substr(0, 300);
    EXPECT_EQ(whole->body.size(), data.size());
    EXPECT_TRUE(whole->body == data);
    const std::size_t from = data.size() - 5000;
    const auto tail = client.Get("/videos/clip/c_0.mp4", {{"Range", "bytes=" + std::to_string(from) + "-"}});
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->status, 206);
    EXPECT_TRUE(tail->body == data.substr(from));
    EXPECT_EQ(client.Get("/videos/clip/missing.mp4")->status, 404);
}
