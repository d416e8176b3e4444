// The pages of the bulk upload window, offscreen, each over a model in its phase: the counts
// line, the run page and its stop, the column mapping page with its sections, and the end page.
#include "app/bulk/bulk_test_support.h"
#include "bulk/bulk_end_view.h"
#include "bulk/bulk_mapping_sections.h"
#include "bulk/bulk_mapping_view.h"
#include "bulk/bulk_run_view.h"
#include "bulk/bulk_upload_model.h"
#include "common/text.h"
#include "simulation/fake_bulk_service.h"
#include "support/app/drop_down_keys.h"
#include "support/app/keyboard_access_scope.h"
#include "support/app/workspace_fixture.h"
#include "support/temp_dir.h"
#include "widgets/bouncing_symbol.h"
#include "widgets/elided_label.h"
#include "widgets/pickers.h"
#include "widgets/symbols.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>

using namespace Quarlo;
using namespace Quarlo::Testing;
using Phase = BulkUploadModel::Phase;
using QuarloTest::location;
using QuarloTest::sheetRow;

namespace {

// Counts as told, or fails with the message when it is set.
class TestPlanner final : public BulkSheetPlanner {
public:
    BulkPlan answer;
    std::optional<std::string> failure;
    int calls = 0;
    BulkPlan plan(const BulkMapping&) override {
        ++calls;
        if (failure) throw std::runtime_error(*failure);
        return answer;
    }
};

BulkSheetPreview preview(std::vector<std::string> header, std::shared_ptr<BulkSheetPlanner> planner,
                         BulkSheetOrigin origin = BulkSheetOrigin::input, std::size_t rows = 3) {
    BulkSheetPreview sheet;
    sheet.id = "sheet-" + std::to_string(reinterpret_cast<std::uintptr_t>(planner.get()));
    sheet.input = "/home/me/Videos/talks.csv";
    sheet.output = "/home/me/Videos/talks (published).csv";
    sheet.origin = origin;
    for (std::size_t index = 0; index < header.size(); ++index)
        sheet.columns.push_back(BulkColumn{static_cast<std::int64_t>(index), header[index]});
    for (std::size_t row = 0; row < rows; ++row) {
        std::vector<std::string> cells;
        for (std::size_t column = 0; column < header.size(); ++column)
            cells.push_back("r" + std::to_string(row) + "c" + std::to_string(column));
        sheet.sampleRows.push_back(cells);
    }
    sheet.planner = std::move(planner);
    return sheet;
}

BulkMappingState::PlanStatus counted(std::int64_t rows, std::int64_t done, std::int64_t added) {
    return BulkMappingState::PlanStatus::counted(BulkPlan{rows, done, added});
}

BulkRunProgress progress(BulkCounts counts, std::optional<double> eta, std::int64_t added = 0) {
    BulkRunProgress value;
    value.sheet = BulkRunSheet{"/home/me/Videos/videos (published).csv", BulkSheetOrigin::input, added};
    value.counts = counts;
    value.eta = eta;
    return value;
}

// A model over the simulated service and a recording host, with the pages' environment.
struct Pages : ::testing::Test, WorkspaceFixture {
    Pages() {
        service = std::make_shared<FakeBulkService>(FakeBulkService::Configuration{}, FakeBulkService::Sheet{});
        model = std::make_unique<BulkUploadModel>(service, recorder.host());
        environment.bulk = model.get();
        environment.site = make().flow();
        environment.revealFile = [this](const std::filesystem::path& file) { revealed.push_back(file); };
        environment.openFile = [this](const std::filesystem::path& file) { openedFiles.push_back(file); };
    }

    BulkRunState running(std::optional<BulkRunProgress> report, bool stopping = false) {
        BulkRunState state{.request = BulkRunRequest{.access = BucketAccess{site(), credentials()}}};
        state.progress = std::move(report);
        state.isStopping = stopping;
        if (state.progress) state.rows = {{sheetRow(0, "a.mov"), BulkRowState::waiting(), {}}};
        return state;
    }

    QuarloTest::RecordingHost recorder;
    std::shared_ptr<FakeBulkService> service;
    std::unique_ptr<BulkUploadModel> model;
    BulkPageEnvironment environment;
    std::vector<std::filesystem::path> revealed;
    std::vector<std::filesystem::path> openedFiles;
};

} // namespace

TEST(BulkCountsLine, ShowsTheCountsThatAreNotZero) {
    using Kind = BulkCountsLine::Kind;
    using Part = BulkCountsLine::Part;
    struct Case {
        std::optional<BulkCounts> counts;
        Kind kind;
        bool ended;
        std::vector<Part> parts;
    };
    const Case cases[] = {
        {std::nullopt, Kind::upload, false, {{" ", false}}},
        {BulkCounts{0, 2, 0, 0, 1, 5},
         Kind::upload,
         false,
         {{"2 published", false}, {"1 failed", true}, {"5 left", false}}},
        {BulkCounts{0, 2, 0, 0, 1, 5},
         Kind::upload,
         true,
         {{"2 published", false}, {"1 failed", true}, {"5 not finished", false}}},
        {BulkCounts{0, 2, 0, 0, 1, 5},
         Kind::sync,
         false,
         {{"2 imported", false}, {"1 failed", true}, {"5 left", false}}},
        {BulkCounts{0, 0, 3, 4, 0, 0}, Kind::upload, true, {{"3 re-imported", false}, {"4 skipped", false}}},
        {BulkCounts{}, Kind::upload, false, {{"Nothing to do", false}}},
        {BulkCounts{3, 0, 0, 0, 0, 0}, Kind::upload, true, {{"Nothing to do", false}}},
    };
    for (const Case& expected : cases)
        EXPECT_EQ(BulkCountsLine::parts(expected.counts, expected.kind, expected.ended), expected.parts);

    BulkCountsLine line(Kind::upload, false);
    line.setCounts(BulkCounts{0, 2, 0, 0, 1, 5});
    EXPECT_EQ(line.text(), "2 published \u00B7 1 failed \u00B7 5 left");
    const auto labels = line.findChildren<QLabel*>();
    EXPECT_EQ(labels.size(), 5) << "three parts and two dots";
    // The counts of an ended run no longer change: they read in the window's own face.
    BulkCountsLine ended(Kind::upload, true);
    ended.setCounts(BulkCounts{0, 2, 0, 0, 1, 0});
    for (QLabel* label : ended.findChildren<QLabel*>())
        EXPECT_NE(label->font().styleHint(), QFont::Monospace) << label->text().toStdString();
}

TEST(BulkCountsLine, CountsAChangedNumberToItsNewValue) {
    BulkCountsLine line(BulkCountsLine::Kind::upload, false);
    line.setCounts(BulkCounts{0, 2, 0, 0, 1, 50});
    EXPECT_FALSE(line.counting()->state() == QAbstractAnimation::Running) << "the first counts show at once";
    EXPECT_EQ(line.shownText(), "2 published \u00B7 1 failed \u00B7 50 left");
    for (QLabel* label : line.findChildren<QLabel*>())
        if (label->text().contains(QStringLiteral("published")))
            EXPECT_EQ(label->font().styleHint(), QFont::Monospace) << "digits keep their width";

    line.setCounts(BulkCounts{0, 12, 0, 0, 1, 40});
    EXPECT_EQ(line.text(), "12 published \u00B7 1 failed \u00B7 40 left") << "the text tells the new counts at once";
    ASSERT_EQ(line.counting()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(line.shownText(), "2 published \u00B7 1 failed \u00B7 50 left")
        << "the count starts from the old numbers";
    line.counting()->setCurrentTime(BulkCountsLine::countingMilliseconds / 2);
    const QString halfway = line.shownText();
    EXPECT_NE(halfway, line.text());
    EXPECT_NE(halfway, "2 published \u00B7 1 failed \u00B7 50 left");
    EXPECT_TRUE(halfway.endsWith(QStringLiteral(" left")));

    // Newer counts take over from where the count is, and end exactly at their numbers.
    line.setCounts(BulkCounts{0, 15, 0, 0, 1, 37});
    EXPECT_EQ(line.counting()->currentTime(), 0);
    EXPECT_EQ(line.shownText(), halfway);
    line.counting()->setCurrentTime(BulkCountsLine::countingMilliseconds);
    EXPECT_NE(line.counting()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(line.shownText(), "15 published \u00B7 1 failed \u00B7 37 left");
    EXPECT_EQ(line.shownText(), line.text());

    // Another set of parts is laid out at once, without counting.
    line.setCounts(BulkCounts{0, 15, 0, 0, 1, 0});
    EXPECT_NE(line.counting()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(line.shownText(), "15 published \u00B7 1 failed");
}

TEST_F(Pages, TheEndPagesSymbolBouncesOnceWhenShown) {
    BulkEndState state{"/home/me/Videos/talks.csv",
                       BulkEndState::Ending::completed,
                       BulkRunSheet{"/home/me/Videos/talks (published).csv"},
                       BulkCounts{0, 3, 0, 0, 0, 0},
                       {}};
    BulkEndView view(environment, state);
    EXPECT_FALSE(view.symbol()->isBouncing());
    view.show();
    EXPECT_TRUE(view.symbol()->isBouncing());
    view.symbol()->animation()->setCurrentTime(BouncingSymbol::durationMilliseconds);
    EXPECT_EQ(view.symbol()->scale(), 1);
}

TEST_F(Pages, TheRunPageTellsHowFarTheRunIs) {
    struct Case {
        BulkRunState state;
        QString timeLeft, note;
        bool indeterminate, reading;
    };
    const Case cases[] = {
        {running(std::nullopt), " ", "Starting\u2026", true, true},
        {running(progress({0, 1, 0, 0, 0, 4}, std::nullopt)), "Time left not known yet",
         "Results: videos (published).csv", false, false},
        {running(progress({0, 1, 0, 0, 0, 4}, 720)), "About 12 min left", "Results: videos (published).csv", false,
         false},
        {running(progress({3, 0, 0, 0, 0, 0}, 0)), "A few seconds left",
         "3 rows were done earlier. Results: videos (published).csv", false, false},
        {running(progress({1, 0, 0, 0, 0, 4}, 30, 3)), "About 30s left",
         "1 row was done earlier. Quarlo added 3 new rows from the spreadsheet. Results: videos (published).csv", false,
         false},
        {running(progress({0, 0, 0, 0, 0, 4}, 30, 1)), "About 30s left",
         "Quarlo added 1 new row from the spreadsheet. Results: videos (published).csv", false, false},
        {running(progress({0, 1, 0, 0, 0, 4}, 720), true), " ",
         "Stopping. The rows in progress delete their uploaded files\u2026", true, false},
    };
    BulkRunView view(environment, cases[0].state);
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.note.toStdString());
        view.setState(expected.state);
        EXPECT_EQ(view.timeLeft()->text(), expected.timeLeft);
        EXPECT_EQ(view.note()->text(), expected.note);
        EXPECT_EQ(view.progressBar()->maximum() == 0, expected.indeterminate);
        EXPECT_EQ(view.showsReading(), expected.reading);
        EXPECT_EQ(view.stopButton()->isEnabled(), !expected.state.isStopping);
        EXPECT_EQ(view.uploadSpeed()->isEnabled(), !expected.state.isStopping);
    }
    view.setState(running(progress({0, 1, 0, 0, 0, 3}, 60)));
    EXPECT_EQ(view.progressBar()->value(), 250);
    EXPECT_EQ(view.countsLine()->text(), "1 published \u00B7 3 left");
}

TEST_F(Pages, TheUploadSpeedOfTheRunIsTheSites) {
    BulkRunView view(environment, running(progress({0, 1, 0, 0, 0, 3}, 60)));
    SiteWorkspace& site = *workspace;
    QComboBox* box = view.uploadSpeed()->box();
    const auto& choices = UploadLimit::choices();
    const int fifty = static_cast<int>(std::find(choices.begin(), choices.end(), UploadLimit::megabitsPerSecond(50)) -
                                       choices.begin());
    const int hundred = fifty + 1;
    EXPECT_EQ(box->currentIndex(), fifty) << "the site's limit";
    box->setCurrentIndex(hundred);
    Q_EMIT box->activated(hundred);
    EXPECT_EQ(site.flow()->uploadLimit(), UploadLimit::megabitsPerSecond(100));
    const auto siteBulk = std::dynamic_pointer_cast<FakeBulkService>(site.services().bulk);
    ASSERT_TRUE(siteBulk);
    EXPECT_EQ(siteBulk->state().uploadLimit, UploadLimit::megabitsPerSecond(100)) << "the running upload changes speed";
}

TEST_F(Pages, StopAsksFirstAndKeepGoingLeavesTheRun) {
    model->setPhase(Phase::running(running(progress({0, 1, 0, 0, 0, 3}, 60))));
    BulkRunView view(environment, model->phase().get<Phase::Running>()->state);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QTest::keyClick(&view, Qt::Key_Escape);
    ASSERT_TRUE(view.isConfirmingStop());
    QMessageBox* box = view.stopConfirmation();
    EXPECT_EQ(box->text(), "Stop the bulk upload?");
    const auto button = [&box](const QString& text) -> QAbstractButton* {
        for (QAbstractButton* each : box->buttons())
            if (each->text() == text) return each;
        return nullptr;
    };
    ASSERT_TRUE(button("Keep Going") && button("Stop"));
    button("Keep Going")->click();
    EXPECT_TRUE(processUntil([&] { return !view.isConfirmingStop(); }));
    EXPECT_FALSE(model->phase().get<Phase::Running>()->state.isStopping);

    view.stopButton()->click();
    ASSERT_TRUE(view.isConfirmingStop());
    const auto stop = [&] { return button("Stop"); };
    box = view.stopConfirmation();
    stop()->click();
    ASSERT_TRUE(model->phase().get<Phase::Running>()->state.isStopping);
    view.setState(model->phase().get<Phase::Running>()->state);
    EXPECT_TRUE(processUntil([&] { return !view.isConfirmingStop(); }));
    EXPECT_FALSE(view.stopButton()->isEnabled());
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.isConfirmingStop()) << "Escape no longer asks";
    view.confirmStop();
    EXPECT_FALSE(view.isConfirmingStop());
}

TEST(BulkMappingTexts, ThePlanSummaryCountsTheRowsToPublish) {
    const std::pair<BulkPlan, QString> cases[] = {
        {{12, 4, 2}, "12 rows \u00B7 4 done \u00B7 2 new \u00B7 10 to publish"},
        {{1, 0, 0}, "1 row \u00B7 1 to publish"},
        {{0, 0, 0}, "0 rows \u00B7 0 to publish"},
        {{3, 3, 0}, "3 rows \u00B7 3 done \u00B7 0 to publish"},
    };
    for (const auto& [plan, text] : cases) EXPECT_EQ(bulkPlanSummary(plan), text);
    EXPECT_EQ(abbreviatedFolder(QDir::homePath().toStdString() + "/Videos/a.csv"), "~/Videos");
    EXPECT_EQ(abbreviatedFolder("/srv/clips/a.csv"), "/srv/clips");
}

TEST(BulkMappingTexts, TheOriginNoticeSaysWhereTheResultsGo) {
    auto planner = std::make_shared<TestPlanner>();
    const QString copy = "talks (published).csv";
    struct Case {
        BulkSheetOrigin origin;
        BulkMappingState::PlanStatus plan;
        QString title, message;
    };
    const Case cases[] = {
        {BulkSheetOrigin::input, counted(10, 3, 2), "A New Spreadsheet",
         "No row is done yet. Quarlo writes the result of each row to \u201C" + copy + "\u201D."},
        {BulkSheetOrigin::outputCopy, counted(10, 3, 2), "Continue an Earlier Upload",
         "Quarlo continues from the results in \u201C" + copy +
             "\u201D. 3 of 10 rows are done. The spreadsheet has 2 new "
             "rows. Quarlo adds them to the results and publishes them."},
        {BulkSheetOrigin::outputCopy, counted(10, 3, 1), "Continue an Earlier Upload",
         "Quarlo continues from the results in \u201C" + copy +
             "\u201D. 3 of 10 rows are done. The spreadsheet has 1 new "
             "row. Quarlo adds it to the results and publishes it."},
        {BulkSheetOrigin::outputCopy, BulkMappingState::PlanStatus::needsFile(), "Continue an Earlier Upload",
         "Quarlo continues from the results in \u201C" + copy + "\u201D."},
        {BulkSheetOrigin::inputIsOutputCopy, counted(4, 4, 0), "Continue an Earlier Upload",
         "This file holds the results of an earlier upload. Quarlo continues in it. 4 of 4 rows are done."},
        {BulkSheetOrigin::outputCopyWithChangedColumns, BulkMappingState::PlanStatus::failed("no"),
         "The Columns Changed",
         "The columns of the spreadsheet are different from the columns in \u201C" + copy +
             "\u201D. Quarlo continues from "
             "the results, without the new rows of the spreadsheet. To start again, move \u201C" +
             copy +
             "\u201D to a "
             "different folder."},
    };
    for (const Case& expected : cases) {
        const BulkSheetPreview sheet = preview({"File"}, planner, expected.origin);
        EXPECT_EQ(BulkOriginNotice::title(sheet), expected.title);
        EXPECT_EQ(BulkOriginNotice::message(sheet, expected.plan), expected.message);
    }
}

TEST_F(Pages, TheMappingPageOffersAColumnForEachRole) {
    auto planner = std::make_shared<TestPlanner>();
    planner->answer = BulkPlan{8, 0, 0};
    BulkMappingState state(preview({"Clip", "Name", "  ", "Code"}, planner));
    ASSERT_FALSE(state.choice.file) << "no header names a file";
    model->setPhase(Phase::mapping(state));
    BulkMappingView view(environment, model->phase().get<Phase::Mapping>()->state);
    ASSERT_TRUE(processUntil([&] { return view.isBuilt(); }));
    const auto entries = [&](BulkColumnRole role) {
        QStringList texts;
        for (int i = 0; i < view.picker(role)->count(); ++i) texts.push_back(view.picker(role)->itemText(i));
        return texts;
    };
    EXPECT_EQ(entries(BulkColumnRole::file), (QStringList{"Choose a Column", "Clip", "Name", "Column 3", "Code"}));
    EXPECT_EQ(entries(BulkColumnRole::reference), (QStringList{"None", "Clip", "Name", "Column 3", "Code"}));
    EXPECT_EQ(view.status()->text(), "Choose the column with the video files.");
    EXPECT_FALSE(view.startButton()->isEnabled());
    EXPECT_FALSE(view.showsPicker(BulkColumnRole::existingFolder));
    EXPECT_EQ(view.siteName()->text(), qText(local.settings.displayName()));
    EXPECT_EQ(view.fileName()->text(), "talks (published).csv");
    EXPECT_EQ(view.folder()->fullText(), "/home/me/Videos");

    // Picking a file column counts the rows; the page follows the model's new state.
    QComboBox* file = view.picker(BulkColumnRole::file);
    file->setCurrentIndex(1);
    Q_EMIT file->activated(1);
    ASSERT_TRUE(processUntil([&] {
        const auto* mapping = model->phase().get<Phase::Mapping>();
        return mapping && mapping->state.plan.countedPlan();
    }));
    view.setState(model->phase().get<Phase::Mapping>()->state);
    EXPECT_EQ(model->phase().get<Phase::Mapping>()->state.choice.file, (BulkColumn{0, "Clip"}));
    EXPECT_EQ(entries(BulkColumnRole::file), (QStringList{"Clip", "Name", "Column 3", "Code"}))
        << "no way back to none";
    EXPECT_EQ(view.picker(BulkColumnRole::file)->currentText(), "Clip");
    EXPECT_EQ(view.status()->text(), "8 rows \u00B7 8 to publish");
    EXPECT_TRUE(view.startButton()->isEnabled());

    // The picker of the role that has the column changes nothing.
    const int calls = planner->calls;
    const Phase before = model->phase();
    file->setCurrentIndex(0);
    Q_EMIT file->activated(0);
    processFor(std::chrono::milliseconds(20));
    EXPECT_EQ(model->phase(), before);
    EXPECT_EQ(planner->calls, calls);

    // A picker change after the mapping phase has gone is dropped.
    model->setPhase(Phase::empty());
    Q_EMIT view.picker(BulkColumnRole::title)->activated(2);
    EXPECT_EQ(model->phase(), Phase::empty());
}

TEST_F(Pages, TheStatusLineAndStartFollowRefusalsAndThePlan) {
    auto planner = std::make_shared<TestPlanner>();
    planner->answer = BulkPlan{5, 1, 0};
    BulkMappingState state(preview({"File", "Title"}, planner));
    model->setPhase(Phase::mapping(state));
    BulkMappingView view(environment, state);
    EXPECT_EQ(view.status()->text(), "5 rows \u00B7 1 done \u00B7 4 to publish");
    EXPECT_FALSE(view.statusIsWarning());
    EXPECT_TRUE(view.startButton()->isEnabled());

    recorder.isPublishing = true;
    view.refresh();
    EXPECT_EQ(view.status()->text(),
              "Quarlo is publishing a video. Start the bulk upload when that video is published or cancelled.");
    EXPECT_TRUE(view.statusIsWarning());
    EXPECT_FALSE(view.startButton()->isEnabled());

    recorder.isPublishing = false;
    recorder.activeRun = ActiveBatchRun{ActiveBatchRun::Kind::bulkUpload, "Studio", 4};
    view.refresh();
    EXPECT_EQ(view.status()->text(), qText(recorder.activeRun->message()));
    EXPECT_FALSE(view.startButton()->isEnabled());

    // A plan that failed to count keeps the start open while a file column is chosen.
    recorder.activeRun.reset();
    BulkMappingState failed = state;
    failed.plan = BulkMappingState::PlanStatus::failed("The column “Title” is not in the sheet.");
    model->setPhase(Phase::mapping(failed));
    view.setState(failed);
    EXPECT_EQ(view.status()->text(), "The column “Title” is not in the sheet.");
    EXPECT_TRUE(view.statusIsWarning());
    EXPECT_TRUE(view.startButton()->isEnabled());
}

TEST_F(Pages, TheStatusLineSaysTheRowsAreCountedWhileACountRuns) {
    // A planner that holds its count until the test lets it go, as a big sheet's count takes a while.
    struct HeldPlanner final : BulkSheetPlanner {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::once_flag once;
        std::atomic<int> started = 0;
        void letGo() {
            std::call_once(once, [this] { release.set_value(); });
        }
        BulkPlan plan(const BulkMapping&) override {
            ++started;
            released.wait();
            return BulkPlan{12, 4, 2};
        }
    };
    auto planner = std::make_shared<HeldPlanner>();
    // The count ends with the test, also when a check stops it early.
    struct LetGo {
        HeldPlanner& planner;
        ~LetGo() { planner.letGo(); }
    } letGo{*planner};
    BulkMappingState state(preview({"Clip", "Name"}, planner));
    ASSERT_FALSE(state.choice.file);
    model->setPhase(Phase::mapping(state));
    BulkMappingView view(environment, model->phase().get<Phase::Mapping>()->state);
    const auto mapping = [&] { return model->phase().get<Phase::Mapping>()->state; };

    QComboBox* file = view.picker(BulkColumnRole::file);
    file->setCurrentIndex(1);
    Q_EMIT file->activated(1);
    ASSERT_TRUE(mapping().plan.isCounting());
    view.setState(mapping());
    ASSERT_TRUE(processUntil([&] { return planner->started > 0; }));
    EXPECT_EQ(view.status()->text(), "Counting the rows\u2026");
    EXPECT_FALSE(view.statusIsWarning());
    EXPECT_TRUE(view.startButton()->isEnabled()) << "the count does not hold the start back";
    // A refusal still comes first while the rows are counted.
    recorder.isPublishing = true;
    view.refresh();
    EXPECT_TRUE(view.statusIsWarning());
    recorder.isPublishing = false;
    view.refresh();
    EXPECT_EQ(view.status()->text(), "Counting the rows\u2026");

    planner->letGo();
    ASSERT_TRUE(processUntil([&] { return mapping().plan.countedPlan() != nullptr; }));
    view.setState(mapping());
    EXPECT_EQ(view.status()->text(), "12 rows \u00B7 4 done \u00B7 2 new \u00B7 10 to publish");
}

TEST_F(Pages, ReturnInAnOpenListChoosesTheSettingAndOnlyReturnOutsideItStartsTheUpload) {
    QuarloTest::KeyboardAccessScope access;
    auto planner = std::make_shared<TestPlanner>();
    BulkMappingState state(preview({"File", "Folder"}, planner, BulkSheetOrigin::outputCopy));
    state.plan = counted(4, 0, 0);
    model->setPhase(Phase::mapping(state));
    BulkMappingView view(environment, state);
    view.resize(900, 700);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    ASSERT_TRUE(processUntil([&] { return view.isBuilt(); }));
    ASSERT_TRUE(view.startButton()->isEnabled());
    QSignalSpy started(view.startButton(), &QPushButton::clicked);
    QComboBox* videos = view.reimportSection()->picker();
    const ReimportMode before = model->phase().get<Phase::Mapping>()->state.reimport;

    ASSERT_TRUE(QuarloTest::chooseNextInOpenList(videos));
    QTest::qWait(100);
    EXPECT_EQ(started.count(), 0) << "the choice started the upload";
    ASSERT_NE(model->phase().get<Phase::Mapping>(), nullptr);
    EXPECT_NE(model->phase().get<Phase::Mapping>()->state.reimport, before);
    EXPECT_EQ(QApplication::focusWidget(), videos);

    QTest::keyClick(videos, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return started.count() == 1; }))
        << "Return on the closed drop-down is the page's Start";
}

TEST_F(Pages, TheReimportSettingShowsTheExistingFolderAndTheDoneRows) {
    auto planner = std::make_shared<TestPlanner>();
    BulkMappingState state(preview({"File", "Folder"}, planner, BulkSheetOrigin::outputCopy));
    state.plan = counted(4, 0, 0);
    model->setPhase(Phase::mapping(state));
    BulkMappingView view(environment, state);
    ASSERT_TRUE(processUntil([&] { return view.isBuilt(); }));
    BulkReimportSection* section = view.reimportSection();
    EXPECT_EQ(section->footerLabel()->text(), "Quarlo skips each row whose reference is already in the site.");
    EXPECT_TRUE(section->doneRow()->isHidden());

    struct Case {
        int mode; // entry of the picker
        BulkMappingState::PlanStatus plan;
        QString doneRow;
        bool existingFolder;
    };
    const Case cases[] = {
        {1, counted(4, 0, 0), "", true},
        {1, counted(4, 1, 0), "1 row is done, and a re-import does not change it.", true},
        {2, counted(4, 3, 0), "3 rows are done, and a re-import does not change them.", true},
        {2, BulkMappingState::PlanStatus::needsFile(), "", true},
        {0, counted(4, 3, 0), "", false},
    };
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.mode);
        BulkMappingState current = model->phase().get<Phase::Mapping>()->state;
        current.plan = expected.plan;
        model->setPhase(Phase::mapping(current));
        section->picker()->setCurrentIndex(expected.mode);
        Q_EMIT section->picker()->activated(expected.mode);
        const BulkMappingState& now = model->phase().get<Phase::Mapping>()->state;
        EXPECT_EQ(now.reimport, allReimportModes().at(static_cast<std::size_t>(expected.mode)));
        EXPECT_EQ(now.plan, expected.plan) << "the plan is not counted again";
        view.setState(now);
        EXPECT_EQ(section->doneRow()->isHidden(), expected.doneRow.isEmpty());
        EXPECT_EQ(BulkReimportSection::doneRowsText(now), expected.doneRow);
        EXPECT_EQ(view.showsPicker(BulkColumnRole::existingFolder), expected.existingFolder);
    }
    EXPECT_EQ(model->phase().get<Phase::Mapping>()->state.choice.existingFolder, (BulkColumn{1, "Folder"}))
        << "hiding the picker keeps its choice";
    EXPECT_EQ(BulkReimportSection::footerText(ReimportMode::audioOnly),
              "Quarlo finds the video of each row by the folder in the results, then by the existing folder, then by "
              "the reference. A row with no video in the site publishes a new video. " +
                  qText(explanation(ReimportMode::audioOnly)));
}

TEST(BulkSamplePreview, MarksTheColumnsOfARoleWithTheFirstRolesBadge) {
    auto planner = std::make_shared<TestPlanner>();
    const BulkSheetPreview sheet = preview({"File", "Name", "Notes"}, planner);
    BulkColumnChoice choice;
    choice.file = BulkColumn{0, "File"};
    choice.title = BulkColumn{1, "Name"};
    choice.reference = BulkColumn{1, "Name"};
    choice.existingFolder = BulkColumn{2, "Notes"};
    BulkSamplePreview shown(sheet, choice);
    EXPECT_EQ(shown.badges(), (std::vector<QString>{"File", "Title", "Existing folder"}));
    EXPECT_TRUE(shown.grid() && !shown.noRowsLabel());
    const QString longText = QString("a long cell ").repeated(20);
    BulkSheetPreview wide = preview({"File"}, std::make_shared<TestPlanner>());
    wide.sampleRows = {{longText.toStdString()}};
    shown.show(wide, BulkColumnChoice{});
    bool cut = false;
    for (QLabel* label : shown.grid()->findChildren<QLabel*>())
        if (label->toolTip() == longText)
            cut = label->text().contains(QChar(0x2026)) && label->sizeHint().width() <= 220;
    EXPECT_TRUE(cut) << "shortened in the middle, whole in its tooltip";
    shown.show(preview({"File"}, std::make_shared<TestPlanner>(), BulkSheetOrigin::input, 0), BulkColumnChoice{});
    ASSERT_TRUE(shown.noRowsLabel());
    EXPECT_EQ(shown.noRowsLabel()->text(), "The spreadsheet has no rows below its header.");
    EXPECT_FALSE(shown.grid());
}

TEST_F(Pages, TheEndPageSaysHowTheRunEndedAndWhatComesNext) {
    using Ending = BulkEndState::Ending;
    struct Case {
        Ending ending;
        BulkCounts counts;
        QString title, symbol, message;
        QStringList buttons;
    };
    const QString failedRows = "The results file has the message of each failed row. Open the same spreadsheet again "
                               "to try those rows again.";
    const Case cases[] = {
        {Ending::completed,
         {0, 3, 0, 0, 0, 0},
         "Bulk Upload Complete",
         "checkmark.circle.fill",
         "The results file has the page URL of each video.",
         {"Upload Another\u2026"}},
        // A failed row is no success: neither the heading nor its symbol says so.
        {Ending::completed,
         {1, 3, 0, 0, 2, 0},
         "Bulk Upload Complete with Failures",
         "exclamationmark.triangle.fill",
         "1 row was done earlier. " + failedRows,
         {"Upload Another\u2026", "Try Failed Rows Again\u2026"}},
        {Ending::completed,
         {2, 0, 0, 0, 3, 0},
         "Bulk Upload Failed",
         "xmark.circle.fill",
         "2 rows were done earlier. " + failedRows,
         {"Upload Another\u2026", "Try Failed Rows Again\u2026"}},
        {Ending::stopped,
         {0, 1, 0, 0, 2, 3},
         "Bulk Upload Stopped",
         "stop.circle.fill",
         "To continue, open the same spreadsheet again. Quarlo does each row that is not done.",
         {"Upload Another\u2026", "Continue\u2026"}},
        {Ending::stopped,
         {5, 0, 0, 0, 0, 3},
         "Bulk Upload Stopped",
         "stop.circle.fill",
         "5 rows were done earlier. To continue, open the same spreadsheet again. Quarlo does each row that is not done.",
         {"Upload Another\u2026", "Continue\u2026"}},
    };
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.message.toStdString());
        BulkEndState state{"/home/me/Videos/talks.csv",
                           expected.ending,
                           BulkRunSheet{"/home/me/Videos/talks (published).csv"},
                           expected.counts,
                           {}};
        BulkEndView view(environment, state);
        EXPECT_EQ(view.titleLabel()->text(), expected.title);
        EXPECT_EQ(runEndingSymbol(runEnding(expected.ending == Ending::stopped, expected.counts)), expected.symbol);
        EXPECT_EQ(view.messageLabel()->text(), expected.message);
        QStringList buttons;
        for (QPushButton* button : view.footerButtons()) buttons.push_back(button->text());
        EXPECT_EQ(buttons, expected.buttons);
        EXPECT_TRUE(view.footerButtons().back()->isDefault());
        EXPECT_EQ(view.countsLine()->shownParts().back().text.contains("not finished"), expected.counts.left > 0);
    }
}

// A failure text longer than the two lines of its cell is read whole below the table: the
// chosen row's, else the first failed row's; a page without failed rows shows none.
TEST_F(Pages, TheEndPageShowsTheWholeFailureTextOfAFailedRow) {
    const std::string longFailure = "The upload failed after 5 attempts: " + std::string(40, 'x') +
                                    " The storage is busy. Try again later. " + std::string(300, 'y') + " the end.";
    BulkEndState state{"/home/me/Videos/talks.csv",
                       BulkEndState::Ending::completed,
                       BulkRunSheet{"/home/me/Videos/talks (published).csv"},
                       BulkCounts{0, 1, 0, 0, 2, 0},
                       {{sheetRow(0, "a.mov"), BulkRowState::published(location("a")), {}},
                        {sheetRow(1, "b.mov"), BulkRowState::failed(longFailure), {}},
                        {sheetRow(2, "c.mov"), BulkRowState::failed("The file is not there."), {}}}};
    model->setPhase(Phase::ended(state));
    BulkEndView view(environment, state);
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(processUntil([&] { return view.table()->rowsModel()->size() == 3; }));
    QLabel* detail = view.failureDetail()->text();
    EXPECT_TRUE(view.failureDetail()->isVisible());
    EXPECT_EQ(detail->text().toStdString(), "Row 3: " + longFailure);
    EXPECT_TRUE(detail->wordWrap());
    EXPECT_GE(detail->height(), detail->heightForWidth(detail->width())) << "the whole text has its room";
    view.table()->setCurrentIndex(view.table()->rowsModel()->index(2, 0));
    EXPECT_EQ(detail->text(), "Row 4: The file is not there.");
    // A row that went well leaves the first failure shown.
    view.table()->setCurrentIndex(view.table()->rowsModel()->index(0, 0));
    EXPECT_EQ(detail->text().toStdString(), "Row 3: " + longFailure);

    BulkEndState clean = state;
    clean.rows.resize(1);
    clean.counts = BulkCounts{0, 1, 0, 0, 0, 0};
    model->setPhase(Phase::ended(clean));
    BulkEndView cleanView(environment, clean);
    cleanView.show();
    EXPECT_FALSE(cleanView.failureDetail()->isVisible());
}

TEST_F(Pages, TheResultsFileRowWorksOnlyWhileTheFileIsThere) {
    QuarloTest::TempDir folder;
    const auto output = folder.path() / "talks (published).csv";
    std::ofstream(output) << "File,Status\n";
    BulkEndState state{folder.path() / "talks.csv",
                       BulkEndState::Ending::completed,
                       BulkRunSheet{output},
                       BulkCounts{0, 1, 0, 0, 0, 0},
                       {{sheetRow(0, "a.mov"), BulkRowState::published(location("a")), {}}}};
    model->setPhase(Phase::ended(state));
    BulkEndView view(environment, state);
    ASSERT_TRUE(processUntil([&] { return view.fileChecks() == 1; }));
    EXPECT_TRUE(view.showButton()->isEnabled());
    EXPECT_EQ(view.resultsFile()->fullText(), "talks (published).csv");
    EXPECT_EQ(view.resultsFile()->toolTip(), qText(output.string()));
    view.showButton()->click();
    view.openButton()->click();
    EXPECT_EQ(revealed, std::vector<std::filesystem::path>{output});
    EXPECT_EQ(openedFiles, std::vector<std::filesystem::path>{output});
    EXPECT_EQ(view.table()->rowsModel()->size(), 1);

    std::filesystem::remove(output);
    view.refreshResultsFile();
    ASSERT_TRUE(processUntil([&] { return view.fileChecks() == 2; }));
    EXPECT_FALSE(view.showButton()->isEnabled());
    EXPECT_FALSE(view.openButton()->isEnabled());

    // "Continue…"-like buttons reach the model: "Upload Another…" opens the chooser.
    view.footerButtons().front()->click();
    EXPECT_TRUE(model->isChoosingSheet());
}

TEST_F(Pages, TheEndPageOfALongRunShowsTheModelsRowsAsTheyComeIn) {
    // The page reads the ended phase's rows where they are, a batch per turn.
    const int count = BulkRowsModel::fillBatch * 2 + 10;
    std::vector<BulkTableRow> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(
            {sheetRow(i, "clip-" + std::to_string(i) + ".mov"), BulkRowState::published(location("clip")), {}});
    const BulkEndState state{"/home/me/Videos/talks.csv", BulkEndState::Ending::completed,
                             BulkRunSheet{"/home/me/Videos/talks (published).csv"}, BulkCounts{0, count, 0, 0, 0, 0},
                             rows};
    model->setPhase(Phase::ended(state));
    const auto* ended = model->phase().get<Phase::Ended>();
    ASSERT_TRUE(ended);
    {
        BulkEndView view(environment, ended->state);
        BulkRowsModel* shown = view.table()->rowsModel();
        EXPECT_EQ(shown->size(), BulkRowsModel::fillBatch);
        ASSERT_TRUE(processUntil([&] { return shown->pendingRows() == 0; }));
        ASSERT_EQ(shown->size(), count);
        for (int i = 0; i < count; i += 97) EXPECT_EQ(shown->at(i), rows[static_cast<std::size_t>(i)]) << i;
    }
    {
        // Once the model has left the phase, the table keeps the rows it shows.
        BulkEndView view(environment, model->phase().get<Phase::Ended>()->state);
        model->setPhase(Phase::empty());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(view.table()->rowsModel()->size(), BulkRowsModel::fillBatch);
        EXPECT_EQ(view.table()->rowsModel()->pendingRows(), 0);
    }
}

TEST_F(Pages, TheMappingPageShowsItsLowerSectionsAPartPerTurnWithTheNewestState) {
    auto planner = std::make_shared<TestPlanner>();
    planner->answer = BulkPlan{8, 0, 0};
    BulkMappingState state(preview({"Clip", "Name", "Code"}, planner));
    model->setPhase(Phase::mapping(state));
    BulkMappingView view(environment, model->phase().get<Phase::Mapping>()->state);
    view.show();
    // The first turn shows the top of the form and the bottom bar.
    EXPECT_FALSE(view.isBuilt());
    EXPECT_FALSE(view.samplePreview());
    EXPECT_EQ(view.status()->text(), "Choose the column with the video files.");
    // A choice made meanwhile is what the sections show when they come.
    BulkMappingState chosen = state;
    chosen.choice.file = state.sheet.columns.at(0);
    chosen.plan = BulkMappingState::PlanStatus::counted(BulkPlan{8, 0, 0});
    view.setState(chosen);
    ASSERT_TRUE(processUntil([&] { return view.isBuilt(); }));
    EXPECT_EQ(view.picker(BulkColumnRole::file)->currentText(), "Clip");
    EXPECT_EQ(view.picker(BulkColumnRole::file)->count(), 3);
    ASSERT_TRUE(view.samplePreview());
    EXPECT_EQ(view.samplePreview()->badges().front(), "File");
    EXPECT_EQ(view.fileName()->text(), qText(state.sheet.output.filename().string()));
    EXPECT_TRUE(view.samplePreview()->isVisible());
    EXPECT_EQ(view.status()->text(), "8 rows \u00B7 8 to publish");
}
