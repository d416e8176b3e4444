#include "bulk/bulk_upload_model.h"

#include "common/text.h"
#include "foundation/error_description.h"
#include "platform/background_release.h"
#include "platform/tasks.h"

#include <QCoreApplication>

#include <boost/asio/post.hpp>

#include <utility>

namespace Quarlo {

namespace {

// Frees `value` on the core's threads: what a long sheet's run holds takes a while to free. Handed
// over through the relay, so that the main thread never waits for the lock of the core pool.
template <class T>
void freeOnCoreThreads(std::shared_ptr<T> value) {
    QuarloCore::releaseInBackground(std::move(value));
}

} // namespace

using QuarloCore::errorDescription;

namespace {

std::string localized(const char* text) { return modelText(text); }

} // namespace

std::optional<std::filesystem::path> BulkUploadModel::Phase::input() const {
    return std::visit(
        [](const auto& phase) -> std::optional<std::filesystem::path> {
            using Case = std::decay_t<decltype(phase)>;
            if constexpr (std::is_same_v<Case, Empty>)
                return std::nullopt;
            else if constexpr (std::is_same_v<Case, Opening>)
                return phase.input;
            else if constexpr (std::is_same_v<Case, Unreadable> || std::is_same_v<Case, Failed>)
                return phase.problem.input;
            else if constexpr (std::is_same_v<Case, Mapping>)
                return phase.state.sheet.input;
            else if constexpr (std::is_same_v<Case, Running>)
                return phase.state.request.input;
            else
                return phase.state.input;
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
        return localized(
            "Quarlo is publishing a video. Start the bulk upload when that video is published or cancelled.");
    if (host_.isOtherBatchRunning())
        return localized("A Vimeo sync is running. Start the bulk upload when the sync ends or stops.");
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
    BulkRunRequest request{state.sheet.input,  *mapping,           state.reimport, std::nullopt,
                           std::move(*access), expectedUploadRate, uploadTuning};

    setPhase(Phase::running(BulkRunState{request, std::nullopt, false, {}, {}}));
    performRun(std::move(request));
}

void BulkUploadModel::stop() {
    auto* running = std::get_if<Phase::Running>(&phase_.value);
    // A run whose end is being made has nothing left to stop.
    if (!running || running->state.isStopping || ending_) return;
    // The state is taken out of the phase, not copied, and only the rows at work change: the
    // rows of a long sheet are neither copied nor compared on the main thread.
    BulkRunState state = std::move(running->state);
    state.markStopping();
    if (deriver_) deriver_->setStopping();
    setPhase(Phase::running(std::move(state)));
    run_.cancel();
}

void BulkUploadModel::performRun(BulkRunRequest request) {
    std::weak_ptr<int> alive = alive_;
    auto* model = this;
    // The rows of each report are made on the core's threads; the main thread takes the newest
    // with the rows that changed. `self` is set before the run starts, so before the first wake.
    auto self = std::make_shared<std::weak_ptr<BulkRowsDeriver>>();
    auto deriver = BulkRowsDeriver::make(request, [alive, model, self] {
        boost::asio::post(mainExecutor(), [alive, model, self] {
            if (alive.lock()) model->takeUpdate(self->lock());
        });
    });
    *self = deriver;
    deriver_ = deriver;
    run_ = QuarloCore::spawnTask(
        [service = service_, request = std::move(request), deriver]() -> Async<BulkRunProgress> {
            co_return co_await service->run(
                request, [deriver](BulkRunProgress progress) { deriver->report(std::move(progress)); });
        },
        [weak = std::weak_ptr<BulkRowsDeriver>(deriver), alive, model](Outcome<BulkRunProgress> outcome) {
            if (alive.lock()) model->finishRun(weak.lock(), std::move(outcome));
        },
        boost::asio::any_io_executor(mainExecutor()));
}

void BulkUploadModel::takeUpdate(const std::shared_ptr<BulkRowsDeriver>& deriver) {
    if (!deriver || deriver != deriver_) return;
    if (auto update = deriver->take()) applyUpdate(std::move(*update));
}

void BulkUploadModel::finishRun(const std::shared_ptr<BulkRowsDeriver>& deriver, Outcome<BulkRunProgress> outcome) {
    if (!deriver || deriver != deriver_) return;
    deriver_.reset();
    if (auto update = deriver->finish()) applyUpdate(std::move(*update));

    auto* running = std::get_if<Phase::Running>(&phase_.value);
    if (!running) return;
    if (outcome.succeeded() || ((running->state.isStopping || outcome.cancelled()) && running->state.progress)) {
        // The rows of the end are made on the core's threads from the rows of the reports, which
        // the deriver holds too; the run's page shows until they come.
        const auto ending = outcome.succeeded() ? BulkEndState::Ending::completed : BulkEndState::Ending::stopped;
        auto token = std::make_shared<int>(0);
        ending_ = token;
        std::optional<BulkRunProgress> last;
        if (outcome.succeeded()) last = std::move(*outcome.value);
        std::weak_ptr<int> alive = alive_;
        auto* model = this;
        deriver->end(std::move(last), [alive, model, token, ending](BulkRowsDeriver::Ending made) {
            auto held = std::make_shared<BulkRowsDeriver::Ending>(std::move(made));
            boost::asio::post(mainExecutor(), [alive, model, token, ending, held]() mutable {
                if (alive.lock() && model->ending_ == token) model->showEnd(ending, std::move(*held));
                freeOnCoreThreads(std::move(held));
            });
        });
        return;
    }
    // What is left of the state is freed on the core's threads.
    auto left = std::make_shared<BulkRunState>(std::move(running->state));
    const BulkRunState& state = *left;
    if (!state.isStopping && !outcome.cancelled()) {
        cancelDurationRead();
        setPhase(Phase::failed(
            BulkProblem{state.request.input,
                        localized(state.progress ? "The Bulk Upload Stopped" : "The Bulk Upload Did Not Start"),
                        errorDescription(outcome.error)}));
    } else {
        setPhase(Phase::empty());
        open(state.request.input);
    }
    freeOnCoreThreads(std::move(left));
    host_.replacementsChanged({});
    host_.didEnd();
}

void BulkUploadModel::showEnd(BulkEndState::Ending ending, BulkRowsDeriver::Ending made) {
    ending_.reset();
    const std::vector<BulkDurations> late = std::exchange(lateDurations_, {});
    auto* running = std::get_if<Phase::Running>(&phase_.value);
    if (!running) return;
    // The state is taken out of the phase rather than copied; what is left of it, and of the
    // last report, is freed on the core's threads.
    auto left = std::make_shared<BulkRunState>(std::move(running->state));
    auto last = std::make_shared<BulkRunProgress>(std::move(made.progress));
    // A report the main thread had not seen tells the host what it did.
    if (ending == BulkEndState::Ending::completed || made.isNewer)
        reportToHost(*last, left->progress ? &*left->progress : nullptr);
    setPhase(Phase::ended(BulkEndState{left->request.input, ending, last->sheet, last->counts, std::move(made.rows)}));
    // Moved, so that the core's threads let go of them last.
    freeOnCoreThreads(std::move(left));
    freeOnCoreThreads(std::move(last));
    // Durations that came while the end was made.
    for (const auto& batch : late) applyDurations(batch);
    host_.replacementsChanged({});
    host_.didEnd();
}

void BulkUploadModel::applyUpdate(BulkRowsDeriver::Update update) {
    const auto* running = phase_.get<Phase::Running>();
    if (!running) return;
    if (update.progress) {
        // The previous report is read in place, not copied: a long sheet's report is big.
        const BulkRunProgress* previous = running->state.progress ? &*running->state.progress : nullptr;
        const std::set<std::string> previousReplacing =
            previous ? previous->replacingFolders() : std::set<std::string>{};
        reportToHost(*update.progress, previous);
        const auto replacing = update.progress->replacingFolders();
        if (replacing != previousReplacing) host_.replacementsChanged(replacing);
    }

    // Read again: the host may have changed the model meanwhile. The state is taken out of the
    // phase rather than copied.
    auto* current = std::get_if<Phase::Running>(&phase_.value);
    if (!current) return;
    BulkRunState state = std::move(current->state);
    // What the state held is freed on the core's threads: a long sheet's rows take a while.
    struct Replaced {
        std::optional<BulkRunProgress> progress;
        std::vector<BulkTableRow> rows;
        std::optional<BulkDurations> durations;
    };
    auto replaced = std::make_shared<Replaced>();
    const std::uint64_t shown = state.change.revision;
    if (update.progress) {
        replaced->progress = std::move(state.progress);
        state.progress = std::move(update.progress);
    }
    replaced->rows = std::move(state.rows);
    state.rows = std::move(update.rows);
    if (update.durations) {
        replaced->durations = std::move(state.durations);
        state.durations = std::move(*update.durations);
    }
    state.change = std::move(update.change);
    // The rows were changed here since (by a stop): a view compares them all.
    if (state.change.base != shown) state.change.base = 0;
    if (state.isStopping && !update.isStopping) {
        // Rows made before the stop reached the core's threads: their rows at work stop here.
        BulkRowsChange change = std::move(state.change);
        state.markStopping();
        change.merge(state.change);
        state.change = std::move(change);
    }
    setPhase(Phase::running(std::move(state)));
    freeOnCoreThreads(std::move(replaced));
    if (!update.durationFiles.empty()) readDurations(std::move(update.durationFiles));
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

void BulkUploadModel::readDurations(std::vector<std::filesystem::path> files) {
    cancelDurationRead();
    if (files.empty()) return;

    auto reading = std::make_shared<int>(0);
    durationReading_ = reading;
    std::weak_ptr<int> alive = alive_;
    auto* model = this;
    // Batches of the running upload give their rows on the core's threads; once it has ended,
    // each is posted to the main thread in the order it came.
    auto toMain = [reading, alive, model](BulkDurations batch) {
        boost::asio::post(mainExecutor(), [reading, alive, model, batch = std::move(batch)] {
            if (alive.lock() && model->durationReading_ == reading) model->applyDurations(batch);
        });
    };
    auto onBatch = [deriver = std::weak_ptr<BulkRowsDeriver>(deriver_), toMain](BulkDurations batch) {
        if (const auto live = deriver.lock())
            live->addDurations(std::move(batch), toMain);
        else
            toMain(std::move(batch));
    };
    durationRead_ =
        QuarloCore::spawnTask([service = service_, files = std::move(files),
                               onBatch]() -> Async<void> { co_await service->readDurations(files, onBatch); },
                              {}, boost::asio::any_io_executor(mainExecutor()));
}

void BulkUploadModel::applyDurations(const BulkDurations& batch) {
    if (auto* running = std::get_if<Phase::Running>(&phase_.value)) {
        // The end being made may have been made without them: they go into it too.
        if (ending_) lateDurations_.push_back(batch);
        BulkRunState state = std::move(running->state);
        state.addDurations(batch);
        setPhase(Phase::running(std::move(state)));
    } else if (auto* ended = std::get_if<Phase::Ended>(&phase_.value)) {
        // Taken out of the phase rather than copied: a long sheet's rows.
        BulkEndState state = std::move(ended->state);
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
