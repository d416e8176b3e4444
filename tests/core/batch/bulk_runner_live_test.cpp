// Bulk uploads end to end with the real ffmpeg, packager and moto's S3 server: a sheet of
// rows published with its output copy, a cancelled run that resumes from the output copy, a
// re-import in place, another computer's lease and the start check.
#include "batch/batch_run.h"
#include "batch/batch_run_lease.h"
#include "batch/bulk_runner.h"
#include "batch/bulk_sheet_file.h"
#include "foundation/bucket.h"
#include "foundation/quarlo_error.h"
#include "media/poster_frame_scorer.h"
#include "media/video_encoder.h"
#include "platform/files.h"
#include "publishing/publisher.h"
#include "batch_live_support.h"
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
        return runBlocking([&, file]() -> Async<BulkRunResult> {
            co_return co_await runner().run(file, mapping, mode, onProgress);
        });
    }
    std::vector<std::string> keys(const std::string& prefix = "") {
        return runBlocking([&]() -> Async<std::vector<std::string>> { co_return co_await bucket->listKeys(prefix); });
    }
    std::optional<Bytes> object(const std::string& key) {
        return runBlocking([&]() -> Async<std::optional<Bytes>> { co_return co_await bucket->getObject(key); });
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
};

TEST_F(BulkRunnerLive, PublishesTheRowsOfASheetAndWritesEachStatusIntoTheOutputCopy) {
    makeClip("sea.mp4");
    makeClip("hill.mp4");
    const fs::path sheet = writeSheet("File,Title,Reference\r\nsea.mp4,Sea Trip,SEA-1\r\nhill.mp4,,HILL-1\r\nmissing.mp4,Gone,GONE-1\r\n");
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
    EXPECT_EQ(result.results->at(0),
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
    EXPECT_FALSE(object("_quarlo/batch-run.json"));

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
    EXPECT_TRUE(written.starts_with("\xEF\xBB\xBF" "File,Title,Reference,Quarlo folder"));
    EXPECT_THAT(written, HasSubstr("Published\r\n"));
    // The input is left as it was.
    EXPECT_EQ(readFile(sheet), "File,Title,Reference\r\nsea.mp4,Sea Trip,SEA-1\r\nhill.mp4,,HILL-1\r\nmissing.mp4,Gone,GONE-1\r\n");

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
            co_return co_await bulk.run(file, mapping, ReimportMode::skip, [started, &cancelled](const BulkProgress& progress) {
                if (!progress.results->empty() && !cancelled.exchange(true)) started.get().cancel();
            });
        },
        [&ended](Outcome<BulkRunResult> outcome) { ended.set_value(std::move(outcome)); }));
    Outcome<BulkRunResult> outcome = ended.get_future().get();
    ASSERT_TRUE(outcome.cancelled()) << "the run ended without the cancellation";
    EXPECT_FALSE(object("_quarlo/batch-run.json"));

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
    EXPECT_EQ(error->value(), QuarloError::Case(QuarloError::BatchRunInProgress{BatchRunKind::vimeoSync, "Studio Mac"}));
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
        co_await bucket->putObject("videos/odd/video.json", RequestBody(Bytes{'{', '"', 'v'}), ObjectHeaders::noCacheJSON());
    });
    const auto error = QuarloTest::thrownQuarloError([&] { run(sheet); });
    ASSERT_TRUE(error);
    EXPECT_THAT(error->description(), HasSubstr("The bulk upload did not start. In the bucket, the folder \u201Cvideos/odd\u201D has a video.json that this version of Quarlo cannot read: "));
    EXPECT_THAT(error->description(), HasSubstr("Update Quarlo, then start the bulk upload again."));
    EXPECT_FALSE(object("_quarlo/batch-run.json"));
    EXPECT_FALSE(object("videos/sea-trip/video.json"));
}

} // namespace
