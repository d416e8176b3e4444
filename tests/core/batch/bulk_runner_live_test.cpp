// Bulk uploads end to end with the real ffmpeg, packager and moto's S3 server: a sheet of
// rows published with its output copy, a cancelled run that resumes from the output copy, a
// re-import in place, another computer's lease and the start check.
#include "batch/batch_run.h"
#include "batch/batch_run_lease.h"
#include "batch/bulk_runner.h"
#include "batch/bulk_sheet_file.h"
#include "batch_live_support.h"
#include "foundation/bucket.h"
#include "foundation/folder_claim_mark.h"
#include "foundation/quarlo_error.h"
#include "media/poster_frame_scorer.h"
#include "media/video_encoder.h"
#include "platform/files.h"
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
#include <mutex>

using namespace QuarloCore;
using namespace std::chrono_literals;
using QuarloTest::MediaFixtures;
using QuarloTest::MotoServer;
using QuarloTest::TempDir;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

const char* const pageBase = "https://watch.example.test/v";

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The tools with the packager's folder searched first.

class BulkRunnerLive : public ::testing::Test {
protected:
    BulkRunnerLive() : bucketName(MotoServer::shared().newBucket()), bucket(QuarloTest::bucketOnMoto(bucketName)) {
        publisher = BatchLiveSupport::videosPublisher(bucket, work / "work");
    }

    // Tiny clips in the sheet's folder.
    void makeClip(const std::string& name) { BatchLiveSupport::makeClip(work / name); }
    fs::path writeSheet(const std::string& body) {
        const fs::path sheet = work / "videos.csv";
        std::ofstream(sheet, std::ios::binary) << body;
        return sheet;
    }
    static BulkColumnMapping mappingOf(const BulkSheetFile& file) {
        BulkColumnMapping mapping;
        mapping.file = *file.sheet().column("File");
        mapping.title = file.sheet().column("Title");
        mapping.reference = file.sheet().column("Reference");
        return mapping;
    }
    BulkRunner runner() const { return BulkRunner(publisher, boost::urls::url(pageBase), "Laptop"); }

    BulkRunResult run(const fs::path& sheet, ReimportMode mode = ReimportMode::skip,
                      std::function<void(const BulkProgress&)> onProgress = {}) {
        BulkSheetFile file(sheet);
        const auto mapping = mappingOf(file);
        return runBlocking(
            [&, file]() -> Async<BulkRunResult> { co_return co_await runner().run(file, mapping, mode, onProgress); });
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
    // Another computer's publish in progress: its claim (the minimal record, with its mark)
    // and one uploaded segment.
    void otherComputersPublish(const std::string& folder, std::optional<std::string> reference) {
        VideoMetadata minimal;
        minimal.details = VideoDetails("Other", reference, std::nullopt, VideoVisibility::public_);
        putMarked(folder + "/video.json", minimal.jsonData(), otherComputer);
        runBlocking([&]() -> Async<void> {
            co_await bucket->putObject(folder + "/v_360/001.mp4", RequestBody::fromText("segment of the other"),
                                       ObjectHeaders::forMediaFile("001.mp4"));
        });
    }
    void putMarked(const std::string& key, Bytes data, const FolderClaimMark& mark) {
        runBlocking([&]() -> Async<void> {
            co_await bucket->putObject(key, RequestBody(std::move(data)), mark.marking(ObjectHeaders::noCacheJSON()));
        });
    }
    // Every key and its bytes under the prefix.
    std::map<std::string, std::string> contents(const std::string& prefix) {
        std::map<std::string, std::string> found;
        for (const auto& key : keys(prefix)) found[key] = text(*object(key));
        return found;
    }
    std::shared_ptr<Bucket> bucketThrough(const QuarloTest::FaultProxy& proxy) const {
        return BatchLiveSupport::bucketThrough(proxy, bucketName);
    }

    std::vector<std::vector<std::string>> outputRows(const fs::path& sheet) {
        const BulkSheetFile file(sheet);
        std::vector<std::vector<std::string>> rows;
        for (const auto& row : file.sheet().table().rows) rows.push_back(row.fields());
        return rows;
    }

    TempDir work;
    std::string bucketName;
    std::shared_ptr<Bucket> bucket;
    std::shared_ptr<Publisher> publisher;
    const FolderClaimMark otherComputer{"0123456789abcdef0123456789abcdef", "other-boot", 4242, 17, "upload-1"};
};

TEST_F(BulkRunnerLive, PublishesTheRowsOfASheetAndWritesEachStatusIntoTheOutputCopy) {
    makeClip("sea.mp4");
    makeClip("hill.mp4");
    const fs::path sheet =
        writeSheet("File,Title,Reference\r\nsea.mp4,Sea Trip,SEA-1\r\nhill.mp4,,HILL-1\r\nmissing.mp4,Gone,GONE-1\r\n");
    std::mutex mutex;
    std::vector<BatchPhase> phases;
    const BulkRunResult result = run(sheet, ReimportMode::skip, [&](const BulkProgress& progress) {
        std::lock_guard lock(mutex);
        for (const auto& active : progress.activeRows)
            if (phases.empty() || phases.back() != active.phase) phases.push_back(active.phase);
    });

    EXPECT_EQ(result.counts, (BulkRowCounts{0, 2, 0, 0, 1, 0}));
    EXPECT_EQ(result.sheet.source, BulkSheetSource::input);
    EXPECT_EQ(result.sheet.output, work / "videos (published).csv");
    ASSERT_EQ(result.rows->size(), 3u);
    EXPECT_EQ(
        result.results->at(0),
        BulkRowOutcome::published({"videos/sea-trip", boost::urls::url("https://watch.example.test/v/sea-trip")}));
    EXPECT_EQ(result.results->at(1),
              BulkRowOutcome::published({"videos/hill", boost::urls::url("https://watch.example.test/v/hill")}));
    EXPECT_EQ(result.results->at(2),
              BulkRowOutcome::failed("There is no file at \u201C" + (work / "missing.mp4").string() + "\u201D."));
    EXPECT_NE(std::find(phases.begin(), phases.end(), BatchPhase::building), phases.end());
    EXPECT_NE(std::find(phases.begin(), phases.end(), BatchPhase::uploading), phases.end());

    // Both videos play from the bucket, with their references in video.json.
    for (const std::string folder : {"videos/sea-trip/", "videos/hill/"}) {
        EXPECT_TRUE(object(folder + "master.m3u8")) << folder;
        EXPECT_TRUE(object(folder + "manifest.mpd")) << folder;
    }
    EXPECT_THAT(text(*object("videos/sea-trip/video.json")), HasSubstr("\"SEA-1\""));
    EXPECT_THAT(text(*object("videos/hill/video.json")), HasSubstr("\"HILL-1\""));
    // The lease is given back.
    EXPECT_TRUE(released()); // the run gave the site back

    // The output copy: the input's cells, the three added columns, each row's status.
    const auto rows = outputRows(work / "videos (published).csv");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"File", "Title", "Reference", "Quarlo folder", "Quarlo page URL",
                                                 "Quarlo status"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"sea.mp4", "Sea Trip", "SEA-1", "videos/sea-trip",
                                                 "https://watch.example.test/v/sea-trip", "Published"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"hill.mp4", "", "HILL-1", "videos/hill",
                                                 "https://watch.example.test/v/hill", "Published"}));
    EXPECT_EQ(rows[3][5], "Failed: There is no file at \u201C" + (work / "missing.mp4").string() + "\u201D.");
    // Written in UTF-8 with a byte order mark, in the sheet's own line endings.
    const std::string written = readFile(work / "videos (published).csv");
    EXPECT_TRUE(written.starts_with("\xEF\xBB\xBF"
                                    "File,Title,Reference,Quarlo folder"));
    EXPECT_THAT(written, HasSubstr("Published\r\n"));
    // The input is left as it was.
    EXPECT_EQ(readFile(sheet),
              "File,Title,Reference\r\nsea.mp4,Sea Trip,SEA-1\r\nhill.mp4,,HILL-1\r\nmissing.mp4,Gone,GONE-1\r\n");

    // Run again: the done rows stay done, the failed row is tried again.
    const BulkRunResult again = run(sheet);
    EXPECT_EQ(again.sheet.source, BulkSheetSource::outputCopy);
    EXPECT_EQ(again.counts, (BulkRowCounts{2, 0, 0, 0, 1, 0}));
}

TEST_F(BulkRunnerLive, ACancelledRunResumesFromItsOutputCopyAndPublishesOnlyTheRest) {
    makeClip("a.mp4");
    makeClip("b.mp4");
    const fs::path sheet = writeSheet("File,Title,Reference\na.mp4,First,R-1\nb.mp4,Second,R-2\n");
    BulkSheetFile file(sheet);
    const auto mapping = mappingOf(file);

    std::promise<TaskHandle> handle;
    std::shared_future<TaskHandle> started = handle.get_future().share();
    std::atomic<bool> cancelled{false};
    std::promise<Outcome<BulkRunResult>> ended;
    const BulkRunner bulk = runner();
    handle.set_value(spawnTask(
        [bulk, file, mapping, started, &cancelled]() -> Async<BulkRunResult> {
            co_return co_await bulk.run(file, mapping, ReimportMode::skip,
                                        [started, &cancelled](const BulkProgress& progress) {
                                            if (!progress.results->empty() && !cancelled.exchange(true))
                                                started.get().cancel();
                                        });
        },
        [&ended](Outcome<BulkRunResult> outcome) { ended.set_value(std::move(outcome)); }));
    Outcome<BulkRunResult> outcome = ended.get_future().get();
    ASSERT_TRUE(outcome.cancelled()) << "the run ended without the cancellation";
    EXPECT_TRUE(released()); // the run gave the site back

    auto rows = outputRows(work / "videos (published).csv");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][5], "Published");
    EXPECT_TRUE(rows[2].size() < 6 || rows[2][5] != "Published");

    const BulkRunResult resumed = run(sheet);
    EXPECT_EQ(resumed.sheet.source, BulkSheetSource::outputCopy);
    EXPECT_EQ(resumed.counts, (BulkRowCounts{1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(resumed.results->size(), 1u);
    EXPECT_EQ(resumed.results->at(1),
              BulkRowOutcome::published({"videos/second", boost::urls::url("https://watch.example.test/v/second")}));
    rows = outputRows(work / "videos (published).csv");
    EXPECT_EQ(rows[1][5], "Published");
    EXPECT_EQ(rows[2][5], "Published");
    // Two folders, each complete: nothing left of the stopped upload.
    std::set<std::string> folders;
    for (const auto& key : keys("videos/")) folders.insert(key.substr(7, key.find('/', 7) - 7));
    EXPECT_EQ(folders, (std::set<std::string>{"first", "second"}));
    EXPECT_TRUE(object("videos/first/master.m3u8"));
    EXPECT_TRUE(object("videos/second/master.m3u8"));
}

TEST_F(BulkRunnerLive, AReimportReplacesThePublishedMediaInPlace) {
    makeClip("sea.mp4");
    const fs::path sheet = writeSheet("File,Title,Reference\nsea.mp4,Sea Trip,SEA-1\n");
    run(sheet);
    const std::string before = text(*object("videos/sea-trip/master.m3u8"));
    const std::string record = text(*object("videos/sea-trip/video.json"));

    // The user asks for the done rows again, with new media.
    {
        BulkSheetFile file(sheet);
        EXPECT_EQ(file.requestReimportOfDoneRows(mappingOf(file)), 1);
    }
    const BulkRunResult result = run(sheet, ReimportMode::videoAndAudio);
    EXPECT_EQ(result.counts, (BulkRowCounts{0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(result.results->at(0),
              BulkRowOutcome::replaced({"videos/sea-trip", boost::urls::url("https://watch.example.test/v/sea-trip")},
                                       std::nullopt));
    const std::string after = text(*object("videos/sea-trip/master.m3u8"));
    EXPECT_NE(after, before);
    EXPECT_THAT(text(*object("videos/sea-trip/video.json")), HasSubstr("\"SEA-1\""));
    // No second folder: the video stays where it was.
    for (const auto& key : keys("videos/")) EXPECT_TRUE(key.starts_with("videos/sea-trip/")) << key;
    EXPECT_EQ(outputRows(work / "videos (published).csv")[1][5], "Re-imported");

    // The audio alone, once more in place.
    {
        BulkSheetFile file(sheet);
        EXPECT_EQ(file.requestReimportOfDoneRows(mappingOf(file)), 1);
    }
    const BulkRunResult audio = run(sheet, ReimportMode::audioOnly);
    EXPECT_EQ(audio.counts, (BulkRowCounts{0, 0, 1, 0, 0, 0}));
    EXPECT_NE(text(*object("videos/sea-trip/master.m3u8")), after);
    EXPECT_EQ(outputRows(work / "videos (published).csv")[1][5], "Re-imported");
}

TEST_F(BulkRunnerLive, ALiveLeaseOfAnotherComputerRefusesTheRunWithItsName) {
    makeClip("sea.mp4");
    const fs::path sheet = writeSheet("File,Title,Reference\nsea.mp4,Sea Trip,SEA-1\n");
    const Library library(Destination(bucket, "videos"), publisher->settings().uploadOptions);
    const BatchRunLease other = runBlocking([&]() -> Async<BatchRunLease> {
        co_return co_await BatchRunLease::acquire(BatchRunKind::vimeoSync, "Studio Mac", library);
    });
    const auto error = QuarloTest::thrownQuarloError([&] { run(sheet); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->value(),
              QuarloError::Case(QuarloError::BatchRunInProgress{BatchRunKind::vimeoSync, "Studio Mac"}));
    EXPECT_THAT(error->description(), HasSubstr("Studio Mac"));
    // Nothing published, the other run's record untouched, no output copy written.
    EXPECT_TRUE(keys("videos/").empty());
    EXPECT_THAT(text(*object("_quarlo/batch-run.json")), HasSubstr(other.record.id));
    EXPECT_FALSE(fs::exists(work / "videos (published).csv"));
}

TEST_F(BulkRunnerLive, AFolderWithAnUnreadableRecordStopsTheRunBeforeAnyRow) {
    makeClip("sea.mp4");
    const fs::path sheet = writeSheet("File,Title,Reference\nsea.mp4,Sea Trip,SEA-1\n");
    runBlocking([&]() -> Async<void> {
        co_await bucket->putObject("videos/odd/video.json", RequestBody(Bytes{'{', '"', 'v'}),
                                   ObjectHeaders::noCacheJSON());
    });
    const auto error = QuarloTest::thrownQuarloError([&] { run(sheet); });
    ASSERT_TRUE(error);
    EXPECT_THAT(
        error->description(),
        HasSubstr(
            "The bulk upload did not start. In the bucket, the folder \u201Cvideos/odd\u201D has a video.json that this version of Quarlo cannot read: "));
    EXPECT_THAT(error->description(), HasSubstr("Update Quarlo, then start the bulk upload again."));
    EXPECT_TRUE(released()); // the run gave the site back
    EXPECT_FALSE(object("videos/sea-trip/video.json"));
}

TEST_F(BulkRunnerLive, AnInterruptedFolderGoesOnlyWhenNoPublishCanStillWriteIt) {
    makeClip("ep12.mp4");
    makeClip("ep13.mp4");
    // EP-12 is being published by another computer; EP-13's folder was left by an upload of
    // this computer that has ended.
    otherComputersPublish("videos/episode-12", "EP-12");
    const auto before = contents("videos/episode-12/");
    ASSERT_EQ(before.size(), 2u);
    FolderClaimMark ended;
    {
        const LiveFolderClaim claim;
        ended = claim.mark();
    }
    VideoMetadata left;
    left.details = VideoDetails("Episode 13", "EP-13", std::nullopt, VideoVisibility::public_);
    putMarked("videos/episode-13/video.json", left.jsonData(), ended);
    putMarked("videos/episode-13/v_360/stale.mp4", Bytes{'x'}, ended);

    const fs::path sheet = writeSheet("File,Title,Reference\nep12.mp4,Episode 12,EP-12\nep13.mp4,Episode 13,EP-13\n");
    const BulkRunResult result = run(sheet);
    EXPECT_EQ(result.results->at(0), BulkRowOutcome::failed(BatchMessages::publishUnderWay("videos/episode-12")));
    EXPECT_EQ(
        result.results->at(1),
        BulkRowOutcome::published({"videos/episode-13", boost::urls::url("https://watch.example.test/v/episode-13")}));
    // The other computer's folder is as it left it; the ended one was deleted before the publish.
    EXPECT_EQ(contents("videos/episode-12/"), before);
    EXPECT_FALSE(object("videos/episode-13/v_360/stale.mp4"));
    EXPECT_TRUE(object("videos/episode-13/master.m3u8"));
    EXPECT_EQ(outputRows(work / "videos (published).csv")[1][5],
              "Failed: " + BatchMessages::publishUnderWay("videos/episode-12"));

    // Once the other publish has finished, the next run finds the row's video published.
    runBlocking([&]() -> Async<void> {
        co_await bucket->putObject("videos/episode-12/master.m3u8", RequestBody::fromText("#EXTM3U\n"),
                                   ObjectHeaders::forMediaFile("master.m3u8"));
    });
    const BulkRunResult again = run(sheet);
    EXPECT_EQ(
        again.results->at(0),
        BulkRowOutcome::skipped({"videos/episode-12", boost::urls::url("https://watch.example.test/v/episode-12")}));
    EXPECT_EQ(contents("videos/episode-12/").size(), 3u);
}

TEST_F(BulkRunnerLive, ARowKilledAfterARenameResumesIntoItsOwnFolderAndLeavesTheOtherWhole) {
    makeClip("clip.mp4");
    const fs::path sheet = writeSheet("File,Title\nclip.mp4,Clip\n");
    BulkSheetFile file(sheet);
    const auto mapping = mappingOf(file);

    // The run's claim of "clip" is held back until another computer has claimed that folder
    // (a record without a reference, like the row), so that the run publishes as "clip-1".
    // Once it uploads, it is cancelled with its clean-up kept from the bucket, as a kill leaves it.
    QuarloTest::FaultProxy proxy(MotoServer::shared().host(), MotoServer::shared().port());
    proxy.holdBack(
        [](const std::string& method, const std::string& target) {
            return method == "PUT" && target.find("/videos/clip/video.json") != std::string::npos;
        },
        [](const std::string&, const std::string& target) { return target.find("other-claimed") != std::string::npos; },
        60s);
    const BulkRunner killed(BatchLiveSupport::videosPublisher(bucketThrough(proxy), work / "work"),
                            boost::urls::url(pageBase), "Laptop");
    std::promise<TaskHandle> handle;
    std::shared_future<TaskHandle> started = handle.get_future().share();
    std::atomic<bool> cancelled{false};
    std::promise<Outcome<BulkRunResult>> ended;
    const auto deletes = [](const std::string& method, const std::string& target) {
        return (method == "DELETE" || target.find("delete") != std::string::npos) &&
               target.find("batch-run") == std::string::npos;
    };
    handle.set_value(spawnTask(
        [&, started]() -> Async<BulkRunResult> {
            co_return co_await killed.run(
                file, mapping, ReimportMode::skip, [&, started](const BulkProgress& progress) {
                    for (const auto& active : progress.activeRows)
                        if (active.phase == BatchPhase::uploading && !cancelled.exchange(true)) {
                            proxy.failAfter(0, deletes, 403);
                            started.get().cancel();
                        }
                });
        },
        [&ended](Outcome<BulkRunResult> outcome) { ended.set_value(std::move(outcome)); }));
    ASSERT_TRUE(proxy.waitUntilHeld(60s));
    otherComputersPublish("videos/clip", std::nullopt);
    const auto other = contents("videos/clip/");
    runBlocking([&]() -> Async<void> { co_await bucketThrough(proxy)->getObject("other-claimed"); });
    const Outcome<BulkRunResult> outcome = ended.get_future().get();
    ASSERT_TRUE(outcome.cancelled()) << "the run ended without the cancellation";
    // The sheet names the folder the run claimed, and the upload left it behind.
    EXPECT_EQ(outputRows(work / "videos (published).csv")[1][2], "videos/clip-1");
    EXPECT_TRUE(object("videos/clip-1/video.json"));

    const BulkRunResult resumed = run(sheet);
    EXPECT_EQ(resumed.results->at(0),
              BulkRowOutcome::published({"videos/clip-1", boost::urls::url("https://watch.example.test/v/clip-1")}));
    EXPECT_TRUE(object("videos/clip-1/master.m3u8"));
    EXPECT_EQ(contents("videos/clip/"), other);
}

TEST_F(BulkRunnerLive, TheOutputCopyEditedBetweenTwoMarksKeepsTheEdits) {
    makeClip("a.mp4");
    makeClip("b.mp4");
    const fs::path sheet = writeSheet("File,Title,Reference\na.mp4,A,R-A\nb.mp4,B,R-B\n");
    const fs::path output = work / "videos (published).csv";
    // Once the first row is marked, the user fixes the second row's title and adds a row.
    std::atomic<bool> edited{false};
    const BulkRunResult result = run(sheet, ReimportMode::skip, [&](const BulkProgress& progress) {
        if (progress.results->empty() || edited.exchange(true)) return;
        std::string text = readFile(output);
        text.replace(text.find("b.mp4,B,"), 8, "b.mp4,B fixed,");
        text += "c.mp4,C,R-C,,,\n";
        writeFileAtomically(output, text);
    });
    ASSERT_TRUE(edited);
    EXPECT_EQ(result.counts, (BulkRowCounts{0, 2, 0, 0, 0, 0}));
    const auto rows = outputRows(output);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1], (std::vector<std::string>{"a.mp4", "A", "R-A", "videos/a", "https://watch.example.test/v/a",
                                                 "Published"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"b.mp4", "B fixed", "R-B", "videos/b",
                                                 "https://watch.example.test/v/b", "Published"}));
    EXPECT_EQ(rows[3], (std::vector<std::string>{"c.mp4", "C", "R-C", "", "", ""}));
}

} // namespace
