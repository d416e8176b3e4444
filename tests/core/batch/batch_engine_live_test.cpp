// The batch engine over a source of its own on moto with the real ffmpeg and packager: two
// items of one reference, a lease lost while an item is prepared, site settings that do not
// decode, and the bulk sheet's resume checks of recorded and existing folders.
#include "batch/batch_run.h"
#include "batch/bulk_sheet_batch.h"
#include "batch_live_support.h"
#include "foundation/bucket.h"
#include "foundation/folder_claim_mark.h"
#include "foundation/quarlo_error.h"
#include "media/poster_frame_scorer.h"
#include "media/video_encoder.h"
#include "platform/log.h"
#include "publishing/publisher.h"
#include "support/fault_proxy.h"
#include "support/media_fixtures.h"
#include "support/media_host.h"
#include "support/moto_server.h"
#include "support/temp_dir.h"
#include "support/thrown_error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

using namespace QuarloCore;
using namespace std::chrono_literals;
using QuarloTest::MediaFixtures;
using QuarloTest::MotoServer;
using QuarloTest::TempDir;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

struct Clip {
    int index = 0;
    std::optional<std::string> reference;
    fs::path file;
    bool operator==(const Clip&) const = default;
};

// A source of unlisted clips whose marks and discards are counted; `hold` keeps prepare
// waiting until it is cancelled.
struct ClipSource {
    using Item = Clip;
    BatchRunKind kind() const { return BatchRunKind::vimeoSync; }
    std::map<int, std::string> reservedFolders(const std::vector<Clip>&, const BatchContext&) const { return {}; }
    Async<BatchResume> resume(Clip, ReimportMode, BatchContext) const {
        co_return BatchResume::start(BulkReplacement::none());
    }
    Async<BatchPreparedItem> prepare(Clip clip, bool, BatchDownloadProgress onDownload) const {
        if (hold) co_await sleep(std::chrono::hours(1));
        onDownload(1.0);
        BatchPreparedItem prepared;
        prepared.source = clip.file;
        prepared.title = "Clip " + std::to_string(clip.index);
        prepared.name = "clip";
        prepared.visibility = visibility;
        prepared.discard = [discarded = discarded] { ++*discarded; };
        co_return prepared;
    }
    void markStarted(const Clip& clip, const std::string& folder, bool) {
        std::lock_guard lock(*mutex);
        marks->push_back("started " + std::to_string(clip.index) + " " + folder);
    }
    void markFinished(const Clip& clip, const BulkRowOutcome&) {
        std::lock_guard lock(*mutex);
        marks->push_back("finished " + std::to_string(clip.index));
    }

    bool hold = false;
    VideoVisibility visibility = VideoVisibility::unlisted;
    std::shared_ptr<std::atomic<int>> discarded = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::string>> marks = std::make_shared<std::vector<std::string>>();
};

class BatchEngineLive : public ::testing::Test {
protected:
    using Run = BatchRun<ClipSource>;

    BatchEngineLive() : bucket(QuarloTest::bucketOnMoto(MotoServer::shared().newBucket())) {
        publisher = BatchLiveSupport::videosPublisher(bucket, work / "work");
    }
    fs::path clip() {
        BatchLiveSupport::makeClip(work / "clip.mp4");
        return work / "clip.mp4";
    }
    Run makeRun(ContinuousClock::duration interval = 60s) const {
        return Run{source,   publisher,          boost::urls::url("https://watch.example.test/"),
                   "Laptop", ReimportMode::skip, interval};
    }
    void put(const std::string& key, const std::string& text) {
        runBlocking([&]() -> Async<void> {
            co_await bucket->putObject(key, RequestBody(Bytes(text.begin(), text.end())), ObjectHeaders::noCacheJSON());
        });
    }
    std::optional<std::string> object(const std::string& key) {
        const auto data =
            runBlocking([&]() -> Async<std::optional<Bytes>> { co_return co_await bucket->getObject(key); });
        if (!data) return std::nullopt;
        return std::string(data->begin(), data->end());
    }
    // Whether the batch-run record says its run released the site.
    bool released() {
        const auto data = object(BatchRunRecord::key());
        return data && BatchRunRecord::decode(Bytes(data->begin(), data->end())).released;
    }
    Library library() const { return makeRun().library(); }

    TempDir work;
    std::shared_ptr<Bucket> bucket;
    std::shared_ptr<Publisher> publisher;
    std::shared_ptr<ClipSource> source = std::make_shared<ClipSource>();
};

TEST_F(BatchEngineLive, AnItemOfTheSameReferenceWaitsForTheUploadAndSkipsIntoItsFolder) {
    const fs::path file = clip();
    std::mutex mutex;
    std::vector<Run::Snapshot> snapshots;
    const auto last = runBlocking([&]() -> Async<Run::Snapshot> {
        co_return co_await makeRun().run({Clip{0, "vimeo:1", file}, Clip{1, " vimeo:1 ", file}}, 3,
                                         [&](const Run::Snapshot& snapshot) {
                                             std::lock_guard lock(mutex);
                                             snapshots.push_back(snapshot);
                                         });
    });
    EXPECT_EQ(last.counts, (BulkRowCounts{3, 1, 0, 1, 0, 0}));
    const auto* published = std::get_if<BulkRowOutcome::Published>(&last.results->at(0).value);
    ASSERT_TRUE(published);
    // An unlisted video's folder: the wanted name, "-" and eight random characters.
    const std::string& folder = published->location.folder;
    ASSERT_EQ(folder.size(), std::string("videos/clip-").size() + 8) << folder;
    EXPECT_TRUE(folder.starts_with("videos/clip-")) << folder;
    EXPECT_EQ(published->location.pageURL.buffer(), "https://watch.example.test/" + folder.substr(7));
    EXPECT_EQ(last.results->at(1), BulkRowOutcome::skipped(published->location));
    EXPECT_TRUE(object(folder + "/master.m3u8"));
    EXPECT_THAT(*object(folder + "/video.json"), HasSubstr("\"vimeo:1\""));

    // The second item waited while the first uploaded, and was never prepared.
    bool waited = false;
    for (const auto& snapshot : snapshots)
        for (const auto& active : snapshot.activeItems)
            waited = waited || (active.item.index == 1 && active.phase == BatchPhase::waitingForReference);
    EXPECT_TRUE(waited);
    EXPECT_EQ(*source->discarded, 1);
    EXPECT_EQ(*source->marks, (std::vector<std::string>{"started 0 " + folder, "finished 0", "finished 1"}));
    EXPECT_TRUE(released()); // the run gave the site back
    // Nothing left on this computer.
    EXPECT_TRUE(fs::is_empty(work / "work"));
}

TEST_F(BatchEngineLive, ALostRecordStopsTheItemsAndLeavesTheOtherRunsRecord) {
    source->hold = true;
    std::promise<void> firstItem;
    std::atomic<bool> told{false};
    auto run = std::async(std::launch::async, [&] {
        return QuarloTest::thrownQuarloError([&] {
            runBlocking([&]() -> Async<Run::Snapshot> {
                co_return co_await makeRun(100ms).run({Clip{0, "vimeo:2", work / "none.mp4"}}, 0,
                                                      [&](const Run::Snapshot&) {
                                                          if (!told.exchange(true)) firstItem.set_value();
                                                      });
            });
        });
    });
    firstItem.get_future().get();
    const BatchRunRecord other{"OTHER-RUN", BatchRunKind::bulkUpload, "Studio",
                               std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
    const Bytes data = other.jsonData();
    put(BatchRunRecord::key(), std::string(data.begin(), data.end()));
    const auto error = run.get();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->as<QuarloError::BatchRunLost>());
    EXPECT_THAT(*object(BatchRunRecord::key()), HasSubstr("OTHER-RUN"));
    EXPECT_TRUE(source->marks->empty());
}

// A computer's clocks as a test moves them: the continuous clock jumps as over a sleep of
// the computer, and the computer keeps its own sightings of the batch-run record.
struct MovableClock {
    std::shared_ptr<std::atomic<std::int64_t>> jumped = std::make_shared<std::atomic<std::int64_t>>(0); // nanoseconds
    std::shared_ptr<BatchRunSightings> sightings = std::make_shared<BatchRunSightings>();

    void jump(ContinuousClock::duration by) { *jumped += by.count(); }
    LeaseClock leaseClock() const {
        LeaseClock clock = LeaseClock::system();
        clock.continuousNow = [jumped = jumped] {
            return ContinuousClock::now() + ContinuousClock::duration(jumped->load());
        };
        clock.sightings = sightings;
        return clock;
    }
};

// The files the HLS playlists under the folder name (media and the stream playlists).
std::set<std::string> namedByPlaylists(const std::map<std::string, Bytes>& folder, const std::string& prefix) {
    std::set<std::string> named;
    for (const auto& [key, data] : folder) {
        if (!key.ends_with(".m3u8")) continue;
        const std::string directory = key.substr(0, key.rfind('/') + 1);
        std::istringstream lines(std::string(data.begin(), data.end()));
        for (std::string line; std::getline(lines, line);) {
            if (const auto uri = line.find("URI=\""); uri != std::string::npos) {
                const auto start = uri + 5;
                named.insert(directory + line.substr(start, line.find('"', start) - start));
            } else if (!line.empty() && line[0] != '#') {
                named.insert(directory + line);
            }
        }
    }
    EXPECT_FALSE(named.empty()) << prefix;
    return named;
}

// The laptop's and the studio's runs of the same clip on one bucket, each computer with clocks
// of its own, the laptop's requests through a proxy that records them. The renewal timers fire
// late, as after a real sleep: only the writes renew.
class LeaseTakeoverLive : public BatchEngineLive {
protected:
    LeaseTakeoverLive()
        : file(clip()), proxy(MotoServer::shared().host(), MotoServer::shared().port()),
          laptop{laptopSource,
                 BatchLiveSupport::videosPublisher(PublishingSupport::bucketAt(proxy.port(), bucket->location().bucket,
                                                                               bucket->location().accountID,
                                                                               MotoServer::shared().accessKeyID(),
                                                                               MotoServer::shared().secretAccessKey()),
                                                   work / "laptop"),
                 boost::urls::url("https://watch.example.test/"),
                 "Laptop",
                 ReimportMode::skip,
                 1h,
                 laptopClock.leaseClock()},
          studio{studioSource,
                 BatchLiveSupport::videosPublisher(bucket, work / "studio"),
                 boost::urls::url("https://watch.example.test/"),
                 "Studio",
                 ReimportMode::skip,
                 1h,
                 studioClock.leaseClock()} {
        laptopSource->visibility = studioSource->visibility = VideoVisibility::public_;
    }
    ~LeaseTakeoverLive() override {
        if (laptopRun.valid()) {
            wakeLaptop();
            laptopRun.wait();
        }
    }

    // Starts the laptop's run of the clip and returns once it stops, its upload begun: the
    // folder is claimed, no file is sent yet. It sleeps past its lease.
    void startLaptopAndSleep(std::optional<std::string> reference) {
        laptopRun = std::async(std::launch::async, [this, reference] {
            return QuarloTest::thrownQuarloError([&] {
                runBlocking([&]() -> Async<Run::Snapshot> {
                    co_return co_await laptop.run({Clip{0, reference, file}}, 0, [&](const Run::Snapshot& snapshot) {
                        for (const auto& active : snapshot.activeItems)
                            if (active.phase == BatchPhase::uploading && active.progress &&
                                active.progress->stage == PublishProgress::Stage::uploading && !slept.exchange(true)) {
                                asleep.set_value();
                                woken.wait();
                            }
                    });
                });
            });
        });
        asleep.get_future().get();
        laptopClock.jump(BatchRunRecord::freshness + 1s);
    }
    void wakeLaptop() {
        if (!wokenUp.exchange(true)) wake.set_value();
    }
    Run::Snapshot runStudio(std::optional<std::string> reference) {
        return runBlocking([&]() -> Async<Run::Snapshot> {
            co_return co_await studio.run({Clip{0, reference, file}}, 0, {});
        });
    }
    // The studio's user is told the laptop's run holds the site; five minutes later it is stale.
    void letTheStudioTakeOver(std::optional<std::string> reference) {
        const auto refused = QuarloTest::thrownQuarloError([&] { runStudio(reference); });
        ASSERT_TRUE(refused);
        EXPECT_EQ(*refused, QuarloError::batchRunInProgress(BatchRunKind::vimeoSync, "Laptop"));
        studioClock.jump(BatchRunRecord::freshness);
    }
    std::map<std::string, Bytes> folderNow(const std::string& prefix) {
        std::map<std::string, Bytes> objects;
        for (const auto& key : runBlocking(bucket->listKeys(prefix))) {
            const std::string text = object(key).value_or("");
            objects[key] = Bytes(text.begin(), text.end());
        }
        return objects;
    }

    fs::path file;
    QuarloTest::FaultProxy proxy;
    MovableClock laptopClock, studioClock;
    std::shared_ptr<ClipSource> laptopSource = std::make_shared<ClipSource>();
    std::shared_ptr<ClipSource> studioSource = std::make_shared<ClipSource>();
    Run laptop;
    Run studio;
    std::future<std::optional<QuarloError>> laptopRun;
    std::promise<void> asleep;
    std::promise<void> wake;
    std::shared_future<void> woken = wake.get_future().share();
    std::atomic<bool> slept{false};
    std::atomic<bool> wokenUp{false};
};

// The laptop's run sleeps past its lease between its claim and its first file; the studio
// takes the site over and publishes into the same folder name. When the laptop wakes, its
// first write renews first and learns the lease is lost: it writes and deletes nothing more.
TEST_F(LeaseTakeoverLive, ARunThatSleptPastItsLeaseTouchesNothingOfTheRunThatTookTheSiteOver) {
    Log::Capture log;
    startLaptopAndSleep(std::nullopt);
    ASSERT_TRUE(object("videos/clip/video.json"));
    letTheStudioTakeOver(std::nullopt);
    // Without a reference the studio's clip is a new video: the folder goes by hand, and the
    // studio publishes into the same name.
    runBlocking([&]() -> Async<void> { co_await bucket->deleteObject("videos/clip/video.json"); });
    const Run::Snapshot published = runStudio(std::nullopt);
    const auto* done = std::get_if<BulkRowOutcome::Published>(&published.results->at(0).value);
    ASSERT_TRUE(done);
    ASSERT_EQ(done->location.folder, "videos/clip");
    const std::map<std::string, Bytes> studioFolder = folderNow("videos/clip/");

    const std::size_t before = proxy.requests().size();
    wakeLaptop();
    const auto lost = laptopRun.get();
    ASSERT_TRUE(lost);
    EXPECT_EQ(*lost, QuarloError::batchRunLost());
    EXPECT_EQ(lost->description(),
              "Another run started on this site while this run could not report to the bucket, for example while this "
              "computer was asleep. So this run stopped. A later run continues with the videos that are left.");

    // After it woke the laptop sent one write, its renewal, which was refused.
    const auto requests = proxy.requests();
    for (std::size_t i = before; i < requests.size(); ++i) {
        const auto& request = requests[i];
        if (request.method == "GET" || request.method == "HEAD") continue;
        EXPECT_EQ(request.method, "PUT") << request.target;
        EXPECT_THAT(request.target, HasSubstr("_quarlo/batch-run.json"));
        EXPECT_EQ(request.status, 412) << request.target;
    }
    // The studio's video is whole: every object as the studio left it, every file its
    // playlists name present.
    const std::map<std::string, Bytes> after = folderNow("videos/clip/");
    EXPECT_EQ(after, studioFolder);
    for (const auto& key : namedByPlaylists(after, "videos/clip/")) EXPECT_TRUE(after.contains(key)) << key;
    const auto record = object(BatchRunRecord::key());
    ASSERT_TRUE(record);
    EXPECT_EQ(BatchRunRecord::decode(Bytes(record->begin(), record->end())).computerName, "Studio");
    // The laptop's log names what it left.
    bool named = false;
    for (const auto& line : log.texts("upload"))
        named =
            named || (line.starts_with("the cleanup left the ") &&
                      line.find("under videos/clip/: its video.json is no longer this upload's") != std::string::npos);
    EXPECT_TRUE(named);
    EXPECT_EQ(*laptopSource->marks, (std::vector<std::string>{"started 0 videos/clip"}));
}

// The laptop's run of a reference sleeps past its lease once it has claimed the folder, its
// upload still live; the studio takes the site over. Every write of the laptop's run waits for
// a lease that is gone, so its folder is interrupted for the run that holds the lease now: the
// studio deletes it and publishes the reference at once, and the laptop, woken, leaves it be.
TEST_F(LeaseTakeoverLive, AFolderOfARunThatLostItsLeaseIsInterruptedForTheRunThatTookOver) {
    startLaptopAndSleep("vimeo:7");
    const auto claim = runBlocking(bucket->objectInfo("videos/clip/video.json"));
    ASSERT_TRUE(claim);
    ASSERT_TRUE(claim->metadata.contains(batchRunMetadataName));
    letTheStudioTakeOver("vimeo:7");
    const Run::Snapshot published = runStudio("vimeo:7");
    const auto* done = std::get_if<BulkRowOutcome::Published>(&published.results->at(0).value);
    ASSERT_TRUE(done) << (std::holds_alternative<BulkRowOutcome::Failed>(published.results->at(0).value)
                              ? std::get<BulkRowOutcome::Failed>(published.results->at(0).value).message
                              : std::string("not published"));
    const std::string prefix = done->location.folder + "/";
    const std::map<std::string, Bytes> studioFolder = folderNow(prefix);
    EXPECT_TRUE(studioFolder.contains(prefix + "master.m3u8"));

    wakeLaptop();
    const auto lost = laptopRun.get();
    ASSERT_TRUE(lost);
    EXPECT_EQ(*lost, QuarloError::batchRunLost());
    EXPECT_EQ(folderNow(prefix), studioFolder);
    // The folder now is the studio's, claimed under its own run.
    const auto record = runBlocking(bucket->objectInfo(prefix + "video.json"));
    ASSERT_TRUE(record);
    EXPECT_NE(record->metadata.at(batchRunMetadataName), claim->metadata.at(batchRunMetadataName));
}

TEST_F(BatchEngineLive, SiteSettingsThatDoNotDecodeEndTheRunBeforeAnyItem) {
    put("_quarlo/site.json", "{\"version\": \"many\"");
    EXPECT_ANY_THROW(runBlocking([&]() -> Async<Run::Snapshot> {
        co_return co_await makeRun().run({Clip{0, "vimeo:3", work / "none.mp4"}}, 0, {});
    }));
    EXPECT_TRUE(released());
    EXPECT_TRUE(source->marks->empty());
    EXPECT_EQ(*source->discarded, 0);
}

// The bulk sheet's resume answers for folders that a sheet records or names.
class BulkResumeLive : public BatchEngineLive {
protected:
    BulkResumeLive() {
        std::ofstream(work / "videos.csv") << "File\nclip.mp4\n";
        context = makeBatchContext(library(), boost::urls::url("https://watch.example.test/"), {}, AudioLoudness::web);
    }
    // A folder of the reference; its record carries the mark, by default that of an upload of
    // this computer that has ended.
    void folder(const std::string& name, std::optional<std::string> reference, bool complete,
                std::optional<FolderClaimMark> mark = endedMark()) {
        if (reference) {
            VideoMetadata metadata;
            metadata.details = VideoDetails("T", *reference, std::nullopt, VideoVisibility::public_);
            const ObjectHeaders headers =
                mark ? mark->marking(ObjectHeaders::noCacheJSON()) : ObjectHeaders::noCacheJSON();
            runBlocking([&]() -> Async<void> {
                co_await bucket->putObject("videos/" + name + "/video.json", RequestBody(metadata.jsonData()), headers);
            });
        }
        put("videos/" + name + "/" + (complete ? "master.m3u8" : "v_360/001.mp4"), "x");
    }
    static FolderClaimMark endedMark() {
        const LiveFolderClaim claim;
        return claim.mark();
    }
    BatchResume resume(BulkRow row, ReimportMode mode) {
        BulkSheetBatch batch{BulkSheetFile(work / "videos.csv")};
        return runBlocking([&]() -> Async<BatchResume> { co_return co_await batch.resume(row, mode, context); });
    }
    static BulkRow recorded(std::optional<std::string> folder, std::optional<std::string> existing = std::nullopt) {
        BulkRow row;
        row.reference = "R-1";
        row.folder = std::move(folder);
        row.existingFolder = std::move(existing);
        return row;
    }
    static BatchResume failed(std::string message) {
        return BatchResume::finished(BulkRowOutcome::failed(std::move(message)));
    }

    BatchContext context;
};

TEST_F(BulkResumeLive, ChecksTheFolderTheSheetRecordsForAnUnfinishedRow) {
    const std::string again =
        "Quarlo did not change it. To publish the row again, clear its \u201CQuarlo folder\u201D cell.";
    folder("done", "R-1", true);
    folder("half", "R-1", false);
    folder("foreign", "OTHER", false);

    EXPECT_EQ(resume(recorded("videos/done"), ReimportMode::skip),
              BatchResume::finished(
                  BulkRowOutcome::published({"videos/done", boost::urls::url("https://watch.example.test/done")})));
    EXPECT_EQ(resume(recorded("videos/done"), ReimportMode::videoAndAudio),
              BatchResume::start(BulkReplacement::required("videos/done")));
    EXPECT_EQ(resume(recorded("videos/foreign"), ReimportMode::skip),
              failed("The folder \u201Cvideos/foreign\u201D that the sheet records for this row has a video.json for a "
                     "different reference. " +
                     again));
    EXPECT_TRUE(object("videos/foreign/video.json"));
    EXPECT_EQ(resume(recorded("other/sea-trip"), ReimportMode::skip),
              failed("The sheet records the folder \u201Cother/sea-trip\u201D for this row, but that is not a video "
                     "folder in \u201Cvideos\u201D. " +
                     again));
    // An unfinished folder of the row's own is deleted, and the row goes on.
    EXPECT_EQ(resume(recorded("videos/half"), ReimportMode::videoAndAudio),
              BatchResume::start(BulkReplacement::ifPublished()));
    EXPECT_FALSE(object("videos/half/video.json"));
    EXPECT_FALSE(object("videos/half/v_360/001.mp4"));
    // One that a publish may still be writing stays: an upload of this process that is live, or a
    // claim of another computer (or none) written just now.
    const LiveFolderClaim live;
    const FolderClaimMark otherComputer{"0123456789abcdef0123456789abcdef", "other-boot", 4242, 17, "upload-1"};
    const std::pair<std::string, std::optional<FolderClaimMark>> writing[] = {
        {"live", live.mark()}, {"elsewhere", otherComputer}, {"unmarked", std::nullopt}};
    for (const auto& [name, mark] : writing) {
        folder(name, "R-1", false, mark);
        EXPECT_EQ(resume(recorded("videos/" + name), ReimportMode::skip),
                  failed("Another publish is under way in the folder \u201Cvideos/" + name +
                         "\u201D that the sheet records for this row. " + again))
            << name;
        EXPECT_TRUE(object("videos/" + name + "/video.json")) << name;
        EXPECT_TRUE(object("videos/" + name + "/v_360/001.mp4")) << name;
    }
    folder("bare", std::nullopt, false);
    EXPECT_EQ(resume(recorded("videos/bare"), ReimportMode::audioOnly),
              BatchResume::start(BulkReplacement::required(std::nullopt)));
}

TEST_F(BulkResumeLive, ChecksTheExistingFolderOfAReimport) {
    folder("sea-trip", "R-1", true);
    folder("other", "R-2", true);
    folder("half", "R-1", false);
    EXPECT_EQ(resume(recorded(std::nullopt, "sea-trip"), ReimportMode::skip),
              BatchResume::start(BulkReplacement::none()));
    EXPECT_EQ(resume(recorded(std::nullopt), ReimportMode::videoAndAudio),
              BatchResume::start(BulkReplacement::ifPublished()));
    EXPECT_EQ(resume(recorded(std::nullopt, "sea-trip"), ReimportMode::videoAndAudio),
              BatchResume::start(BulkReplacement::required("videos/sea-trip")));
    EXPECT_EQ(resume(recorded(std::nullopt, "half"), ReimportMode::videoAndAudio),
              BatchResume::start(BulkReplacement::required(std::nullopt)));
    EXPECT_EQ(resume(recorded(std::nullopt, "Sea Trip"), ReimportMode::videoAndAudio),
              failed("\u201CSea Trip\u201D is not the name of a video folder, so Quarlo did not re-import the row."));
    EXPECT_EQ(
        resume(recorded(std::nullopt, "other"), ReimportMode::audioOnly),
        failed("The folder \u201Cvideos/other\u201D has a video.json for a different reference, so Quarlo did not "
               "re-import the row."));
    BulkRow unreferenced = recorded(std::nullopt, "other");
    unreferenced.reference = std::nullopt;
    EXPECT_EQ(resume(unreferenced, ReimportMode::audioOnly),
              BatchResume::start(BulkReplacement::required("videos/other")));
}

TEST_F(BulkResumeLive, RefusesALongCellOfTheSheetBeforeAnyRequest) {
    // The bucket behind a proxy that records every request.
    auto& moto = MotoServer::shared();
    QuarloTest::FaultProxy proxy(moto.host(), moto.port());
    const auto watched = std::make_shared<Bucket>(
        BucketLocation{"account", bucket->location().bucket}, S3Credentials{moto.accessKeyID(), moto.secretAccessKey()},
        32, UrlSessionOptions{}, StorageEndpoint{moto.scheme(), "127.0.0.1", proxy.port(), false});
    const auto& settings = publisher->settings();
    const BatchContext watchedContext =
        makeBatchContext(Library(Destination(watched, "videos"), settings.uploadOptions, settings.libraryCache),
                         boost::urls::url("https://watch.example.test/"), {}, AudioLoudness::web);
    const std::string longName(100'000, 'a');
    const std::string longTitle(BulkSheet::maxCellBytes + 1, 'T');
    const std::string text = "File,Title,Existing folder,Quarlo folder,Quarlo page URL,Quarlo status\n"
                             "clip.mp4,Long title," +
                             longName +
                             ",,,\n"
                             "clip.mp4,Recorded,,videos/" +
                             longName +
                             ",,\n"
                             "clip.mp4," +
                             longTitle + ",,,,\n";
    const BulkSheet sheet(
        DelimitedText::parsing(text, DelimitedTextDelimiterRule::commaOrSemicolon(), DelimitedTextEncoding::utf8));
    BulkColumnMapping mapping;
    mapping.file = {0, "File"};
    mapping.title = BulkSheetColumn{1, "Title"};
    mapping.existingFolder = BulkSheetColumn{2, "Existing folder"};
    const auto rows = sheet.rows(mapping, work.path());
    ASSERT_EQ(rows.size(), 3u);
    // The oversized cell is not copied into the row.
    EXPECT_EQ(rows[2].title, std::nullopt);
    EXPECT_EQ(rows[2].oversizedColumn, "Title");

    BulkSheetBatch batch{BulkSheetFile(work / "videos.csv")};
    const auto resumed = [&](const BulkRow& row, ReimportMode mode) {
        return runBlocking([&]() -> Async<BatchResume> { co_return co_await batch.resume(row, mode, watchedContext); });
    };
    const std::string quoted = "\u201C" + std::string(40, 'a') + "\u2026\u201D";
    EXPECT_EQ(resumed(rows[0], ReimportMode::videoAndAudio),
              failed("The folder name " + quoted +
                     " is too long: a folder name has at most 200 characters. Quarlo did "
                     "not re-import the row."));
    EXPECT_EQ(resumed(rows[1], ReimportMode::skip),
              failed("The sheet records the folder \u201Cvideos/" + std::string(33, 'a') +
                     "\u2026\u201D for this row, but "
                     "that is not a video folder in \u201Cvideos\u201D. Quarlo did not change it. To publish the row "
                     "again, clear its \u201CQuarlo folder\u201D cell."));
    EXPECT_EQ(resumed(rows[2], ReimportMode::skip),
              failed("The cell in the column \u201CTitle\u201D holds more than 1,048,576 bytes, more than a video's "
                     "details can hold, so Quarlo did not publish the row."));
    EXPECT_TRUE(proxy.requests().empty());
    // Nor does the run reserve the recorded folder.
    EXPECT_TRUE(batch.reservedFolders(rows, watchedContext).empty());
}

} // namespace
