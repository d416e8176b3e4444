#include "bulk_test_support.h"
#include "simulation/fake_bulk_service.h"
#include "workspace/site_workspace.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

using namespace Quarlo;
using namespace Quarlo::Testing;
using namespace QuarloTest;
using namespace std::chrono_literals;
using Phase = BulkUploadModel::Phase;

namespace {

const std::filesystem::path talks = "/sheets/talks.csv";
constexpr auto tick = 250ms;
constexpr auto latency = 400ms;

FakeBulkService::Configuration configuration() {
    FakeBulkService::Configuration configuration;
    configuration.tick = tick;
    configuration.latency = latency;
    configuration.cleanupTime = 700ms;
    configuration.buildSeconds = 1;
    configuration.rowBytes = 1000;
    configuration.networkRate = 1000;
    configuration.failureMarker = "broken";
    configuration.durations = {{"a.mov", 30}, {"b.mov", 45.5}, {"c.mov", 60}};
    return configuration;
}

FakeBulkService::Sheet threeTalks() {
    return {{"File", "Title", "Reference"},
            {{"a.mov", "Harbour", "H1"}, {"b.mov", "Dunes", "D1"}, {"c.mov", "Forest", "F1"}}};
}

std::vector<std::string> stateNames(const std::vector<BulkTableRow>& rows) {
    static const char* const names[] = {
        "building", "uploading", "published",           "replaced",         "skipped",  "failed",     "doneEarlier",
        "waiting",  "preparing", "waitingForReference", "waitingForUpload", "stopping", "notFinished"};
    std::vector<std::string> states;
    for (const auto& row : rows) states.push_back(names[row.state.value.index()]);
    return states;
}

class BulkUpload : public ::testing::Test {
protected:
    // `holds` picks the sleeps of the simulated service that wait until released.
    void make(std::function<bool(HeldTime::Duration, int)> holds = {},
              FakeBulkService::Configuration config = configuration(), FakeBulkService::Sheet sheet = threeTalks()) {
        time = std::make_unique<HeldTime>(std::move(holds));
        service = std::make_shared<FakeBulkService>(std::move(config), std::move(sheet), time->sleep());
        model = std::make_unique<BulkUploadModel>(service, recorder.host());
        phases = std::make_unique<PhaseLog>(*model);
    }

    template <class Case>
    const Case* awaitPhase() {
        EXPECT_TRUE(processUntil([&] { return model->phase().get<Case>() != nullptr; })) << caseName(model->phase());
        return model->phase().get<Case>();
    }
    const BulkMappingState& openMapped(const std::filesystem::path& sheet = talks) {
        model->open(sheet);
        return awaitPhase<Phase::Mapping>()->state;
    }
    const BulkRunState& running() { return model->phase().get<Phase::Running>()->state; }
    void awaitProgress() {
        ASSERT_TRUE(processUntil([&] {
            const auto* run = model->phase().get<Phase::Running>();
            return run && run->state.progress;
        }));
    }
    // The reports up to a held step arrive in order, and the rows are made from them on the
    // core's threads: the rows show the last report once the main thread has taken them all.
    void awaitRows(const std::vector<std::string>& names) {
        awaitProgress();
        ASSERT_TRUE(processUntil([&] {
            const auto* run = model->phase().get<Phase::Running>();
            return run && stateNames(run->state.rows) == names;
        })) << ::testing::PrintToString(stateNames(running().rows));
    }
    std::vector<std::string> lastLog(std::size_t n) const {
        const auto& log = recorder.log;
        return {log.end() - static_cast<std::ptrdiff_t>(std::min(n, log.size())), log.end()};
    }

    RecordingHost recorder;
    std::atomic<int> heldTick{-1};
    std::unique_ptr<HeldTime> time;
    std::shared_ptr<FakeBulkService> service;
    std::unique_ptr<BulkUploadModel> model;
    std::unique_ptr<PhaseLog> phases;
};

bool tickNumber(HeldTime::Duration duration, int number, int wanted) { return duration == tick && number == wanted; }

} // namespace

TEST_F(BulkUpload, OpensASheetIntoItsGuessedMapping) {
    make();
    EXPECT_EQ(model->phase(), Phase::empty());
    EXPECT_EQ(model->input(), std::nullopt);
    model->open(talks);
    EXPECT_EQ(model->phase(), Phase::opening(talks));
    EXPECT_EQ(model->input(), talks);

    const auto& state = *&awaitPhase<Phase::Mapping>()->state;
    EXPECT_EQ(state.sheet.input, talks);
    EXPECT_EQ(state.choice,
              (BulkColumnChoice{BulkColumn{0, "File"}, BulkColumn{1, "Title"}, BulkColumn{2, "Reference"}}));
    EXPECT_EQ(state.plan, BulkMappingState::PlanStatus::counted({3, 0, 0}));
    EXPECT_EQ(state.reimport, ReimportMode::skip);
    EXPECT_EQ(phases->cases, (std::vector<std::string>{"opening", "mapping"}));
    EXPECT_TRUE(model->canStart());

    QSignalSpy choosing(model.get(), &BulkUploadModel::isChoosingSheetChanged);
    model->chooseSheet();
    model->chooseSheet();
    EXPECT_TRUE(model->isChoosingSheet());
    EXPECT_EQ(choosing.count(), 1);
}

TEST_F(BulkUpload, ShowsWhyASheetCannotBeOpenedAndOpensItAgain) {
    make();
    model->open("/sheets/talks.pdf");
    const auto* unreadable = awaitPhase<Phase::Unreadable>();
    ASSERT_TRUE(unreadable);
    EXPECT_EQ(unreadable->problem,
              (BulkProblem{"/sheets/talks.pdf", "Cannot Open the Spreadsheet",
                           FakeBulkService::SimulatedError::notASpreadsheet("talks.pdf").description()}));
    model->openAgain();
    EXPECT_EQ(model->phase(), Phase::opening("/sheets/talks.pdf"));
}

TEST_F(BulkUpload, ShowsTheLastSheetOpenedWhenAnEarlierAnswerComesLate) {
    make([](HeldTime::Duration duration, int number) { return duration == latency && number == 1; });
    model->open("/sheets/first.csv");
    time->waitUntilHeld();
    const auto& second = openMapped("/sheets/second.csv");
    EXPECT_EQ(second.sheet.input, "/sheets/second.csv");
    time->release();
    processFor(100ms);
    EXPECT_EQ(model->input(), "/sheets/second.csv");
    EXPECT_EQ(phases->cases, (std::vector<std::string>{"opening", "opening", "mapping"}));
}

TEST_F(BulkUpload, StartsOnlyWithAFileColumnWhateverThePlanSays) {
    make({}, configuration(), {{"Clip", "Caption"}, {{"a.mov", "Harbour"}}});
    auto state = openMapped();
    EXPECT_EQ(state.plan, BulkMappingState::PlanStatus::needsFile());
    EXPECT_FALSE(model->canStart());
    model->start();
    EXPECT_TRUE(model->phase().get<Phase::Mapping>());
    EXPECT_TRUE(recorder.log.empty());

    // A column whose name the sheet does not have: the planner fails, and a start may still go.
    state.setColumn(BulkColumn{0, "Movie"}, BulkColumnRole::file);
    model->setPhase(Phase::mapping(state));
    EXPECT_EQ(
        model->phase().get<Phase::Mapping>()->state.plan,
        BulkMappingState::PlanStatus::failed(FakeBulkService::SimulatedError::missingColumn("Movie").description()));
    EXPECT_TRUE(model->canStart());
}

TEST_F(BulkUpload, RefusesToStartWhileOtherWorkHoldsTheSite) {
    make();
    openMapped();
    const std::string publishing =
        "Quarlo is publishing a video. Start the bulk upload when that video is published or cancelled.";
    const std::string syncing = "A Vimeo sync is running. Start the bulk upload when the sync ends or stops.";
    const ActiveBatchRun elsewhere{ActiveBatchRun::Kind::bulkUpload, "Studio Mac", 5};
    struct Case {
        bool isPublishing;
        bool isSyncing;
        std::optional<ActiveBatchRun> activeRun;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {true, true, elsewhere, publishing},
        {false, true, elsewhere, syncing},
        {false, false, elsewhere,
         "“Studio Mac” is running a bulk upload on this site. You can start when that upload ends. If that computer "
         "stopped, you can start after about 5 minutes."},
    };
    for (const auto& [isPublishing, isSyncing, activeRun, refusal] : cases) {
        recorder.isPublishing = isPublishing;
        recorder.isSyncing = isSyncing;
        recorder.activeRun = activeRun;
        EXPECT_EQ(model->startRefusal(), refusal);
        EXPECT_FALSE(model->canStart());
        model->start();
        EXPECT_TRUE(model->phase().get<Phase::Mapping>()) << *refusal;
    }
    EXPECT_TRUE(recorder.log.empty());
    recorder.activeRun.reset();
    EXPECT_EQ(model->startRefusal(), std::nullopt);
    EXPECT_TRUE(model->canStart());
}

TEST_F(BulkUpload, CannotStartWithoutTheSitesCredentials) {
    make();
    openMapped();
    recorder.accessFailure = std::make_exception_ptr(SettingsError::missingToken());
    model->start();
    const auto* failed = model->phase().get<Phase::Failed>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->problem, (BulkProblem{talks, "Cannot Start the Bulk Upload",
                                            "Quarlo cannot find the R2 API Token of this site in the keyring. Set "
                                            "up the site again."}));
    EXPECT_EQ(recorder.log, std::vector<std::string>{"access"});
}

TEST_F(BulkUpload, RunsTheSheetWithProgressRowsAndDurations) {
    // Held before the fifth step: the first row is published, the second is being built.
    make([](HeldTime::Duration duration, int number) { return tickNumber(duration, number, 5); });
    openMapped();
    model->start();
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"access", "willStart", "expectedUploadRate", "uploadTuning"}));
    const BulkRunRequest request{talks,
                                 {BulkColumn{0, "File"}, BulkColumn{1, "Title"}, BulkColumn{2, "Reference"}},
                                 ReimportMode::skip,
                                 std::nullopt,
                                 recorder.access,
                                 recorder.expectedUploadRate,
                                 recorder.uploadTuning};
    EXPECT_EQ(model->phase(), Phase::running(BulkRunState{request, std::nullopt, false, {}, {}}));
    EXPECT_TRUE(model->phase().isRunning());

    time->waitUntilHeld();
    awaitRows({"published", "building", "waiting"});
    EXPECT_EQ(service->state().lastRunRequest, request);
    EXPECT_EQ(std::get<BulkRowState::Published>(running().rows[0].state.value).location.folder, "talks/harbour");
    EXPECT_EQ(recorder.log.back(), "didPublish");

    ASSERT_TRUE(processUntil([&] { return running().rows[0].duration.has_value(); }));
    EXPECT_EQ(durationsOf(running().rows), (std::vector<std::optional<double>>{30, 45.5, 60}));
    EXPECT_EQ(service->state().lastDurationRead,
              (std::vector<std::filesystem::path>{"/sheets/a.mov", "/sheets/b.mov", "/sheets/c.mov"}));

    time->release();
    const auto* ended = awaitPhase<Phase::Ended>();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->state.input, talks);
    EXPECT_EQ(ended->state.ending, BulkEndState::Ending::completed);
    EXPECT_EQ(ended->state.sheet.output, "/sheets/talks (published).csv");
    EXPECT_EQ(ended->state.counts, (BulkCounts{0, 3, 0, 0, 0, 0}));
    EXPECT_EQ(stateNames(ended->state.rows), (std::vector<std::string>{"published", "published", "published"}));
    EXPECT_EQ(durationsOf(ended->state.rows), (std::vector<std::optional<double>>{30, 45.5, 60}));
    EXPECT_EQ(lastLog(2), (std::vector<std::string>{"replacementsChanged []", "didEnd"}));
    EXPECT_EQ(std::count(recorder.log.begin(), recorder.log.end(), "willStart"), 1);
    EXPECT_EQ(std::count(recorder.log.begin(), recorder.log.end(), "didEnd"), 1);
}

TEST_F(BulkUpload, RefusesToOpenOrChooseASheetWhileRunning) {
    make([](HeldTime::Duration duration, int number) { return tickNumber(duration, number, 1); });
    openMapped();
    model->start();
    const Phase started = model->phase();
    model->open("/sheets/other.csv");
    model->openAgain();
    model->chooseSheet();
    EXPECT_EQ(model->phase(), started);
    EXPECT_FALSE(model->isChoosingSheet());
    model->stop();
}

TEST_F(BulkUpload, StoppingAfterProgressEndsStoppedWithTheLastCounts) {
    make([](HeldTime::Duration duration, int number) { return tickNumber(duration, number, 5); });
    openMapped();
    model->start();
    time->waitUntilHeld();
    awaitRows({"published", "building", "waiting"});
    const auto shown = phases->cases.size();

    model->stop();
    model->stop();
    EXPECT_TRUE(running().isStopping);
    EXPECT_EQ(stateNames(running().rows), (std::vector<std::string>{"published", "stopping", "waiting"}));
    EXPECT_EQ(phases->cases.size(), shown + 1);

    const auto* ended = awaitPhase<Phase::Ended>();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->state.ending, BulkEndState::Ending::stopped);
    EXPECT_EQ(ended->state.counts, (BulkCounts{0, 1, 0, 0, 0, 2}));
    EXPECT_EQ(stateNames(ended->state.rows), (std::vector<std::string>{"published", "notFinished", "notFinished"}));
    EXPECT_EQ(lastLog(2), (std::vector<std::string>{"replacementsChanged []", "didEnd"}));
    EXPECT_EQ(std::count(recorder.log.begin(), recorder.log.end(), "didEnd"), 1);
}

TEST_F(BulkUpload, StoppingBeforeAnyProgressReadsTheSheetAgain) {
    // The run's own wait before it starts is held.
    make([](HeldTime::Duration duration, int number) { return duration == latency && number == 2; });
    const std::string firstRead = openMapped().sheet.id;
    model->start();
    time->waitUntilHeld();
    model->stop();
    const auto* mapping = awaitPhase<Phase::Mapping>();
    ASSERT_TRUE(mapping);
    EXPECT_NE(mapping->state.sheet.id, firstRead);
    EXPECT_EQ(phases->cases,
              (std::vector<std::string>{"opening", "mapping", "running", "running", "empty", "opening", "mapping"}));
    EXPECT_EQ(lastLog(2), (std::vector<std::string>{"replacementsChanged []", "didEnd"}));
}

TEST_F(BulkUpload, ARunThatCannotStartFailsAndItsSheetOpensAgain) {
    auto config = configuration();
    config.unreadableFolder = "talks/old";
    make({}, config);
    openMapped();
    model->start();
    const auto* failed = awaitPhase<Phase::Failed>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->problem,
              (BulkProblem{talks, "The Bulk Upload Did Not Start",
                           FakeBulkService::SimulatedError::unreadableFolder("talks/old").description()}));
    EXPECT_EQ(lastLog(2), (std::vector<std::string>{"replacementsChanged []", "didEnd"}));
    model->openAgain();
    EXPECT_EQ(model->phase(), Phase::opening(talks));
}

TEST_F(BulkUpload, ReimportsDoneRowsInTheirFoldersAndTellsTheHostOfEachOnce) {
    make([this](HeldTime::Duration duration, int number) { return tickNumber(duration, number, heldTick); });
    openMapped();
    model->start();
    ASSERT_TRUE(awaitPhase<Phase::Ended>());
    model->openAgain();
    auto state = *&awaitPhase<Phase::Mapping>()->state;
    EXPECT_EQ(state.sheet.origin, BulkSheetOrigin::outputCopy);
    EXPECT_EQ(state.plan, BulkMappingState::PlanStatus::counted({3, 3, 0}));

    const auto shown = phases->cases.size();
    model->reimportDoneRows(); // the mode is still `skip`
    EXPECT_EQ(phases->cases.size(), shown);

    state.reimport = ReimportMode::videoAndAudio;
    model->setPhase(Phase::mapping(state));
    model->reimportDoneRows();
    EXPECT_EQ(model->phase(), Phase::opening(talks));
    const auto& reread = awaitPhase<Phase::Mapping>()->state;
    EXPECT_EQ(reread.reimport, ReimportMode::videoAndAudio);
    EXPECT_EQ(reread.choice, state.choice);
    EXPECT_EQ(reread.plan, BulkMappingState::PlanStatus::counted({3, 0, 0}));
    EXPECT_EQ(service->state().reimportRequests.at(talks).size(), 3u);

    // Held before the third step of the second run, while the first row is being rebuilt.
    const auto sleeps = time->sleeps();
    heldTick = static_cast<int>(std::count(sleeps.begin(), sleeps.end(), tick)) + 3;
    recorder.log.clear();
    model->start();
    time->waitUntilHeld();
    awaitRows({"building", "waiting", "waiting"});
    EXPECT_EQ(recorder.log.back(), "replacementsChanged [talks/harbour]");
    time->release();
    const auto* ended = awaitPhase<Phase::Ended>();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->state.counts.replaced, 3);
    EXPECT_EQ(stateNames(ended->state.rows), (std::vector<std::string>{"replaced", "replaced", "replaced"}));

    // However the progress was taken, each folder was reported as replaced once.
    std::multiset<std::string> replaced;
    for (const auto& entry : recorder.log) {
        if (entry.starts_with("didReplace [")) {
            std::string folders = entry.substr(12, entry.size() - 13);
            for (std::size_t start = 0; start <= folders.size();) {
                const auto comma = std::min(folders.find(',', start), folders.size());
                replaced.insert(folders.substr(start, comma - start));
                start = comma + 1;
            }
        }
    }
    EXPECT_EQ(replaced, (std::multiset<std::string>{"talks/dunes", "talks/forest", "talks/harbour"}));
    EXPECT_EQ(lastLog(2), (std::vector<std::string>{"replacementsChanged []", "didEnd"}));
}

namespace {

// Plans on the thread that asks, by the chosen columns: the title's index gives the row count,
// a description the done count. The first count with the held title waits until let go.
class HeldPlanner final : public BulkSheetPlanner {
public:
    BulkPlan plan(const BulkMapping& mapping) override {
        std::unique_lock lock(mutex);
        threads.push_back(std::this_thread::get_id());
        if (mapping.title && mapping.title->index == heldTitle && heldCalls++ == 0) {
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        }
        return BulkPlan{mapping.title ? mapping.title->index : 0, mapping.description ? 1 : 0, 0};
    }
    void awaitHeld() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return heldCalls > 0; });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::int64_t heldTitle = -1;
    int heldCalls = 0;
    bool released = false;
    std::vector<std::thread::id> threads;
};

} // namespace

TEST(BulkUploadCount, ShowsTheCountOfTheNewestColumnChoiceWhenItArrives) {
    auto planner = std::make_shared<HeldPlanner>();
    BulkSheetPreview sheet;
    sheet.id = "talks";
    sheet.input = talks;
    sheet.columns = {{0, "File"}, {1, "Title"}, {2, "Name"}, {3, "Notes"}};
    sheet.planner = planner;
    RecordingHost recorder;
    BulkUploadModel model(std::make_shared<FakeBulkService>(configuration(), threeTalks()), recorder.host(),
                          Phase::mapping(BulkMappingState(sheet)));
    const auto mapping = [&] { return model.phase().get<Phase::Mapping>()->state; };
    ASSERT_EQ(mapping().plan, BulkMappingState::PlanStatus::counted({1, 0, 0}));
    planner->threads.clear();
    std::vector<BulkMappingState::PlanStatus> shown;
    QObject::connect(&model, &BulkUploadModel::phaseChanged, [&] { shown.push_back(mapping().plan); });

    // The older choice's count is held while a newer choice is made and counted.
    planner->heldTitle = 2;
    model.setColumn(BulkColumn{2, "Name"}, BulkColumnRole::title);
    EXPECT_EQ(mapping().choice.title, (BulkColumn{2, "Name"}));
    EXPECT_EQ(mapping().plan, BulkMappingState::PlanStatus::counting());
    planner->awaitHeld();
    model.setColumn(BulkColumn{3, "Notes"}, BulkColumnRole::description);
    EXPECT_EQ(mapping().plan, BulkMappingState::PlanStatus::counting());
    ASSERT_TRUE(processUntil([&] { return !mapping().plan.isCounting(); }));
    EXPECT_EQ(mapping().plan, BulkMappingState::PlanStatus::counted({2, 1, 0}));

    // Let go, the superseded count never shows.
    planner->release();
    ASSERT_TRUE(processUntil([&] {
        std::lock_guard lock(planner->mutex);
        return planner->threads.size() == 2;
    }));
    processFor(50ms);
    EXPECT_EQ(mapping().plan, BulkMappingState::PlanStatus::counted({2, 1, 0}));
    EXPECT_EQ(shown, (std::vector{BulkMappingState::PlanStatus::counting(), BulkMappingState::PlanStatus::counting(),
                                  BulkMappingState::PlanStatus::counted({2, 1, 0})}));
    for (const auto thread : planner->threads) EXPECT_NE(thread, std::this_thread::get_id());

    // The same column again counts nothing; without a file column nothing is counted.
    model.setColumn(BulkColumn{3, "Notes"}, BulkColumnRole::description);
    model.setColumn(std::nullopt, BulkColumnRole::file);
    EXPECT_EQ(mapping().plan, BulkMappingState::PlanStatus::needsFile());
    processFor(50ms);
    EXPECT_EQ(planner->threads.size(), 2u);
    EXPECT_EQ(shown.size(), 4u);
}
