// The Vimeo import end to end: a three-video account on the Vimeo stand-in (files made with
// ffmpeg at test time) planned against moto's S3 server and imported through the batch engine
// with the real ffmpeg and packager; re-imports, a failed item, a cancelled run that resumes,
// and the planning's reads of the site's folders and settings.
#include "batch/batch_run.h"
#include "batch/batch_run_lease.h"
#include "core/batch/batch_live_support.h"
#include "foundation/bucket.h"
#include "foundation/error_description.h"
#include "foundation/folder_claim_mark.h"
#include "foundation/quarlo_error.h"
#include "media/jpeg_codec.h"
#include "platform/files.h"
#include "publishing/publisher.h"
#include "site/site_settings.h"
#include "support/fault_proxy.h"
#include "support/media_fixtures.h"
#include "support/media_host.h"
#include "support/moto_server.h"
#include "support/temp_dir.h"
#include "support/thrown_error.h"
#include "support/vimeo_stand_in.h"
#include "vimeo/vimeo_sync.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>

using namespace QuarloCore;
using namespace QuarloTest;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

namespace {

const char* const pageBase = "https://watch.example.test/v";

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

BulkPublishedLocation location(const std::string& folder) {
    return {folder, boost::urls::url(std::string(pageBase) + "/" + folder.substr(folder.rfind('/') + 1))};
}

class VimeoSyncLive : public ::testing::Test {
protected:
    VimeoSyncLive() : bucketName(MotoServer::shared().newBucket()), bucket(bucketOnMoto(bucketName)) {
        publisher = BatchLiveSupport::videosPublisher(bucket, work / "work");
        BatchLiveSupport::makeClip(work / "sea.mp4");
        BatchLiveSupport::makeClip(work / "hill.mp4");
        BatchLiveSupport::makeClip(work / "night.mp4");
        MediaFixtures::makeStill(work / "sea.jpg", 320, 180);

        VimeoStandInVideo sea = clip("1001", "Sea Trip", "2024-03", "sea.mp4");
        sea.description = "Filmed near https://sea.example/beach.";
        sea.thumbnail = work / "sea.jpg";
        sea.textTracks = {{"en"}, {"de", "captions"}};
        standIn.addVideo(sea);
        VimeoStandInVideo hill = clip("1002", "Hill Walk", "2024-04", "hill.mp4");
        hill.privacy = "unlisted";
        standIn.addVideo(hill);
        VimeoStandInVideo night = clip("1003", "Night Sky", "2024-05", "night.mp4");
        night.textTracks = {{"fr", "subtitles", true, "WEBVTT\n\nno cues here\n"}};
        standIn.addVideo(night);
    }

    // A video of the account whose downloads serve the clip made in the work folder.
    VimeoStandInVideo clip(std::string id, std::string title, std::string month, const std::string& file) const {
        VimeoStandInVideo video;
        video.id = std::move(id);
        video.title = std::move(title);
        video.created = month + "-01T10:00:00+00:00";
        video.source = work / file;
        return video;
    }

    VimeoSync sync(std::shared_ptr<const Publisher> through = nullptr) const {
        VimeoAPI api(vimeoTestToken, UrlSession::make({16}), boost::urls::url(standIn.baseURL()));
        return VimeoSync{std::move(api), through ? through : publisher, boost::urls::url(pageBase), "Laptop",
                         downloader};
    }

    VimeoSyncPlan readPlan(const VimeoSync& from) {
        return runBlocking(
            [&]() -> Async<VimeoSyncPlan> { co_return co_await from.readPlan([](VimeoReadProgress) {}); });
    }
    VimeoSyncPlan readPlan() { return readPlan(sync()); }
    // The description of the error that ends a plan read.
    std::string planningFailure() {
        try {
            readPlan();
        } catch (...) {
            return errorDescription(std::current_exception());
        }
        return "(no failure)";
    }

    VimeoSyncResult run(const VimeoSyncPlan& plan, std::unordered_set<std::string> selection,
                        ReimportMode mode = ReimportMode::skip,
                        std::function<void(const VimeoSyncProgress&)> onProgress = {}) {
        const VimeoSync importer = sync();
        return runBlocking([&]() -> Async<VimeoSyncResult> {
            co_return co_await importer.run(plan, selection, {}, false, mode, onProgress);
        });
    }

    std::vector<std::string> keys(const std::string& prefix = "") {
        return runBlocking([&]() -> Async<std::vector<std::string>> { co_return co_await bucket->listKeys(prefix); });
    }
    std::optional<Bytes> object(const std::string& key) {
        return runBlocking([&]() -> Async<std::optional<Bytes>> { co_return co_await bucket->getObject(key); });
    }
    // Whether the batch-run record says its run released the site.
    bool released() {
        const auto data = object(BatchRunRecord::key());
        return data && BatchRunRecord::decode(*data).released;
    }
    void put(const std::string& key, const std::string& body) {
        runBlocking([&]() -> Async<void> {
            co_await bucket->putObject(key, RequestBody(Bytes(body.begin(), body.end())), ObjectHeaders::noCacheJSON());
        });
    }
    // The folder names under "videos/".
    std::set<std::string> folders() {
        std::set<std::string> names;
        for (const auto& key : keys("videos/")) names.insert(key.substr(7, key.find('/', 7) - 7));
        return names;
    }
    bool workRootIsEmpty() const { return !fs::exists(work / "work") || fs::is_empty(work / "work"); }

    TempDir work;
    std::string bucketName;
    std::shared_ptr<Bucket> bucket;
    std::shared_ptr<Publisher> publisher;
    VimeoStandIn standIn;
    std::shared_ptr<FileDownloader> downloader = std::make_shared<FileDownloader>(standIn.sessionOptions());
};

TEST_F(VimeoSyncLive, ImportsAnAccountAndReimportsOnlyWhatThePlanSays) {
    const Timestamp before = std::chrono::system_clock::now();
    std::mutex mutex;
    std::vector<VimeoReadProgress> reads;
    const VimeoSync planner = sync();
    const VimeoSyncPlan plan = runBlocking([&]() -> Async<VimeoSyncPlan> {
        co_return co_await planner.readPlan([&](VimeoReadProgress progress) {
            std::lock_guard lock(mutex);
            reads.push_back(progress);
        });
    });
    ASSERT_EQ(plan.entries.size(), 3u);
    EXPECT_EQ(plan.count(VimeoSyncPlan::Decision::available(VideoVisibility::public_)), 3u);
    EXPECT_EQ(plan.entries[1].decision, VimeoSyncPlan::Decision::available(VideoVisibility::unlisted));
    EXPECT_EQ(plan.account.id, "4711");
    EXPECT_EQ(plan.siteAudioLoudness, AudioLoudness::broadcast); // the bucket has no settings file
    EXPECT_GE(plan.readAt, before);
    EXPECT_LE(plan.readAt, std::chrono::system_clock::now());
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.back().read, 3);

    std::vector<BatchPhase> phases;
    std::optional<double> lastFraction;
    std::optional<VimeoSyncProgress> last;
    const VimeoSyncResult result =
        run(plan, {"1001", "1002", "1003"}, ReimportMode::skip, [&](const VimeoSyncProgress& progress) {
            std::lock_guard lock(mutex);
            for (const auto& active : progress.activeItems) {
                if (phases.empty() || phases.back() != active.phase) phases.push_back(active.phase);
                if (active.downloadFraction) lastFraction = active.downloadFraction;
            }
            last = progress;
        });

    EXPECT_EQ(result.counts, (BulkRowCounts{0, 3, 0, 0, 0, 0}));
    ASSERT_EQ(result.items.size(), 3u);
    EXPECT_EQ(result.items[1].visibility(), VideoVisibility::unlisted);
    EXPECT_EQ(result.results.at(0), BulkRowOutcome::published(location("videos/sea-trip")));
    EXPECT_EQ(result.results.at(2), BulkRowOutcome::published(location("videos/night-sky")));
    const auto* hill = std::get_if<BulkRowOutcome::Published>(&result.results.at(1).value);
    ASSERT_TRUE(hill);
    EXPECT_THAT(hill->location.folder, StartsWith("videos/hill-walk-")); // unlisted: a random part
    // The track without cues is a problem of its video; the video is published all the same.
    EXPECT_EQ(result.subtitleProblems,
              (VimeoSubtitleProblemTexts{{"1003", "Quarlo could not import the \u201CFran\u00E7ais\u201D subtitles: "
                                                  "\u201Csubtitle-0\u201D has no subtitles in it."}}));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->items, result.items);
    EXPECT_EQ(last->subtitleProblems, result.subtitleProblems);
    EXPECT_NE(std::find(phases.begin(), phases.end(), BatchPhase::downloading), phases.end());
    EXPECT_NE(std::find(phases.begin(), phases.end(), BatchPhase::uploading), phases.end());
    EXPECT_EQ(lastFraction, 1.0);

    // The details come from Vimeo: reference, title, linked description, visibility, the date.
    const std::string sea = text(*object("videos/sea-trip/video.json"));
    EXPECT_THAT(sea, HasSubstr("\"vimeo:1001\""));
    EXPECT_THAT(sea, HasSubstr("\"Sea Trip\""));
    EXPECT_THAT(sea, HasSubstr("[https://sea.example/beach](https://sea.example/beach)"));
    EXPECT_THAT(sea, HasSubstr("2024-03-01T10:00:00Z"));
    EXPECT_THAT(text(*object(hill->location.folder + "/video.json")), HasSubstr("\"unlisted\""));
    // The thumbnail (320 × 180) is the poster, not a frame of the 160 × 90 video.
    const auto poster = object("videos/sea-trip/poster.jpg");
    ASSERT_TRUE(poster);
    const auto header = JPEGCodec::header(*poster);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, 320);
    // Both text tracks became subtitles.
    std::size_t subtitles = 0;
    for (const auto& key : keys("videos/sea-trip/")) subtitles += key.ends_with(".vtt");
    EXPECT_GE(subtitles, 2u);
    EXPECT_TRUE(released()); // the run gave the site back
    EXPECT_TRUE(workRootIsEmpty());

    // Planned again, all three are imported; with re-import off nothing is done again.
    const VimeoSyncPlan again = readPlan();
    EXPECT_EQ(again.count(VimeoSyncPlan::Decision::imported({})), 3u);
    EXPECT_EQ(again.entries[0].decision, VimeoSyncPlan::Decision::imported("videos/sea-trip"));
    const VimeoSyncResult skipped = run(again, {"1001", "1002", "1003"});
    EXPECT_TRUE(skipped.items.empty());
    EXPECT_EQ(skipped.counts, (BulkRowCounts{3, 0, 0, 0, 0, 0}));

    // Re-importing one of the three replaces its media in place; the other two count as done.
    const std::string manifest = text(*object("videos/sea-trip/master.m3u8"));
    const VimeoSyncResult replaced = run(again, {"1001"}, ReimportMode::videoAndAudio);
    ASSERT_EQ(replaced.items.size(), 1u);
    EXPECT_TRUE(replaced.items[0].isReimport());
    EXPECT_EQ(replaced.counts, (BulkRowCounts{2, 0, 1, 0, 0, 0}));
    EXPECT_EQ(replaced.results.at(0), BulkRowOutcome::replaced(location("videos/sea-trip"), std::nullopt));
    EXPECT_NE(text(*object("videos/sea-trip/master.m3u8")), manifest);
    EXPECT_EQ(folders().size(), 3u);
    EXPECT_TRUE(workRootIsEmpty());
    EXPECT_TRUE(standIn.problems().empty());
}

TEST_F(VimeoSyncLive, AFailedItemEndsAloneAndACancelledRunResumesWithTheRest) {
    const VimeoSyncPlan plan = readPlan();
    standIn.answerNext("/progressive_redirect/download/1002/.*", 100, {404, {}, "gone"});
    const VimeoSync importer = sync();
    std::promise<TaskHandle> handle;
    std::shared_future<TaskHandle> started = handle.get_future().share();
    std::atomic<bool> cancelled{false};
    std::promise<Outcome<VimeoSyncResult>> ended;
    handle.set_value(spawnTask(
        [&importer, &plan, started, &cancelled]() -> Async<VimeoSyncResult> {
            co_return co_await importer.run(plan, {"1001", "1002", "1003"}, {}, false, ReimportMode::skip,
                                            [started, &cancelled](const VimeoSyncProgress& progress) {
                                                if (progress.results.size() >= 2 && !cancelled.exchange(true))
                                                    started.get().cancel();
                                            });
        },
        [&ended](Outcome<VimeoSyncResult> outcome) { ended.set_value(std::move(outcome)); }));
    const Outcome<VimeoSyncResult> outcome = ended.get_future().get();
    ASSERT_TRUE(outcome.cancelled()) << "the run ended without the cancellation";
    EXPECT_TRUE(released()); // the run gave the site back
    EXPECT_TRUE(workRootIsEmpty());

    // The first video was published before the cancellation; the next plan knows it.
    const VimeoSyncPlan resumed = readPlan();
    EXPECT_EQ(resumed.entries[0].decision, VimeoSyncPlan::Decision::imported("videos/sea-trip"));
    EXPECT_TRUE(resumed.entries[1].isAvailable());
    EXPECT_TRUE(resumed.entries[2].isAvailable());

    const VimeoSyncResult rest = run(resumed, {"1001", "1002", "1003"});
    EXPECT_EQ(rest.counts, (BulkRowCounts{1, 1, 0, 0, 1, 0}));
    ASSERT_EQ(rest.items.size(), 2u);
    EXPECT_EQ(rest.items[0].video().id, "1002");
    const auto* failed = std::get_if<BulkRowOutcome::Failed>(&rest.results.at(0).value);
    ASSERT_TRUE(failed);
    EXPECT_THAT(failed->message, StartsWith("The download of the video from Vimeo failed: "));
    EXPECT_EQ(rest.results.at(1), BulkRowOutcome::published(location("videos/night-sky")));
    EXPECT_EQ(folders(), (std::set<std::string>{"night-sky", "sea-trip"}));
    EXPECT_TRUE(workRootIsEmpty());
}

TEST_F(VimeoSyncLive, APlanReadsTheSiteFoldersAndSettingsAndRefusesUnreadableFolders) {
    // A folder without video.json is ignored; a stored list plans without Vimeo.
    put("videos/loose/poster.jpg", "x");
    const VimeoSyncPlan first = readPlan();
    const VimeoVideoList stored = first.videoList();
    const std::size_t vimeoRequests = standIn.requests().size();
    const VimeoSync planner = sync();
    const VimeoSyncPlan fromList =
        runBlocking([&]() -> Async<VimeoSyncPlan> { co_return co_await planner.plan(stored); });
    EXPECT_EQ(fromList, first);
    EXPECT_EQ(fromList.readAt, stored.readAt);
    EXPECT_EQ(standIn.requests().size(), vimeoRequests);

    // Settings read through a proxy that fails twice with 503: the plan follows the third read.
    SiteSettings settings = testSiteSettings("videos");
    settings.audioLoudness = AudioLoudness::web;
    runBlocking(settings.write(bucket));
    FaultProxy proxy("127.0.0.1", MotoServer::shared().port());
    auto failures = std::make_shared<std::atomic<int>>(0);
    proxy.failAfter(0, [failures](const std::string& method, const std::string& target) {
        return method == "GET" && target.find("_quarlo/site.json") != std::string::npos && failures->fetch_add(1) < 2;
    });
    const auto proxied = std::make_shared<Bucket>(
        BucketLocation{"account", bucketName},
        S3Credentials{MotoServer::shared().accessKeyID(), MotoServer::shared().secretAccessKey()}, 32,
        UrlSessionOptions{},
        StorageEndpoint{MotoServer::shared().scheme(), MotoServer::shared().host(),
                        static_cast<std::uint16_t>(proxy.port()), false});
    const VimeoSyncPlan withSettings = readPlan(sync(BatchLiveSupport::videosPublisher(proxied, work / "work")));
    EXPECT_EQ(withSettings.siteAudioLoudness, AudioLoudness::web);
    int settingsReads = 0;
    for (const auto& request : proxy.requests())
        settingsReads += request.target.find("_quarlo/site.json") != std::string::npos;
    EXPECT_EQ(settingsReads, 3);

    // The failure reported is the first of the site's folders, the account and the list.
    const StandInResponse refused{401, {}, "{\"error\":\"Unauthorized.\"}"};
    standIn.answerNext("/me", 1, refused);
    standIn.answerNext("/me/videos", 1, refused);
    EXPECT_THAT(planningFailure(), StartsWith("Vimeo GET /me: HTTP 401"));
    // A video.json this version cannot read stops planning, naming the Vimeo sync.
    put("videos/odd/video.json", "{\"v");
    standIn.answerNext("/me", 1, refused);
    EXPECT_THAT(planningFailure(), StartsWith("The Vimeo sync did not start. In the bucket, the folder "
                                              "\u201Cvideos/odd\u201D has a video.json that this version of "
                                              "Quarlo cannot read: "));
}

TEST_F(VimeoSyncLive, ReadsThePlanWhenVimeoRefusesTheColdStorageFilter) {
    VimeoStandInVideo frozen = clip("1004", "Ice Age", "2024-06", "sea.mp4");
    frozen.inColdStorage = true;
    standIn.addVideo(frozen);
    EXPECT_EQ(readPlan().entries.size(), 4u);

    standIn.refuseColdStorageFilter();
    const VimeoSyncPlan plan = readPlan();
    ASSERT_EQ(plan.entries.size(), 3u);
    EXPECT_EQ(plan.account.id, "4711");
    EXPECT_EQ(standIn.requests(R"(/me/videos)").back().query.find("filter")->second, "cold_storage");

    // Any other refusal of that listing still ends the read.
    standIn.answerNext(R"(/me/videos\?.*filter=cold_storage.*)", 1,
                       {400, {}, R"({"error":"Something else is wrong.","error_code":2205})"});
    EXPECT_THAT(planningFailure(), StartsWith("Vimeo GET /me/videos: HTTP 400, Something else is wrong."));
    EXPECT_TRUE(standIn.problems().empty());
}

TEST_F(VimeoSyncLive, AnotherComputersRunRefusesTheImport) {
    const VimeoSyncPlan plan = readPlan();
    const Library library(Destination(bucket, "videos"), publisher->settings().uploadOptions);
    const BatchRunLease other = runBlocking([&]() -> Async<BatchRunLease> {
        co_return co_await BatchRunLease::acquire(BatchRunKind::bulkUpload, "Studio Mac", library);
    });
    const auto error = thrownQuarloError([&] { run(plan, {"1001"}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->value(),
              QuarloError::Case(QuarloError::BatchRunInProgress{BatchRunKind::bulkUpload, "Studio Mac"}));
    EXPECT_TRUE(keys("videos/").empty());
    EXPECT_TRUE(standIn.requests(VimeoHost::player).empty());
}

TEST_F(VimeoSyncLive, ARunThatTakesOverAStaleLeaseLeavesAPublishStillUnderWay) {
    // Another computer's run let the site go (a stale lease is taken over the same way) while its
    // upload of the first video goes on: the claim with its mark, one segment.
    BatchRunRecord stale{
        "OLD-RUN", BatchRunKind::vimeoSync, "Studio Mac",
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() - std::chrono::hours(1))};
    stale.released = true;
    const Bytes lease = stale.jsonData();
    put(BatchRunRecord::key(), text(lease));
    VideoMetadata minimal;
    minimal.details =
        VideoDetails("Sea Trip", VimeoSyncPlan::reference("1001"), std::nullopt, VideoVisibility::public_);
    const FolderClaimMark otherComputer{"0123456789abcdef0123456789abcdef", "other-boot", 4242, 17, "upload-1"};
    runBlocking([&]() -> Async<void> {
        co_await bucket->putObject("videos/sea-trip/video.json", RequestBody(minimal.jsonData()),
                                   otherComputer.marking(ObjectHeaders::noCacheJSON()));
        co_await bucket->putObject("videos/sea-trip/v_360/001.mp4", RequestBody::fromText("segment"),
                                   ObjectHeaders::forMediaFile("001.mp4"));
    });

    const VimeoSyncResult result = run(readPlan(), {"1001"});
    ASSERT_EQ(result.results.size(), 1u);
    EXPECT_EQ(result.results.at(0), BulkRowOutcome::failed(BatchMessages::publishUnderWay("videos/sea-trip")));
    EXPECT_EQ(keys("videos/"),
              (std::vector<std::string>{"videos/sea-trip/v_360/001.mp4", "videos/sea-trip/video.json"}));
    EXPECT_EQ(*object("videos/sea-trip/video.json"), minimal.jsonData());
    EXPECT_TRUE(workRootIsEmpty());
}

} // namespace
