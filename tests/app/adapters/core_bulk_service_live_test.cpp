// The live bulk upload and batch-run services with the real ffmpeg, packager and moto: a sheet
// previewed, planned and run into the bucket with its progress converted, its done rows marked
// for a re-import, durations read, and the batch-run lease read back.
#include "adapters/core_batch_run_service.h"
#include "adapters/core_bulk_service.h"
#include "batch/batch_run_record.h"
#include "core/batch/batch_live_support.h"
#include "foundation/bucket.h"
#include "library/library_cache.h"
#include "support/media_host.h"
#include "support/moto_server.h"
#include "support/temp_dir.h"
#include "support/thrown_error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>

namespace {

namespace Core = QuarloCore;
namespace fs = std::filesystem;
using namespace Quarlo;
using QuarloTest::MotoServer;

class CoreBulkServiceTest : public ::testing::Test {
protected:
    CoreBulkServiceTest()
        : bucketName(MotoServer::shared().newBucket()), bucket(QuarloTest::bucketOnMoto(bucketName)) {}

    // The site's pipeline on moto, with the fastest encoder and the packager of the source tree.
    std::shared_ptr<CorePipeline> pipeline() {
        auto& moto = MotoServer::shared();
        LiveEndpoints endpoints;
        endpoints.storage = Core::StorageEndpoint{moto.scheme(), moto.host(), moto.port(), false};
        auto pipeline = std::make_shared<CorePipeline>(endpoints);
        pipeline->workRoot = work.path() / "work";
        pipeline->toolsDirectory = PublishingSupport::locatedTools().packager.parent_path();
        pipeline->encoder = std::make_shared<Core::X26xEncoder>("ultrafast");
        return pipeline;
    }

    BucketAccess access() const {
        return BucketAccess{SiteSettings{"acct",
                                         bucketName,
                                         "videos",
                                         *Hostname::parse("media.example.test"),
                                         *Hostname::parse("watch.example.test"),
                                         "v",
                                         {},
                                         {},
                                         {},
                                         std::nullopt,
                                         AudioLoudness::broadcast},
                            R2Credentials{MotoServer::shared().accessKeyID(), MotoServer::shared().accessKeyID(),
                                          MotoServer::shared().secretAccessKey(), std::nullopt}};
    }

    fs::path writeSheet(const std::string& body) {
        const fs::path sheet = work.path() / "videos.csv";
        std::ofstream(sheet, std::ios::binary) << body;
        return sheet;
    }

    QuarloTest::TempDir work;
    std::string bucketName;
    std::shared_ptr<Core::Bucket> bucket;
};

TEST_F(CoreBulkServiceTest, PreviewsPlansAndRunsASheetIntoTheBucket) {
    BatchLiveSupport::makeClip(work.path() / "sea.mp4");
    BatchLiveSupport::makeClip(work.path() / "hill.mp4");
    const fs::path sheet = writeSheet("File,Title,  \r\nsea.mp4,Sea Trip,a\r\nhill.mp4\r\nmissing.mp4,Gone,c\r\n");
    auto site = pipeline();
    auto cache = std::make_shared<Core::LibraryCache>(work.path() / "library.json", work.path() / "thumbnails");
    CoreBulkService service(site, cache, "Studio");

    const BulkSheetPreview preview = Core::runBlocking(service.openSheet(sheet));
    EXPECT_EQ(preview.input, sheet);
    EXPECT_EQ(preview.output, work.path() / "videos (published).csv");
    EXPECT_EQ(preview.origin, BulkSheetOrigin::input);
    ASSERT_EQ(preview.columns.size(), 3u);
    EXPECT_EQ(preview.columns[2].title(), "Column 3");
    EXPECT_EQ(preview.sampleRows,
              (std::vector<Core::DelimitedRecord>{
                  {"sea.mp4", "Sea Trip", "a"}, {"hill.mp4", "", ""}, {"missing.mp4", "Gone", "c"}}));
    EXPECT_NE(preview, Core::runBlocking(service.openSheet(sheet)));

    const BulkMapping mapping{preview.columns[0], preview.columns[1], std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(preview.planner->plan(mapping), (BulkPlan{3, 0, 0}));
    const auto missing = QuarloTest::thrownQuarloError([&] {
        preview.planner->plan(
            BulkMapping{BulkColumn{7, "Nowhere"}, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    });
    ASSERT_TRUE(missing);
    EXPECT_NE(std::string(missing->what()).find("Nowhere"), std::string::npos) << missing->what();

    std::mutex seen;
    std::vector<BulkRunProgress> reports;
    const BulkRunRequest request{sheet,
                                 mapping,
                                 ReimportMode::skip,
                                 std::nullopt,
                                 access(),
                                 2'000'000.0,
                                 UploadTuning{ParallelUploads::two, UploadPartSize::mib8}};
    const BulkRunProgress result = Core::runBlocking(service.run(request, [&](BulkRunProgress progress) {
        std::lock_guard lock(seen);
        reports.push_back(std::move(progress));
    }));

    EXPECT_EQ(result.counts, (BulkCounts{0, 2, 0, 0, 1, 0}));
    EXPECT_EQ(result.sheet, (BulkRunSheet{work.path() / "videos (published).csv", BulkSheetOrigin::input, 0}));
    ASSERT_EQ(result.rows.size(), 3u);
    EXPECT_EQ(result.rows[0].file, work.path() / "sea.mp4");
    EXPECT_EQ(result.rows[0].title, "Sea Trip");
    EXPECT_EQ(result.results.at(0),
              BulkRowResult::published({"videos/sea-trip", boost::urls::url("https://watch.example.test/v/sea-trip")}));
    EXPECT_EQ(result.results.at(1),
              BulkRowResult::published({"videos/hill", boost::urls::url("https://watch.example.test/v/hill")}));
    EXPECT_TRUE(std::holds_alternative<BulkRowResult::Failed>(result.results.at(2).value));
    EXPECT_TRUE(result.activeRows.empty());
    EXPECT_FALSE(result.eta);
    EXPECT_DOUBLE_EQ(result.fraction(), 1.0);

    // The run kept the site's library cache up to date.
    EXPECT_TRUE(std::filesystem::exists(work.path() / "library.json"));

    // The reports carried the rows in work with their phases and the job's progress.
    {
        std::lock_guard lock(seen);
        ASSERT_FALSE(reports.empty());
        bool uploading = false;
        for (const auto& report : reports) {
            EXPECT_EQ(report.rows, result.rows);
            for (const auto& row : report.activeRows)
                if (row.phase == BulkRowActivity::Phase::uploading && row.progress) uploading = true;
        }
        EXPECT_TRUE(uploading);
    }
    Core::runBlocking([&]() -> Core::Async<void> {
        EXPECT_TRUE(co_await bucket->objectExists("videos/sea-trip/master.m3u8"));
        EXPECT_TRUE(co_await bucket->objectExists("videos/hill/manifest.mpd"));
    });

    // The output copy is read next time; its done rows can be marked for a re-import.
    const BulkSheetPreview resumed = Core::runBlocking(service.openSheet(sheet));
    EXPECT_EQ(resumed.origin, BulkSheetOrigin::outputCopy);
    EXPECT_EQ(resumed.columns, preview.columns);
    EXPECT_EQ(resumed.planner->plan(mapping), (BulkPlan{3, 2, 0}));
    const BulkSheetPreview reopened = Core::runBlocking(service.reopenSheet(sheet, mapping));
    EXPECT_EQ(reopened.planner->plan(mapping), (BulkPlan{3, 0, 0}));
    EXPECT_EQ(Core::runBlocking(service.openSheet(sheet)).planner->plan(mapping), (BulkPlan{3, 0, 0}));

    service.setUploadLimit(UploadLimit::megabitsPerSecond(8));
    EXPECT_EQ(site->limiter()->bytesPerSecond(), 1'000'000u);
}

TEST_F(CoreBulkServiceTest, ReadsTheDurationsOfTheFilesThatCanBeProbed) {
    std::vector<fs::path> files;
    for (int i = 0; i < 6; ++i) {
        files.push_back(work.path() / ("clip-" + std::to_string(i) + ".mp4"));
        BatchLiveSupport::makeClip(files.back());
    }
    const fs::path text = work.path() / "notes.mp4";
    std::ofstream(text) << "not a video";
    files.push_back(text);
    files.push_back(work.path() / "gone.mp4");

    CoreBulkService service(pipeline(), nullptr, "Studio");
    std::mutex seen;
    std::vector<std::map<fs::path, double>> batches;
    Core::runBlocking(service.readDurations(files, [&](std::map<fs::path, double> durations) {
        std::lock_guard lock(seen);
        batches.push_back(std::move(durations));
    }));
    std::map<fs::path, double> all;
    for (const auto& batch : batches) {
        EXPECT_FALSE(batch.empty());
        for (const auto& [file, seconds] : batch) EXPECT_TRUE(all.emplace(file, seconds).second) << file;
    }
    ASSERT_EQ(all.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(all.at(files[static_cast<std::size_t>(i)]), 1.0, 0.2);
}

// A lease lapses when this computer saw its record unchanged for five minutes of its own
// continuous clock; the record's "updated", however far off, plays no part.
TEST_F(CoreBulkServiceTest, ReportsALeaseUntilItLapses) {
    std::atomic<std::int64_t> seconds{1'000'000};
    CoreBatchRunService service(
        pipeline(), [&seconds] { return Core::ContinuousClock::time_point(std::chrono::seconds(seconds.load())); });
    EXPECT_EQ(Core::runBlocking(service.activeRun(access())), std::nullopt);

    const auto write = [&](std::chrono::seconds offset) {
        const Core::BatchRunRecord record{
            "ID", Core::BatchRunKind::vimeoSync, "Studio",
            std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()) + offset};
        Core::runBlocking([&]() -> Core::Async<void> {
            co_await bucket->putObject(Core::BatchRunRecord::key(), Core::RequestBody(record.jsonData()),
                                       Core::BatchRunRecord::objectHeaders());
        });
    };
    const ActiveBatchRun studio{ActiveBatchRun::Kind::vimeoSync, "Studio", 5};
    write(std::chrono::minutes(-10));
    EXPECT_EQ(Core::runBlocking(service.activeRun(access())), studio);
    seconds += 299;
    EXPECT_EQ(Core::runBlocking(service.activeRun(access())), studio);
    seconds += 1;
    EXPECT_EQ(Core::runBlocking(service.activeRun(access())), std::nullopt);
    // Renewed, with a clock ten minutes ahead: live again for five minutes from now.
    write(std::chrono::minutes(10));
    EXPECT_EQ(Core::runBlocking(service.activeRun(access())), studio);
    seconds += 299;
    EXPECT_EQ(Core::runBlocking(service.activeRun(access())), studio);
    seconds += 1;
    EXPECT_EQ(Core::runBlocking(service.activeRun(access())), std::nullopt);
}

} // namespace
