#include "bulk/bulk_upload_model.h"
#include "common/text.h"

#include "foundation/error_description.h"

#include <boost/asio/post.hpp>

#include <QCoreApplication>

#include <unordered_set>
#include <utility>

namespace Quarlo {

using QuarloCore::errorDescription;

namespace {

std::string localized(const char* text) { return modelText(text); }

} // namespace

std::optional<std::filesystem::path> BulkUploadModel::Phase::input() const {
    return std::visit(
        [](const auto& phase) -> std::optional<std::filesystem::path> {
            using Case = std::decay_t<decltype(phase)>;
            if constexpr (std::is_same_v<Case, Empty>) return std::nullopt;
            else if constexpr (std::is_same_v<Case, Opening>) return phase.input;
            else if constexpr (std::is_same_v<Case, Unreadable> || std::is_same_v<Case, Failed>) return phase.problem.input;
            else if constexpr (std::is_same_v<Case, Mapping>) return phase.state.sheet.input;
            else if constexpr (std::is_same_v<Case, Running>) return phase.state.request.input;
            else return phase.state.input;
        },
        value);
}

BulkUploadModel::BulkUploadModel(std::shared_ptr<BulkService> service, Host host, Phase phase, QObject* parent)
    : QObject(parent), service_(std::move(service)), host_(std::move(host)) {
    setPhase(std::move(phase));
}

BulkUploadModel::~BulkUploadModel() {
    run_.cancel();
    cancelDurationRead();
}

void BulkUploadModel::setPhase(Phase phase) {
    if (phase == phase_) return;
    phase_ = std::move(phase);
    countPlanIfNeeded();
    Q_EMIT phaseChanged();
}

void BulkUploadModel::countPlanIfNeeded() {
    const auto* mapping = phase_.get<Phase::Mapping>();
    if (!mapping || !mapping->state.plan.isCounting()) {
        // A count's own outcome lands here too, when its task is no longer running.
        if (count_.isRunning()) count_.cancel();
        counting_.reset();
        return;
    }
    const BulkMappingState& state = mapping->state;
    auto key = std::make_pair(state.sheet.id, state.choice);
    if (count_.isRunning() && counting_ == key) return;
    counting_ = key;
    count_.startTask(
        [sheet = state.sheet, choice = state.choice]() -> Async<BulkMappingState::PlanStatus> {
            co_return BulkMappingState::countPlan(sheet, choice);
        },
        [this, key](Outcome<BulkMappingState::PlanStatus> outcome) {
            const auto* mapping = phase_.get<Phase::Mapping>();
            if (!outcome.succeeded() || !mapping || !mapping->state.plan.isCounting() ||
                std::make_pair(mapping->state.sheet.id, mapping->state.choice) != key)
                return;
            BulkMappingState state = mapping->state;
            state.plan = std::move(*outcome.value);
            setPhase(Phase::mapping(std::move(state)));
        });
}

void BulkUploadModel::setChoosingSheet(bool choosing) {
    if (choosing == isChoosingSheet_) return;
    isChoosingSheet_ = choosing;
    Q_EMIT isChoosingSheetChanged();
}

std::optional<std::string> BulkUploadModel::startRefusal() const {
    if (host_.isPublishing())
        return localized("Quarlo is publishing a video. Start the bulk upload when that video is published or cancelled.");
    if (host_.isOtherBatchRunning()) return localized("A Vimeo sync is running. Start the bulk upload when the sync ends or stops.");
    if (const auto run = host_.activeRun()) return run->message();
    return std::nullopt;
}

bool BulkUploadModel::canStart() const {
    const auto* mapping = phase_.get<Phase::Mapping>();
    return mapping && mapping->state.hasFileColumn() && !startRefusal();
}

void BulkUploadModel::chooseSheet() {
    if (phase_.isRunning() || isChoosingSheet_) return;
    setChoosingSheet(true);
}

void BulkUploadModel::open(const std::filesystem::path& sheet) {
    if (phase_.isRunning()) return;
    activity_.cancel();
    cancelDurationRead();
    setPhase(Phase::opening(sheet));
    // The sheet's first count is made with it, on the core's threads.
    activity_.startTask(
        [service = service_, sheet]() -> Async<BulkMappingState> {
            co_return BulkMappingState(co_await service->openSheet(sheet));
        },
        [this, sheet](Outcome<BulkMappingState> outcome) {
            if (phase_ != Phase::opening(sheet) || outcome.cancelled()) return;
            if (outcome.succeeded())
                setPhase(Phase::mapping(std::move(*outcome.value)));
            else
                setPhase(Phase::unreadable(
                    BulkProblem{sheet, localized("Cannot Open the Spreadsheet"), errorDescription(outcome.error)}));
        });
}

void BulkUploadModel::openAgain() {
    const auto sheet = input();
    if (!sheet || phase_.isRunning()) return;
    open(*sheet);
}

void BulkUploadModel::reimportDoneRows() {
    const auto* mapping = phase_.get<Phase::Mapping>();
    if (!mapping) return;
    const BulkMappingState previous = mapping->state;
    const auto* plan = previous.plan.countedPlan();
    if (previous.reimport == ReimportMode::skip || !plan || plan->doneCount <= 0 || !previous.hasFileColumn()) return;
    const BulkMapping columns = *previous.choice.mapping();
    const std::filesystem::path sheet = previous.sheet.input;

    activity_.cancel();
    setPhase(Phase::opening(sheet));
    activity_.startTask(
        [service = service_, sheet, columns, previous]() -> Async<BulkMappingState> {
            co_return BulkMappingState(co_await service->reopenSheet(sheet, columns), previous);
        },
        [this, sheet](Outcome<BulkMappingState> outcome) {
            if (phase_ != Phase::opening(sheet) || outcome.cancelled()) return;
            if (outcome.succeeded())
                setPhase(Phase::mapping(std::move(*outcome.value)));
            else
                setPhase(Phase::failed(
                    BulkProblem{sheet, localized("Cannot Change the Results"), errorDescription(outcome.error)}));
        });
}

void BulkUploadModel::setColumn(std::optional<BulkColumn> column, BulkColumnRole role) {
    const auto* mapping = phase_.get<Phase::Mapping>();
    if (!mapping) return;
    BulkMappingState state = mapping->state;
    if (state.chooseColumn(std::move(column), role)) setPhase(Phase::mapping(std::move(state)));
}

void BulkUploadModel::start() {
    if (!canStart()) return;
    const BulkMappingState state = phase_.get<Phase::Mapping>()->state;
    const auto mapping = state.mapping();
    if (!mapping) return;

    std::optional<BucketAccess> access;
    try {
        access = host_.access();
    } catch (...) {
        setPhase(Phase::failed(BulkProblem{state.sheet.input, localized("Cannot Start the Bulk Upload"),
                                           errorDescription(std::current_exception())}));
        return;
    }
    host_.willStart();
    auto expectedUploadRate = host_.expectedUploadRate();
    auto uploadTuning = host_.uploadTuning();
    BulkRunRequest request{state.sheet.input, *mapping,           state.reimport,
                           std::nullopt,      std::move(*access), expectedUploadRate,
                           uploadTuning};

    setPhase(Phase::running(BulkRunState{request, std::nullopt, false, {}, {}}));
    performRun(std::move(request));
}

void BulkUploadModel::stop() {
    const auto* running = phase_.get<Phase::Running>();
    if (!running || running->state.isStopping) return;
    BulkRunState state = running->state;
    state.isStopping = true;
    state.rebuildRows();
    setPhase(Phase::running(std::move(state)));
    run_.cancel();
}

void BulkUploadModel::performRun(BulkRunRequest request) {
    // Progress reaches the main thread newest first; the end applies what still waits.
    runRelay_ = std::make_shared<ProgressRelay>(ProgressRelay::Keep::newest,
                                                [this](BulkRunProgress progress) { applyProgress(std::move(progress)); });
    std::weak_ptr<ProgressRelay> relay = runRelay_;
    std::weak_ptr<int> alive = alive_;
    auto* model = this;
    run_ = QuarloCore::spawnTask(
        [service = service_, request = std::move(request),
         onProgress = runRelay_->sender()]() -> Async<BulkRunProgress> {
            co_return co_await service->run(request, onProgress);
        },
        [relay, alive, model](Outcome<BulkRunProgress> outcome) {
            if (alive.lock()) model->finishRun(relay.lock(), std::move(outcome));
        },
        boost::asio::any_io_executor(mainExecutor()));
}

void BulkUploadModel::finishRun(const std::shared_ptr<ProgressRelay>& relay, Outcome<BulkRunProgress> outcome) {
    if (!relay || relay != runRelay_) return;
    relay->drain();
    runRelay_.reset();

    const auto* running = phase_.get<Phase::Running>();
    if (!running) return;
    const BulkRunState state = running->state;
    if (outcome.succeeded()) {
        const BulkRunProgress& last = *outcome.value;
        reportToHost(last, state.progress ? &*state.progress : nullptr);
        setPhase(Phase::ended(BulkEndState{state.request.input, BulkEndState::Ending::completed, last.sheet, last.counts,
                                           BulkTableRow::rows(last, std::nullopt, state.durations)}));
    } else if (!state.isStopping && !outcome.cancelled()) {
        cancelDurationRead();
        setPhase(Phase::failed(BulkProblem{
            state.request.input,
            localized(state.progress ? "The Bulk Upload Stopped" : "The Bulk Upload Did Not Start"),
            errorDescription(outcome.error)}));
    } else if (state.progress) {
        const BulkRunProgress& last = *state.progress;
        setPhase(Phase::ended(BulkEndState{state.request.input, BulkEndState::Ending::stopped, last.sheet, last.counts,
                                           BulkTableRow::rows(last, std::nullopt, state.durations)}));
    } else {
        setPhase(Phase::empty());
        open(state.request.input);
    }
    host_.replacementsChanged({});
    host_.didEnd();
}

void BulkUploadModel::applyProgress(BulkRunProgress progress) {
    const auto* running = phase_.get<Phase::Running>();
    if (!running) return;
    // The previous report is read in place, not copied: a long sheet's report is big.
    const BulkRunProgress* previous = running->state.progress ? &*running->state.progress : nullptr;
    const std::set<std::string> previousReplacing = previous ? previous->replacingFolders() : std::set<std::string>{};
    if (!previous) readDurations(progress.rows);
    reportToHost(progress, previous);
    const auto replacing = progress.replacingFolders();
    if (replacing != previousReplacing) host_.replacementsChanged(replacing);

    // Read again: the host may have changed the model meanwhile. The state is taken out of the
    // phase rather than copied, and its rows are brought up to date in place.
    auto* current = std::get_if<Phase::Running>(&phase_.value);
    if (!current) return;
    BulkRunState state = std::move(current->state);
    state.progress = std::move(progress);
    state.rebuildRows(false);
    setPhase(Phase::running(std::move(state)));
}

void BulkUploadModel::reportToHost(const BulkRunProgress& progress, const BulkRunProgress* previous) {
    const auto done = progress.counts.published + progress.counts.replaced;
    const auto earlier = previous ? previous->counts.published + previous->counts.replaced : 0;
    // Everything is read of `previous` before the host is called.
    const std::map<std::int64_t, BulkRowResult> none;
    auto folders = newlyReplacedFolders(previous ? previous->results : none, progress.results);
    if (done > earlier) host_.didPublish();
    if (!folders.empty()) host_.didReplace(std::move(folders));
}

void BulkUploadModel::readDurations(const std::vector<BulkSheetRow>& rows) {
    cancelDurationRead();
    std::vector<std::filesystem::path> files;
    // Paths are told apart by their texts: a path's own ordering goes part by part, too slow
    // for a long sheet on the main thread.
    std::unordered_set<std::string> taken;
    // Rows still to do first, then those an earlier run did, each in sheet order.
    for (const bool doneEarlier : {false, true})
        for (const auto& row : rows)
            if (row.recordedPageURL.has_value() == doneEarlier && row.file && taken.insert(row.file->native()).second)
                files.push_back(*row.file);
    if (files.empty()) return;

    auto reading = std::make_shared<int>(0);
    durationReading_ = reading;
    std::weak_ptr<int> alive = alive_;
    auto* model = this;
    // Every batch is posted to the main thread in the order it came.
    auto onBatch = [reading, alive, model](BulkDurations batch) {
        boost::asio::post(mainExecutor(), [reading, alive, model, batch = std::move(batch)] {
            if (alive.lock() && model->durationReading_ == reading) model->applyDurations(batch);
        });
    };
    durationRead_ = QuarloCore::spawnTask(
        [service = service_, files = std::move(files), onBatch]() -> Async<void> {
            co_await service->readDurations(files, onBatch);
        },
        {}, boost::asio::any_io_executor(mainExecutor()));
}

void BulkUploadModel::applyDurations(const BulkDurations& batch) {
    if (auto* running = std::get_if<Phase::Running>(&phase_.value)) {
        BulkRunState state = std::move(running->state);
        for (const auto& [file, seconds] : batch) state.durations[file] = seconds;
        state.rebuildRows();
        setPhase(Phase::running(std::move(state)));
    } else if (const auto* ended = phase_.get<Phase::Ended>()) {
        BulkEndState state = ended->state;
        for (auto& row : state.rows)
            if (row.row.file)
                if (const auto found = batch.find(*row.row.file); found != batch.end()) row.duration = found->second;
        setPhase(Phase::ended(std::move(state)));
    }
}

void BulkUploadModel::cancelDurationRead() {
    durationRead_.cancel();
    durationRead_ = {};
    durationReading_.reset();
}

} // namespace Quarlo
