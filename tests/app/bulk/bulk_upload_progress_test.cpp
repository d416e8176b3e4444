#include "bulk_test_support.h"
#include "simulation/fake_bulk_service.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Quarlo;
using namespace Quarlo::Testing;
using namespace QuarloTest;
using namespace std::chrono_literals;
using Phase = BulkUploadModel::Phase;

namespace {

const std::filesystem::path talks = "/sheets/talks.csv";

// The sheets of the simulated service, with a run and a reading of durations that the test
// drives: it sends progress and batches through the service's callbacks and ends the run.
class ScriptedRunService final : public BulkService {
public:
    ScriptedRunService()
        : sheets_(std::make_shared<FakeBulkService>(FakeBulkService::Configuration{},
                                                    FakeBulkService::Sheet{{"File", "Title"}, {{"a.mov", "Harbour"}}},
                                                    RecordingSleep().sleep())) {}

    Async<BulkSheetPreview> openSheet(std::filesystem::path sheet) override {
        co_return co_await sheets_->openSheet(std::move(sheet));
    }
    Async<BulkSheetPreview> reopenSheet(std::filesystem::path sheet, BulkMapping mapping) override {
        if (reopenFailure) throw std::runtime_error(*reopenFailure);
        co_return co_await sheets_->reopenSheet(std::move(sheet), std::move(mapping));
    }
    Async<BulkRunProgress> run(BulkRunRequest, std::function<void(BulkRunProgress)> progress) override {
        {
            std::lock_guard lock(mutex_);
            progress_ = std::move(progress);
        }
        while (true) {
            std::optional<QuarloCore::Outcome<BulkRunProgress>> end;
            {
                std::lock_guard lock(mutex_);
                end = std::exchange(end_, std::nullopt);
            }
            if (end) co_return end->get();
            if (ignoresStop)
                co_await QuarloCore::uncancellable(QuarloCore::sleep(1ms));
            else
                co_await QuarloCore::sleep(1ms);
        }
    }
    Async<void> readDurations(std::vector<std::filesystem::path> files,
                              std::function<void(std::map<std::filesystem::path, double>)> durations) override {
        {
            std::lock_guard lock(mutex_);
            reads_.push_back(std::move(files));
            durations_ = std::move(durations);
        }
        try {
            while (true) co_await QuarloCore::sleep(1ms);
        } catch (const QuarloCore::CancellationError&) {
            cancelledReads_ = true;
        }
    }
    void setUploadLimit(UploadLimit) override {}

    // Calls the run's progress callback, as a service thread would.
    void send(BulkRunProgress progress) {
        std::function<void(BulkRunProgress)> callback;
        {
            std::lock_guard lock(mutex_);
            callback = progress_;
        }
        ASSERT_TRUE(callback);
        callback(std::move(progress));
    }
    void finish(BulkRunProgress last) { end(QuarloCore::Outcome<BulkRunProgress>{nullptr, std::move(last)}); }
    void fail(const std::string& message) {
        end(QuarloCore::Outcome<BulkRunProgress>{std::make_exception_ptr(std::runtime_error(message)), std::nullopt});
    }
    void sendDurations(BulkDurations batch) {
        std::function<void(BulkDurations)> callback;
        {
            std::lock_guard lock(mutex_);
            callback = durations_;
        }
        ASSERT_TRUE(callback);
        callback(std::move(batch));
    }
    std::vector<std::vector<std::filesystem::path>> reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    bool readWasCancelled() const { return cancelledReads_; }
    bool isRunning() const {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(progress_);
    }

    std::atomic<bool> ignoresStop{false};
    std::optional<std::string> reopenFailure;

private:
    void end(QuarloCore::Outcome<BulkRunProgress> outcome) {
        std::lock_guard lock(mutex_);
        end_ = std::move(outcome);
    }

    std::shared_ptr<FakeBulkService> sheets_;
    mutable std::mutex mutex_;
    std::function<void(BulkRunProgress)> progress_;
    std::optional<QuarloCore::Outcome<BulkRunProgress>> end_;
    std::function<void(BulkDurations)> durations_;
    std::vector<std::vector<std::filesystem::path>> reads_;
    std::atomic<bool> cancelledReads_{false};
};

BulkRowActivity replacing(std::int64_t index, std::string folder) {
    return {index, BulkRowActivity::Phase::uploading, std::move(folder), true, std::nullopt};
}

class BulkProgress : public ::testing::Test {
protected:
    void SetUp() override {
        model = std::make_unique<BulkUploadModel>(service, recorder.host());
        model->open(talks);
        ASSERT_TRUE(processUntil([&] { return model->phase().get<Phase::Mapping>() != nullptr; }));
    }
    void start() {
        model->start();
        recorder.log.clear();
        ASSERT_TRUE(processUntil([&] { return service->isRunning(); }));
    }
    const BulkRunState& running() { return model->phase().get<Phase::Running>()->state; }
    // Sends a progress and waits until the model shows it.
    void apply(const BulkRunProgress& progress) {
        service->send(progress);
        ASSERT_TRUE(processUntil([&] {
            const auto* run = model->phase().get<Phase::Running>();
            return run && run->state.progress == progress;
        }));
    }
    const Phase::Ended* awaitEnd() {
        EXPECT_TRUE(processUntil([&] { return model->phase().get<Phase::Ended>() != nullptr; }));
        return model->phase().get<Phase::Ended>();
    }

    std::shared_ptr<ScriptedRunService> service = std::make_shared<ScriptedRunService>();
    RecordingHost recorder;
    std::unique_ptr<BulkUploadModel> model;
};

} // namespace

TEST_F(BulkProgress, TellsTheHostOnlyWhatIsNewSinceTheLastProgressShown) {
    start();
    BulkRunProgress progress;
    for (std::int64_t i = 0; i < 6; ++i) progress.rows.push_back(sheetRow(i, std::nullopt));

    progress.counts.published = 1;
    progress.results[0] = BulkRowResult::published(location("talks/a"));
    apply(progress);

    progress.counts.published = 4;
    for (std::int64_t i = 1; i < 4; ++i) progress.results[i] = BulkRowResult::published(location("talks/b"));
    progress.activeRows = {replacing(4, "talks/e"), {5, BulkRowActivity::Phase::building, "talks/f", false}};
    apply(progress);

    progress.eta = 30; // nothing new for the host
    apply(progress);

    progress.counts.replaced = 1;
    progress.results[4] = BulkRowResult::replaced(location("talks/e"), "The old poster stays.");
    progress.activeRows = {{5, BulkRowActivity::Phase::uploading, "talks/f", false}};
    apply(progress);

    progress.eta = 10; // the replaced row again
    apply(progress);

    // The last progress holds a replacement that no progress showed.
    auto last = progress;
    last.counts.replaced = 2;
    last.results[5] = BulkRowResult::replaced(location("talks/f"), std::nullopt);
    last.activeRows.clear();
    service->finish(last);
    const auto* ended = awaitEnd();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->state.ending, BulkEndState::Ending::completed);
    EXPECT_EQ(ended->state.counts, last.counts);

    EXPECT_EQ(recorder.log, (std::vector<std::string>{
                                "didPublish",
                                "didPublish",
                                "replacementsChanged [talks/e]",
                                "didPublish",
                                "didReplace [talks/e]",
                                "replacementsChanged []",
                                "didPublish",
                                "didReplace [talks/f]",
                                "replacementsChanged []",
                                "didEnd",
                            }));

    // A progress after the end changes nothing.
    const Phase shown = model->phase();
    recorder.log.clear();
    auto late = last;
    late.counts.published = 9;
    service->send(late);
    processFor(30ms);
    EXPECT_EQ(model->phase(), shown);
    EXPECT_TRUE(recorder.log.empty());
}

TEST_F(BulkProgress, ReadsEachFileOnceRowsStillToDoFirstAndShowsDurationsAlsoAfterTheEnd) {
    start();
    BulkRunProgress progress;
    progress.rows = {doneEarlierRow(0, "d.mov", "talks/d"), sheetRow(1, "b.mov"), sheetRow(2, "a.mov"),
                     sheetRow(3, std::nullopt), sheetRow(4, "b.mov")};
    apply(progress);
    progress.eta = 12;
    apply(progress);
    ASSERT_TRUE(processUntil([&] { return !service->reads().empty(); }));
    EXPECT_EQ(service->reads(),
              (std::vector<std::vector<std::filesystem::path>>{{"/sheets/b.mov", "/sheets/a.mov", "/sheets/d.mov"}}));

    service->sendDurations({{"/sheets/b.mov", 10}});
    ASSERT_TRUE(processUntil([&] { return running().rows[1].duration.has_value(); }));
    EXPECT_EQ(durationsOf(running().rows),
              (std::vector<std::optional<double>>{std::nullopt, 10, std::nullopt, std::nullopt, 10}));

    auto last = progress;
    last.results[1] = BulkRowResult::published(location("talks/b"));
    service->finish(last);
    ASSERT_TRUE(awaitEnd());
    service->sendDurations({{"/sheets/a.mov", 20}, {"/sheets/d.mov", 5}});
    ASSERT_TRUE(processUntil([&] { return model->phase().get<Phase::Ended>()->state.rows[0].duration.has_value(); }));
    EXPECT_EQ(durationsOf(model->phase().get<Phase::Ended>()->state.rows),
              (std::vector<std::optional<double>>{5, 10, 20, std::nullopt, 10}));
    EXPECT_EQ(service->reads().size(), 1u);
}

TEST_F(BulkProgress, AFirstProgressWithoutFilesReadsNoDurations) {
    start();
    BulkRunProgress progress;
    progress.rows = {sheetRow(0, std::nullopt), sheetRow(1, std::nullopt)};
    apply(progress);
    processFor(20ms);
    EXPECT_TRUE(service->reads().empty());
    model->stop();
}

TEST_F(BulkProgress, ARunThatFailsAfterProgressStopsTheDurations) {
    start();
    BulkRunProgress progress;
    progress.rows = {sheetRow(0, "a.mov")};
    apply(progress);
    ASSERT_TRUE(processUntil([&] { return !service->reads().empty(); }));

    service->fail("The bucket refused the upload.");
    ASSERT_TRUE(processUntil([&] { return model->phase().get<Phase::Failed>() != nullptr; }));
    EXPECT_EQ(model->phase().get<Phase::Failed>()->problem,
              (BulkProblem{talks, "The Bulk Upload Stopped", "The bucket refused the upload."}));
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"replacementsChanged []", "didEnd"}));
    ASSERT_TRUE(processUntil([&] { return service->readWasCancelled(); }));

    QSignalSpy changed(model.get(), &BulkUploadModel::phaseChanged);
    service->sendDurations({{"/sheets/a.mov", 20}});
    processFor(20ms);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(BulkProgress, ARunThatReturnsDespiteAStopHasCompleted) {
    service->ignoresStop = true;
    start();
    BulkRunProgress progress;
    progress.rows = {sheetRow(0, std::nullopt)};
    apply(progress);
    model->stop();
    EXPECT_EQ(running().rows[0].state, BulkRowState::waiting());
    auto last = progress;
    last.results[0] = BulkRowResult::skipped(location("talks/a"));
    service->finish(last);
    const auto* ended = awaitEnd();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->state.ending, BulkEndState::Ending::completed);
    EXPECT_EQ(ended->state.rows[0].state, BulkRowState::skipped(location("talks/a")));
}

TEST_F(BulkProgress, ShowsWhyTheResultsCouldNotBeChanged) {
    // A sheet whose planner counts two rows done in an earlier run.
    struct DonePlanner final : BulkSheetPlanner {
        BulkPlan plan(const BulkMapping&) override { return {3, 2, 0}; }
    };
    BulkSheetPreview sheet = model->phase().get<Phase::Mapping>()->state.sheet;
    sheet.planner = std::make_shared<DonePlanner>();
    BulkMappingState state(sheet);
    state.reimport = ReimportMode::audioOnly;
    model->setPhase(Phase::mapping(state));

    service->reopenFailure = "The results file is open in another program.";
    model->reimportDoneRows();
    EXPECT_EQ(model->phase(), Phase::opening(talks));
    ASSERT_TRUE(processUntil([&] { return model->phase().get<Phase::Failed>() != nullptr; }));
    EXPECT_EQ(model->phase().get<Phase::Failed>()->problem,
              (BulkProblem{talks, "Cannot Change the Results", "The results file is open in another program."}));
}
