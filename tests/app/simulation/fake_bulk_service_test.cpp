#include "simulation/fake_bulk_service.h"
#include "simulation_support.h"

#include <gtest/gtest.h>

using namespace Quarlo;
using namespace std::chrono_literals;
using QuarloCore::Async;
using QuarloTest::RecordingSleep;
using Error = FakeBulkService::SimulatedError;

namespace {

const std::filesystem::path sheetFile = "/data/talks.csv";

FakeBulkService::Configuration configuration() {
    FakeBulkService::Configuration configuration;
    configuration.tick = 250ms;
    configuration.simulatedSecondsPerTick = 1;
    configuration.latency = 400ms;
    configuration.cleanupTime = 700ms;
    configuration.buildSeconds = 3;
    configuration.rowBytes = 1'000'000;
    configuration.networkRate = 500'000;
    configuration.failureMarker = "fail";
    configuration.durations = {{"configured.mov", 42.5}};
    return configuration;
}

FakeBulkService::Sheet sheet(std::vector<std::vector<std::string>> rows) {
    return {{"File", "Title", "Reference"}, std::move(rows)};
}

BulkMapping mapping() { return {BulkColumn{0, "File"}, BulkColumn{1, "Title"}, BulkColumn{2, "Reference"}}; }

BulkRunRequest request(ReimportMode reimport = ReimportMode::skip, std::string folderPath = "videos") {
    return BulkRunRequest{sheetFile, mapping(), reimport, std::nullopt, QuarloTest::siteAccess(std::move(folderPath))};
}

struct Run {
    std::vector<BulkRunProgress> reports;
    BulkRunProgress last;
};

Run run(FakeBulkService& service, BulkRunRequest runRequest) {
    Run run;
    run.last = QuarloCore::runBlocking(service.run(
        std::move(runRequest), [&](BulkRunProgress progress) { run.reports.push_back(std::move(progress)); }));
    return run;
}

// The first report in which the row is in that phase; -1 when none is.
int firstReportWith(const Run& run, std::int64_t row, BulkRowActivity::Phase phase) {
    for (std::size_t i = 0; i < run.reports.size(); ++i)
        for (const auto& active : run.reports[i].activeRows)
            if (active.rowIndex == row && active.phase == phase) return static_cast<int>(i);
    return -1;
}

int firstReportWithResult(const Run& run, std::int64_t row) {
    for (std::size_t i = 0; i < run.reports.size(); ++i)
        if (run.reports[i].results.contains(row)) return static_cast<int>(i);
    return -1;
}

std::string folderOf(const BulkRowResult& result) { return FakeBulkService::locationOf(result).value().folder; }

} // namespace

TEST(FakeBulkService, OpensEverySpreadsheetAsTheConfiguredSheet) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 8; ++i) rows.push_back({"clip" + std::to_string(i) + ".mov"});
    rows[1] = {"  ", "\n"};
    RecordingSleep time;
    FakeBulkService service(configuration(), sheet(rows), time.sleep());

    const auto preview = QuarloCore::runBlocking(service.openSheet("/data/talks.CSV"));
    EXPECT_EQ(preview.input, "/data/talks.CSV");
    EXPECT_EQ(preview.output, "/data/talks (published).CSV");
    EXPECT_EQ(preview.origin, BulkSheetOrigin::input);
    EXPECT_EQ(preview.columns, (std::vector<BulkColumn>{{0, "File"}, {1, "Title"}, {2, "Reference"}}));
    ASSERT_EQ(preview.sampleRows.size(), 5u);
    EXPECT_EQ(preview.sampleRows[0], (std::vector<std::string>{"clip0.mov", "", ""}));
    EXPECT_EQ(preview.sampleRows[1], (std::vector<std::string>{"  ", "\n", ""})) << "blank rows are samples too";
    EXPECT_EQ(preview.planner->plan(mapping()), (BulkPlan{7, 0, 0})) << "the blank row is not counted";
    EXPECT_EQ(time.sleeps(), (std::vector<RecordingSleep::Duration>{400ms}));

    const auto again = QuarloCore::runBlocking(service.openSheet("/data/talks.CSV"));
    EXPECT_NE(again.id, preview.id);
}

TEST(FakeBulkService, RefusesWhatIsNoSpreadsheet) {
    FakeBulkService service(configuration(), sheet({}), RecordingSleep().sleep());
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {"/data/talks.xlsx", "talks.xlsx"},
        {"https://example.com/talks.csv", "talks.csv"},
        {"/data/talks", "talks"},
    };
    for (const auto& [file, name] : cases) {
        const auto error = QuarloTest::thrownBy<Error>([&]() -> Async<void> { co_await service.openSheet(file); });
        EXPECT_EQ(error, Error::notASpreadsheet(name)) << file;
        EXPECT_EQ(error.description(), "“" + name + "” is not a CSV or TSV file. This failure is simulated.");
    }
    for (const auto* accepted : {"/data/a.tsv", "/data/b.TXT", "/data/c.csv"})
        EXPECT_NO_THROW(QuarloCore::runBlocking(service.openSheet(accepted))) << accepted;
}

TEST(FakeBulkService, OutputCopySitsBesideTheSpreadsheet) {
    const std::pair<std::filesystem::path, std::filesystem::path> cases[] = {
        {"/data/talks.csv", "/data/talks (published).csv"},
        {"/data/talks", "/data/talks (published)"},
        {"/data/my.talks.tsv", "/data/my.talks (published).tsv"},
    };
    for (const auto& [input, output] : cases) EXPECT_EQ(FakeBulkService::outputURL(input), output) << input;
}

TEST(FakeBulkService, MappingsMustMatchTheHeaderAtTheirIndex) {
    FakeBulkService service(configuration(), {{"Title", "File", "Notes", "File", "X"}, {{"t", "a.mov"}}},
                            RecordingSleep().sleep());
    const auto preview = QuarloCore::runBlocking(service.openSheet(sheetFile));
    const std::pair<BulkMapping, std::string> cases[] = {
        {{BulkColumn{7, "File"}}, "File"},
        {{BulkColumn{1, "File"}, BulkColumn{2, "Title"}}, "Title"}, // "Title" stands at index 0
        {{BulkColumn{1, "File"}, std::nullopt, std::nullopt, std::nullopt, BulkColumn{4, "Folder"}}, "Folder"},
    };
    for (const auto& [bad, column] : cases) {
        const auto planned = QuarloTest::thrownError<Error>([&] { preview.planner->plan(bad); });
        ASSERT_TRUE(planned);
        EXPECT_EQ(*planned, Error::missingColumn(column));
        EXPECT_EQ(planned->description(), "The spreadsheet has no column “" + column + "”. This failure is simulated.");
        EXPECT_EQ(QuarloTest::thrownBy<Error>([&]() -> Async<void> { co_await service.reopenSheet(sheetFile, bad); }),
                  Error::missingColumn(column));
        auto runRequest = request();
        runRequest.mapping = bad;
        EXPECT_EQ(QuarloTest::thrownBy<Error>([&]() -> Async<void> { co_await service.run(runRequest, [](auto) {}); }),
                  Error::missingColumn(column));
        EXPECT_EQ(service.state().lastRunRequest, runRequest) << "stored before the check";
    }
    EXPECT_EQ(preview.planner->plan({BulkColumn{3, "File"}}), (BulkPlan{1, 0, 0}));
}

TEST(FakeBulkService, ReadsDurationsByFileName) {
    RecordingSleep time;
    FakeBulkService service(configuration(), sheet({}), time.sleep());
    std::vector<std::map<std::filesystem::path, double>> calls;
    const auto record = [&](std::map<std::filesystem::path, double> durations) {
        calls.push_back(std::move(durations));
    };

    QuarloCore::runBlocking(service.readDurations({"/v/a", "/v/clip.mov", "/w/configured.mov", "/v/a"}, record));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::map<std::filesystem::path, double>{
                            {"/v/a", 117}, {"/v/clip.mov", 295}, {"/w/configured.mov", 42.5}}));

    QuarloCore::runBlocking(service.readDurations({}, record));
    EXPECT_EQ(calls.size(), 1u) << "an empty list calls nothing back";
    EXPECT_EQ(service.state().lastDurationRead, std::vector<std::filesystem::path>{});
    EXPECT_EQ(time.count(), 1u);
}

TEST(FakeBulkService, ACancelledDurationReadEndsQuietly) {
    RecordingSleep time;
    time.onSleep(QuarloTest::blockAt(1));
    FakeBulkService service(configuration(), sheet({}), time.sleep());
    bool called = false;
    QuarloTest::Started<void> read(service.readDurations({"/v/a.mov"}, [&](auto) { called = true; }));
    time.waitForCount(1);
    read.task.cancel();
    EXPECT_TRUE(read.outcome().succeeded());
    EXPECT_FALSE(called);
}

TEST(FakeBulkRun, BuildsOneRowWhileTheRowBeforeItUploads) {
    RecordingSleep time;
    auto config = configuration();
    config.existingFolders = {{"OLD", "videos/intro"}};
    FakeBulkService service(config, sheet({{"a.mov", "Intro"}, {"b.mov", "Intro"}, {"c.mov", "!!!"}}), time.sleep());
    const auto result = run(service, request());

    ASSERT_EQ(result.reports.size(), 16u);
    using Phase = BulkRowActivity::Phase;
    const std::tuple<std::int64_t, int, int, int, int> expected[] = {
        // row, preparing, building, uploading, finished
        {0, 1, 2, 5, 7},
        {1, 5, 6, 9, 11},
        {2, 9, 10, 13, 15},
    };
    for (const auto& [row, preparing, building, uploading, finished] : expected) {
        EXPECT_EQ(firstReportWith(result, row, Phase::preparing), preparing) << row;
        EXPECT_EQ(firstReportWith(result, row, Phase::building), building) << row;
        EXPECT_EQ(firstReportWith(result, row, Phase::uploading), uploading) << row;
        EXPECT_EQ(firstReportWithResult(result, row), finished) << row;
    }
    EXPECT_EQ(firstReportWith(result, 0, Phase::waitingForUpload), -1) << "the upload was free";
    EXPECT_EQ(result.last.counts, (BulkCounts{0, 3, 0, 0, 0, 0}));
    EXPECT_EQ(result.last.eta, 0);
    EXPECT_EQ(result.last.results.at(0),
              BulkRowResult::published({"videos/intro-1", boost::urls::url("https://www.example.com/intro-1")}));
    EXPECT_EQ(folderOf(result.last.results.at(1)), "videos/intro-2");
    EXPECT_EQ(folderOf(result.last.results.at(2)), "videos/video");

    const auto first = result.reports.front();
    EXPECT_EQ(first.counts, (BulkCounts{0, 0, 0, 0, 0, 3}));
    EXPECT_EQ(first.eta, 3 * 3 * 0.25) << "max(build 3 s, upload 2 s) × 3 rows × 0.25 s per step";
    EXPECT_EQ(first.sheet, (BulkRunSheet{"/data/talks (published).csv", BulkSheetOrigin::input, 0}));
    EXPECT_EQ(first.rows[0].file, std::filesystem::path("/data/a.mov"));

    const auto sleeps = time.sleeps();
    ASSERT_EQ(sleeps.size(), 16u);
    EXPECT_EQ(sleeps.front(), 400ms);
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 250ms), 15);
}

TEST(FakeBulkRun, BuildingEncodesForFourFifthsThenPackages) {
    auto config = configuration();
    config.buildSeconds = 5;
    FakeBulkService service(config, sheet({{"a.mov"}}), RecordingSleep().sleep());
    const auto result = run(service, request());
    const std::tuple<std::size_t, JobProgress::Stage, double, std::optional<double>> expected[] = {
        {2, JobProgress::Stage::encoding, 0, 4.2},
        {3, JobProgress::Stage::encoding, 0.25, 4.2},
        {5, JobProgress::Stage::encoding, 0.75, 4.2},
        {6, JobProgress::Stage::packaging, 0, std::nullopt},
    };
    for (const auto& [report, stage, fraction, speed] : expected) {
        const auto& active = result.reports.at(report).activeRows.at(0);
        ASSERT_EQ(active.phase, BulkRowActivity::Phase::building) << report;
        EXPECT_EQ(active.folder, "videos/a");
        EXPECT_FALSE(active.isReplacement);
        EXPECT_EQ(active.progress->stage, stage) << report;
        EXPECT_DOUBLE_EQ(active.progress->stageFraction, fraction) << report;
        EXPECT_EQ(active.progress->encodeSpeed, speed) << report;
        EXPECT_EQ(active.progress->uploadTotalBytes, 0u);
    }
    EXPECT_EQ(result.reports.at(7).activeRows.at(0).phase, BulkRowActivity::Phase::uploading);
}

TEST(FakeBulkRun, NamesNewFoldersAfterTitlesAndFileNames) {
    const std::tuple<std::map<std::string, std::string>, std::string, std::vector<std::string>> cases[] = {
        {{}, "videos", {"videos/intro", "videos/intro-1", "videos/my-talk", "videos/video"}},
        {{{"R", "videos/intro"}}, "videos", {"videos/intro-1", "videos/intro-2", "videos/my-talk", "videos/video"}},
        {{}, "", {"intro", "intro-1", "my-talk", "video"}},
    };
    for (const auto& [existing, folderPath, folders] : cases) {
        auto config = configuration();
        config.existingFolders = existing;
        config.buildSeconds = 1;
        FakeBulkService service(config,
                                sheet({{"a.mov", "Intro"}, {"b.mov", "Intro"}, {"My Talk.mov"}, {"c.mov", "?!"}}),
                                RecordingSleep().sleep());
        const auto result = run(service, request(ReimportMode::skip, folderPath));
        std::vector<std::string> made;
        for (const auto& [row, outcome] : result.last.results) made.push_back(folderOf(outcome));
        EXPECT_EQ(made, folders) << folderPath;
    }
}

TEST(FakeBulkRun, TheUploadLimitSlowsUploadsButNotTheReportedRate) {
    FakeBulkService service(configuration(), sheet({{"a.mov"}}), RecordingSleep().sleep());
    service.setUploadLimit(UploadLimit::megabitsPerSecond(2));
    const auto result = run(service, request());
    EXPECT_EQ(firstReportWith(result, 0, BulkRowActivity::Phase::uploading), 5);
    EXPECT_EQ(firstReportWithResult(result, 0), 9) << "four steps at 250,000 bytes per second";
    const auto& uploading = result.reports[6].activeRows.at(0).progress.value();
    EXPECT_EQ(uploading.uploadedBytes, 250'000u);
    EXPECT_EQ(uploading.uploadTotalBytes, 1'000'000u);
    EXPECT_DOUBLE_EQ(uploading.stageFraction, 0.25);
    EXPECT_EQ(uploading.uploadRate, 500'000);
    EXPECT_EQ(result.reports[6].eta, 3 * 1 * 0.25) << "from the configured rate";
}

TEST(FakeBulkRun, FilesWithTheMarkerFailHalfwayThroughTheirUpload) {
    const std::pair<std::string, std::vector<bool>> cases[] = {{"fail", {true, true, false}},
                                                               {"FAIL", {false, false, false}}};
    for (const auto& [marker, fails] : cases) {
        auto config = configuration();
        config.failureMarker = marker;
        FakeBulkService service(config, sheet({{"Intro-FAIL.mov"}, {"fail.mp4"}, {"ok.mov"}}),
                                RecordingSleep().sleep());
        const auto result = run(service, request());
        for (std::int64_t row = 0; row < 3; ++row) {
            const auto& outcome = result.last.results.at(row);
            if (fails[row])
                EXPECT_EQ(outcome,
                          BulkRowResult::failed("The upload failed after 5 attempts: The storage is busy. Try again "
                                                "later. This failure is simulated."))
                    << marker << row;
            else
                EXPECT_TRUE(std::holds_alternative<BulkRowResult::Published>(outcome.value)) << marker << row;
        }
        EXPECT_EQ(firstReportWithResult(result, 0), fails[0] ? 6 : 7) << "uploads start in step 5 and take two steps";
    }
}

TEST(FakeBulkRun, ARowWithoutAFileFailsAndTheRunGoesOn) {
    FakeBulkService service(configuration(), sheet({{"", "Lost"}, {"b.mov", "Found"}}), RecordingSleep().sleep());
    const auto result = run(service, request());
    EXPECT_EQ(result.last.results.at(0), BulkRowResult::failed("The row has no file."));
    EXPECT_EQ(firstReportWithResult(result, 0), 2);
    EXPECT_EQ(firstReportWith(result, 1, BulkRowActivity::Phase::preparing), 2) << "the next row starts at once";
    EXPECT_EQ(result.last.counts, (BulkCounts{0, 1, 0, 0, 1, 0}));
}

TEST(FakeBulkRun, ReferencesFindTheirFolders) {
    auto config = configuration();
    config.existingFolders = {{"REF-1", "videos/old-talk"}};
    const auto rows = sheet({{"a.mov", "A", "REF-1"}, {"b.mov", "B"}, {"c.mov", "C", "REF-1"}});
    const BulkLocation old{"videos/old-talk", boost::urls::url("https://www.example.com/old-talk")};
    {
        FakeBulkService service(config, rows, RecordingSleep().sleep());
        const auto result = run(service, request(ReimportMode::skip));
        EXPECT_EQ(result.last.results.at(0), BulkRowResult::skipped(old));
        EXPECT_EQ(result.last.results.at(2), BulkRowResult::skipped(old));
        EXPECT_EQ(firstReportWithResult(result, 0), 2) << "in the step after it was prepared";
        EXPECT_EQ(firstReportWith(result, 0, BulkRowActivity::Phase::building), -1);
        EXPECT_EQ(firstReportWith(result, 1, BulkRowActivity::Phase::preparing), 2);
    }
    {
        FakeBulkService service(config, rows, RecordingSleep().sleep());
        const auto result = run(service, request(ReimportMode::videoAndAudio));
        EXPECT_EQ(result.last.results.at(0), BulkRowResult::replaced(old, std::nullopt));
        EXPECT_EQ(result.last.results.at(2), BulkRowResult::skipped(old)) << "a folder is replaced once per run";
        EXPECT_EQ(result.last.counts, (BulkCounts{0, 1, 1, 1, 0, 0}));
    }
}

TEST(FakeBulkRun, FinishedRowsShowWhenTheSheetIsOpenedAgain) {
    FakeBulkService service(configuration(), sheet({{"a.mov", "A"}, {"fail.mov", "B"}, {"c.mov", "C"}}),
                            RecordingSleep().sleep());
    run(service, request());
    auto preview = QuarloCore::runBlocking(service.openSheet(sheetFile));
    EXPECT_EQ(preview.origin, BulkSheetOrigin::outputCopy);
    EXPECT_EQ(preview.planner->plan(mapping()), (BulkPlan{3, 2, 0}));

    RecordingSleep time;
    FakeBulkService quick(configuration(), sheet({{"a.mov", "A"}}), time.sleep());
    run(quick, request());
    const auto again = run(quick, request());
    ASSERT_EQ(again.reports.size(), 1u) << "nothing is left to run";
    EXPECT_EQ(again.last.counts, (BulkCounts{1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(again.last.eta, 0);
    EXPECT_EQ(again.last.sheet.origin, BulkSheetOrigin::outputCopy);
    EXPECT_EQ(again.last.rows[0].recordedStatus, "Published");
    EXPECT_EQ(again.last.rows[0].recordedPageURL, boost::urls::url("https://www.example.com/a"));
    EXPECT_EQ(time.sleeps().back(), 400ms) << "no step was waited";

    FakeBulkService blank(configuration(), sheet({{"", " "}, {}}), RecordingSleep().sleep());
    const auto empty = run(blank, request());
    EXPECT_TRUE(empty.last.rows.empty());
    EXPECT_EQ(empty.last.counts, BulkCounts{});
}

TEST(FakeBulkRun, ReopenedRowsAreReimportedIntoTheirFolders) {
    for (const auto mode : {ReimportMode::skip, ReimportMode::videoAndAudio}) {
        FakeBulkService service(configuration(), sheet({{"a.mov", "A"}, {"fail.mov", "B"}, {"c.mov", "C"}}),
                                RecordingSleep().sleep());
        run(service, request());
        const auto preview = QuarloCore::runBlocking(service.reopenSheet(sheetFile, mapping()));
        EXPECT_EQ(preview.origin, BulkSheetOrigin::outputCopy);
        EXPECT_EQ(preview.planner->plan(mapping()), (BulkPlan{3, 0, 0}));
        const auto marked = service.state();
        EXPECT_EQ(marked.reimportRequests.at(sheetFile),
                  (std::map<std::int64_t, std::string>{{0, "videos/a"}, {2, "videos/c"}}));
        EXPECT_EQ(marked.records.at(sheetFile).size(), 1u) << "the failure stays";

        const auto result = run(service, request(mode));
        const auto& rows = result.reports.front().rows;
        EXPECT_EQ(rows[0].recordedStatus, "To re-import");
        EXPECT_EQ(rows[0].recordedFolder, "videos/a");
        EXPECT_EQ(rows[0].recordedPageURL, std::nullopt);
        EXPECT_EQ(rows[1].recordedStatus,
                  "Failed: The upload failed after 5 attempts: The storage is busy. Try again later. This failure "
                  "is simulated.");
        EXPECT_EQ(result.reports.front().counts.left, 3);
        if (mode == ReimportMode::skip) {
            EXPECT_EQ(result.last.results.at(0),
                      BulkRowResult::published({"videos/a", boost::urls::url("https://www.example.com/a")}));
            EXPECT_EQ(firstReportWith(result, 0, BulkRowActivity::Phase::building), -1);
        } else {
            EXPECT_EQ(
                result.last.results.at(2),
                BulkRowResult::replaced({"videos/c", boost::urls::url("https://www.example.com/c")}, std::nullopt));
            const auto building = firstReportWith(result, 0, BulkRowActivity::Phase::building);
            ASSERT_GE(building, 0);
            EXPECT_TRUE(result.reports[static_cast<std::size_t>(building)].activeRows.at(0).isReplacement);
        }
        EXPECT_TRUE(service.state().reimportRequests.at(sheetFile).empty()) << "the marks are cleared";
    }
}

TEST(FakeBulkRun, AStoppedRunCleansUpAndKeepsWhatItFinished) {
    RecordingSleep time;
    time.onSleep(QuarloTest::blockAt(9)); // the wait before step 8
    FakeBulkService service(configuration(), sheet({{"a.mov"}, {"b.mov"}}), time.sleep());
    std::vector<BulkRunProgress> reports;
    QuarloTest::Started<BulkRunProgress> running(
        service.run(request(), [&](BulkRunProgress progress) { reports.push_back(std::move(progress)); }));
    time.waitForCount(9);
    running.task.cancel();
    EXPECT_TRUE(running.outcome().cancelled());
    EXPECT_EQ(reports.size(), 8u) << "nothing is reported after the stop";
    EXPECT_EQ(time.sleeps().back(), 700ms) << "the clean-up wait, though the task is cancelled";
    const auto records = service.state().records.at(sheetFile);
    EXPECT_EQ(records.size(), 1u);
    EXPECT_TRUE(records.contains(0)) << "row 1 was building";
}

TEST(FakeBulkRun, ACancelledLatencyWaitEndsTheRunAtOnce) {
    RecordingSleep time;
    time.onSleep(QuarloTest::blockAt(1));
    auto config = configuration();
    config.unreadableFolder = "videos/newer";
    FakeBulkService service(config, sheet({{"a.mov"}}), time.sleep());
    QuarloTest::Started<BulkRunProgress> running(service.run(request(), [](auto) {}));
    time.waitForCount(1);
    running.task.cancel();
    EXPECT_TRUE(running.outcome().cancelled());
    EXPECT_EQ(time.count(), 1u) << "no clean-up wait";

    const auto error =
        QuarloTest::thrownBy<Error>([&]() -> Async<void> { co_await service.run(request(), [](auto) {}); });
    EXPECT_EQ(error, Error::unreadableFolder("videos/newer"));
    EXPECT_EQ(error.description(),
              "The bulk upload did not start. In the bucket, the folder “videos/newer” has a video.json that this "
              "version of Quarlo cannot read. Quarlo cannot see the reference of such a folder, so it could publish "
              "a duplicate. Update Quarlo, then start the bulk upload again. This failure is simulated.");
    EXPECT_TRUE(service.state().records.empty());
}
