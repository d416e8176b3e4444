#include "vimeo/vimeo_sync_model.h"

#include "common/text.h"
#include "foundation/error_description.h"
#include "platform/unicode.h"

#include <QCoreApplication>
#include <QPointer>

#include <utility>

namespace Quarlo {

using QuarloCore::errorDescription;
using QuarloCore::Outcome;

namespace {

template <class R>
R ask(const std::function<R()>& callback, R otherwise) {
    return callback ? callback() : otherwise;
}

template <class... Args>
void tell(const std::function<void(Args...)>& callback, Args... args) {
    if (callback) callback(std::move(args)...);
}

bool hasUnreadSubtitles(const VimeoPlan& plan) {
    for (const auto& entry : plan.entries)
        if (entry.subtitles == VimeoSubtitles::notRead()) return true;
    return false;
}

} // namespace

struct VimeoSyncModel::Run {
    std::string accountID;
    std::unique_ptr<MainThreadRelay<VimeoRunProgress>> relay;
    QuarloCore::TaskHandle task;
};

const VimeoPlan* VimeoSyncModel::Phase::plan() const {
    if (const auto* planned = as<VimeoPlan>()) return planned;
    if (const auto* running = as<VimeoRunState>()) return &running->plan;
    if (const auto* ended = as<VimeoEndState>()) return &ended->plan;
    return nullptr;
}

VimeoSyncModel::VimeoSyncModel(std::shared_ptr<VimeoSyncService> service, std::shared_ptr<VimeoTokenStore> tokens,
                               std::shared_ptr<VimeoSelectionStore> selections, VimeoSelection selection, Host host,
                               QObject* parent)
    : QObject(parent), service_(std::move(service)), tokens_(std::move(tokens)), selections_(std::move(selections)),
      host_(std::move(host)), selection_(std::move(selection)) {
    phase_ = Phase::planning();
    ++phaseVersion_;
    auto read = std::make_shared<std::optional<std::string>>();
    onTokenStore([read](VimeoTokenStore& tokens) { *read = tokens.loadToken(); },
                 [this, read](const std::exception_ptr& failure) {
                     // A store that cannot be read holds no token; a read of the account says why.
                     tokenReadFailure_ = failure ? std::optional(errorDescription(failure)) : std::nullopt;
                     tokenRead(*read);
                 });
}

void VimeoSyncModel::onTokenStore(std::function<void(VimeoTokenStore&)> step,
                                  std::function<void(std::exception_ptr)> then) {
    if (!tokens_->mayWait()) {
        std::exception_ptr failure;
        try {
            step(*tokens_);
        } catch (...) {
            failure = std::current_exception();
        }
        then(failure);
        return;
    }
    tokenTask_.startOn<void>(tokenStrand_,
                             QuarloCore::detail::keepAlive([tokens = tokens_, step = std::move(step)]() -> Async<void> {
                                 step(*tokens);
                                 co_return;
                             }),
                             [then = std::move(then)](Outcome<void> outcome) { then(outcome.error); });
}

void VimeoSyncModel::tokenRead(std::optional<std::string> token) {
    token_ = std::move(token);
    tokenKnown_ = true;
    if (!phase_.is<Phase::Planning>() || activity_.isRunning()) return;
    const auto source = std::exchange(readAfterToken_, std::nullopt);
    if (token_ || (source && tokenReadFailure_)) {
        if (source) read(*source);
    } else {
        setPhase(Phase::needsToken());
    }
}

VimeoSyncModel::~VimeoSyncModel() {
    if (run_) run_->task.cancel();
}

// ---------------------------------------------------------------------------------------
// Observed fields

void VimeoSyncModel::setPhase(Phase phase) {
    if (phase_ == phase) return;
    phase_ = std::move(phase);
    ++phaseVersion_;
    Q_EMIT phaseChanged();
}

void VimeoSyncModel::replacePhase(Phase phase) {
    phase_ = std::move(phase);
    ++phaseVersion_;
    Q_EMIT phaseChanged();
}

void VimeoSyncModel::setSelection(VimeoSelection selection) {
    if (selection_ == selection) return;
    selection_ = std::move(selection);
    Q_EMIT selectionChanged();
}

void VimeoSyncModel::setFolderStatus(VimeoFolderStatus status) {
    if (folderStatus_ == status) return;
    folderStatus_ = std::move(status);
    Q_EMIT folderStatusChanged();
}

void VimeoSyncModel::setReadProgress(std::optional<VimeoReadProgress> progress) {
    if (readProgress_ == progress) return;
    readProgress_ = progress;
    Q_EMIT readProgressChanged();
}

void VimeoSyncModel::setSubtitleReadStatus(VimeoSubtitleReadStatus status) {
    if (subtitleReadStatus_ == status) return;
    subtitleReadStatus_ = std::move(status);
    Q_EMIT subtitleReadStatusChanged();
}

void VimeoSyncModel::setTokenFailure(std::optional<std::string> failure) {
    if (tokenFailure_ == failure) return;
    tokenFailure_ = std::move(failure);
    Q_EMIT tokenFailureChanged();
}

// ---------------------------------------------------------------------------------------
// Derived values

std::optional<VimeoPlan> VimeoSyncModel::plan() const {
    const auto* plan = phase_.plan();
    return plan ? std::optional<VimeoPlan>(*plan) : std::nullopt;
}

std::vector<VimeoPlanEntry> VimeoSyncModel::chosenEntries() const {
    const auto* plan = phase_.as<VimeoPlan>();
    return plan ? selection_.chosenEntries(*plan) : std::vector<VimeoPlanEntry>{};
}

std::optional<std::string> VimeoSyncModel::startRefusal() const {
    if (ask(host_.isPublishing, false))
        return modelText("Quarlo is publishing a video. Start the sync when that video is published or cancelled.");
    if (ask(host_.isOtherBatchRunning, false))
        return modelText("A bulk upload is running. Start the sync when the bulk upload ends or stops.");
    if (auto run = ask(host_.activeRun, std::optional<ActiveBatchRun>())) return run->message();
    return std::nullopt;
}

std::optional<VimeoPlanRequest> VimeoSyncModel::currentRequest() const {
    if (!token_) return std::nullopt;
    auto access = host_.access();
    return VimeoPlanRequest{*token_, std::move(access), ask(host_.expectedUploadRate, std::optional<double>()),
                            ask(host_.uploadTuning, UploadTuning{})};
}

// ---------------------------------------------------------------------------------------
// Window start and token

void VimeoSyncModel::load() {
    if (phase_.isRunning()) return;
    if (selection_.reimport != ReimportMode::skip) {
        auto selection = selection_;
        selection.reimport = ReimportMode::skip;
        setSelection(std::move(selection));
    }
    if (phase_.is<Phase::Planning>() || phase_.is<VimeoProblem>())
        read(VideoSource::knownVideos);
    else if (phase_.is<VimeoPlan>() && subtitleReadStatus_ != VimeoSubtitleReadStatus::reading())
        readSubtitles();
}

void VimeoSyncModel::saveToken(const std::string& pasted) {
    if (phase_.isRunning()) return;
    const std::string token(QuarloCore::trimWhitespaceAndNewlines(pasted));
    if (token.empty()) return;
    onTokenStore([token](VimeoTokenStore& tokens) { tokens.saveToken(token); },
                 [this, token](const std::exception_ptr& failure) {
                     if (failure) {
                         setTokenFailure(errorDescription(failure));
                         return;
                     }
                     token_ = token;
                     tokenKnown_ = true;
                     tokenReadFailure_.reset();
                     setTokenFailure(std::nullopt);
                     read(VideoSource::vimeo);
                 });
}

void VimeoSyncModel::forgetToken() {
    if (phase_.isRunning()) return;
    activity_.cancel();
    stopReadRelay();
    stopSubtitleRead();
    // A failed deletion leaves the token in the store; the window asks for one all the same.
    token_.reset();
    tokenKnown_ = true;
    tokenReadFailure_.reset();
    readAfterToken_.reset();
    onTokenStore([](VimeoTokenStore& tokens) { tokens.deleteToken(); }, [](const std::exception_ptr&) {});
    service_->forgetPlan();
    setPhase(Phase::needsToken());
}

// ---------------------------------------------------------------------------------------
// Plan read

void VimeoSyncModel::failRead(const std::string& message) {
    setPhase(Phase::failed({modelText("Cannot Read the Vimeo Account"), message}));
}

void VimeoSyncModel::read(VideoSource source) {
    if (phase_.isRunning()) return;
    retrySource_ = source;
    if (!tokenKnown_) {
        readAfterToken_ = source;
        setPhase(Phase::planning());
        return;
    }
    if (!token_ && tokenReadFailure_) {
        failRead(*tokenReadFailure_);
        return;
    }
    std::optional<VimeoPlanRequest> request;
    try {
        request = currentRequest();
    } catch (...) {
        failRead(errorDescription(std::current_exception()));
        return;
    }
    if (!request) {
        setPhase(Phase::needsToken());
        return;
    }
    activity_.cancel();
    stopSubtitleRead();
    setPhase(Phase::planning());
    startReadRelay();
    auto service = service_;
    auto progress = readRelay_->sender();
    activity_.startTask(
        [service, request = std::move(*request), progress, source]() -> Async<VimeoPlan> {
            if (source == VideoSource::vimeo) co_return co_await service->readPlan(request, progress);
            co_return co_await service->rereadPlan(request, progress);
        },
        [this](Outcome<VimeoPlan> outcome) {
            if (!phase_.is<Phase::Planning>() || outcome.cancelled()) return;
            if (outcome.succeeded()) {
                planRead(std::move(*outcome.value));
            } else {
                stopReadRelay();
                failRead(errorDescription(outcome.error));
            }
        });
}

void VimeoSyncModel::startReadRelay() {
    stopReadRelay();
    readRelay_ = std::make_unique<MainThreadRelay<VimeoReadProgress>>(
        MainThreadRelay<VimeoReadProgress>::Keep::newest,
        [this](VimeoReadProgress progress) { setReadProgress(progress); });
}

void VimeoSyncModel::stopReadRelay() {
    readRelay_.reset();
    setReadProgress(std::nullopt);
}

void VimeoSyncModel::planRead(VimeoPlan plan) {
    stopReadRelay();
    setSelection(selections_->selection(plan.accountID).fitted(plan, selection_.reimport));
    // The plan is kept, not copied, until its matches come; then they are written into it.
    auto held = std::make_shared<VimeoPlan>(std::move(plan));
    matchFolder(*held, [this, held](std::map<std::string, VimeoFileMatch> matches) {
        if (!phase_.is<Phase::Planning>()) return;
        held->takeFileMatches(matches);
        setPhase(Phase::planned(std::move(*held)));
        readSubtitles();
    });
}

void VimeoSyncModel::matchFolder(const VimeoPlan& plan,
                                 std::function<void(std::map<std::string, VimeoFileMatch>)> done) {
    if (!selection_.folder) {
        setFolderStatus(VimeoFolderStatus::notChosen());
        done({});
        return;
    }
    setFolderStatus(VimeoFolderStatus::reading());
    auto service = service_;
    activity_.startTask(
        [service, folder = *selection_.folder,
         entries = plan.entries]() -> Async<std::map<std::string, VimeoFileMatch>> {
            co_return co_await service->matchLocalFiles(folder, entries);
        },
        [this, done = std::move(done)](Outcome<std::map<std::string, VimeoFileMatch>> outcome) {
            if (outcome.cancelled()) return;
            if (outcome.succeeded()) {
                setFolderStatus(VimeoFolderStatus::read());
                done(std::move(*outcome.value));
            } else {
                setFolderStatus(VimeoFolderStatus::failed(errorDescription(outcome.error)));
                done({});
            }
        });
}

// ---------------------------------------------------------------------------------------
// Text tracks

void VimeoSyncModel::stopSubtitleRead() {
    subtitleRead_.cancel();
    subtitleRelay_.reset();
    setSubtitleReadStatus(VimeoSubtitleReadStatus::idle());
}

void VimeoSyncModel::readSubtitles() {
    stopSubtitleRead();
    const auto* plan = phase_.as<VimeoPlan>();
    if (!plan || !hasUnreadSubtitles(*plan)) return;
    std::optional<VimeoPlanRequest> request;
    try {
        request = currentRequest();
    } catch (...) {
        return; // nothing to tell before the read starts
    }
    if (!request) return;
    setSubtitleReadStatus(VimeoSubtitleReadStatus::reading());
    using Update = std::map<std::string, VimeoSubtitles>;
    subtitleRelay_ =
        std::make_unique<MainThreadRelay<Update>>(MainThreadRelay<Update>::Keep::every, [this](Update update) {
            const auto* current = phase_.as<VimeoPlan>();
            if (!current) return;
            auto changed = *current;
            for (auto& entry : changed.entries)
                if (auto found = update.find(entry.id); found != update.end()) entry.subtitles = found->second;
            setPhase(Phase::planned(std::move(changed)));
        });
    auto service = service_;
    auto subtitles = subtitleRelay_->sender();
    subtitleRead_.startTask([service, request = std::move(*request),
                             subtitles]() -> Async<void> { co_await service->readSubtitles(request, subtitles); },
                            [this](Outcome<void> outcome) {
                                if (outcome.cancelled()) return;
                                if (subtitleRelay_) subtitleRelay_->drain();
                                subtitleRelay_.reset();
                                setSubtitleReadStatus(outcome.succeeded() ? VimeoSubtitleReadStatus::idle()
                                                                          : VimeoSubtitleReadStatus::failed(
                                                                                errorDescription(outcome.error)));
                            });
}

// ---------------------------------------------------------------------------------------
// Selection edits

void VimeoSyncModel::saveSelection() {
    if (const auto* plan = phase_.plan()) selections_->saveSelection(selection_, plan->accountID);
}

template <class Edit>
void VimeoSyncModel::editSelection(Edit edit, bool save) {
    if (!phase_.is<VimeoPlan>()) return;
    auto selection = selection_;
    edit(selection);
    setSelection(std::move(selection));
    if (save) saveSelection();
}

void VimeoSyncModel::chooseFolder(std::optional<std::filesystem::path> folder) {
    if (!phase_.is<VimeoPlan>()) return;
    editSelection([&](VimeoSelection& selection) { selection.folder = std::move(folder); });
    activity_.cancel();
    matchFolder(*phase_.as<VimeoPlan>(), [this](std::map<std::string, VimeoFileMatch> matches) {
        const auto* current = phase_.as<VimeoPlan>();
        if (!current) return;
        setPhase(Phase::planned(current->withFileMatches(matches)));
    });
}

void VimeoSyncModel::chooseFile(std::optional<std::filesystem::path> file, const std::string& entryID) {
    editSelection([&](VimeoSelection& selection) {
        if (file)
            selection.files[entryID] = std::move(*file);
        else
            selection.files.erase(entryID);
    });
}

void VimeoSyncModel::setVisibility(Visibility visibility, const VimeoPlanEntry& entry) {
    editSelection([&](VimeoSelection& selection) {
        const auto* available = std::get_if<VimeoPlanDecision::Available>(&entry.decision.value);
        if (!available) return;
        if (visibility == available->visibility)
            selection.visibilities.erase(entry.id);
        else
            selection.visibilities[entry.id] = visibility;
    });
}

void VimeoSyncModel::setReimport(ReimportMode mode) {
    editSelection([&](VimeoSelection& selection) { selection.reimport = mode; }, /*save=*/false);
}

void VimeoSyncModel::setIncludesAutoGeneratedSubtitles(bool includes) {
    editSelection([&](VimeoSelection& selection) { selection.includesAutoGeneratedSubtitles = includes; });
}

void VimeoSyncModel::setChosen(bool chosen, const std::vector<VimeoPlanEntry>& entries) {
    editSelection([&](VimeoSelection& selection) { selection.setChosen(chosen, entries); });
}

void VimeoSyncModel::restoreDefaultChoices(const std::vector<VimeoPlanEntry>& entries) {
    editSelection([&](VimeoSelection& selection) { selection.restoreDefaultChoices(entries); });
}

// ---------------------------------------------------------------------------------------
// Import run

void VimeoSyncModel::start() {
    const auto* planned = phase_.as<VimeoPlan>();
    if (!planned || folderStatus_ == VimeoFolderStatus::reading() || startRefusal()) return;
    // The plan is read in place here and then moved into the run: a long plan is not copied.
    std::set<std::string> ids;
    std::map<std::string, VimeoImportChoice> choices;
    for (const auto& entry : planned->entries) {
        if (!selection_.isChosen(entry)) continue;
        ids.insert(entry.id);
        if (auto choice = selection_.importChoice(entry)) choices.emplace(entry.id, std::move(*choice));
    }
    if (ids.empty()) return;
    retrySource_ = VideoSource::knownVideos;
    const bool includesAutoGenerated = selection_.includesAutoGeneratedSubtitles;
    const ReimportMode reimport = selection_.reimport;

    std::optional<VimeoPlanRequest> request;
    try {
        request = currentRequest();
    } catch (...) {
        setPhase(Phase::failed({modelText("Cannot Start the Sync"), errorDescription(std::current_exception())}));
        return;
    }
    if (!request) {
        setPhase(Phase::needsToken());
        return;
    }
    stopSubtitleRead();
    tell(host_.willStart);
    // A callback may have changed the phase: then there is nothing to run, and the host hears
    // that the run it was told of has ended.
    if (!phase_.is<VimeoPlan>()) {
        tell(host_.didEnd);
        return;
    }
    VimeoPlan plan = takePhase<VimeoPlan>();
    const std::string accountID = plan.accountID;
    replacePhase(Phase::running({std::move(plan), std::nullopt, false}));

    auto run = std::make_shared<Run>();
    run->accountID = accountID;
    run->relay = std::make_unique<MainThreadRelay<VimeoRunProgress>>(
        MainThreadRelay<VimeoRunProgress>::Keep::newest,
        [this](VimeoRunProgress progress) { takeRunProgress(std::move(progress)); });
    run_ = run;
    QPointer<VimeoSyncModel> self(this);
    std::weak_ptr<Run> weakRun = run;
    run->task = QuarloCore::spawnTask(
        [service = service_, request = std::move(*request), ids = std::move(ids), choices = std::move(choices),
         includesAutoGenerated, reimport, progress = run->relay->sender()]() -> Async<VimeoRunProgress> {
            co_return co_await service->runImport(request, ids, choices, includesAutoGenerated, reimport, std::nullopt,
                                                  progress);
        },
        [self, weakRun](Outcome<VimeoRunProgress> outcome) {
            auto run = weakRun.lock();
            if (self && run && self->run_ == run) self->finishRun(run, std::move(outcome));
        },
        boost::asio::any_io_executor(mainExecutor()));
}

void VimeoSyncModel::stop() {
    const auto* running = phase_.as<VimeoRunState>();
    if (!running || running->isStopping) return;
    auto state = takePhase<VimeoRunState>();
    state.isStopping = true;
    replacePhase(Phase::running(std::move(state)));
    if (run_) run_->task.cancel();
}

struct VimeoSyncModel::RunChanges {
    bool published = false;
    std::vector<std::string> replacedFolders;
    std::vector<std::string> reimported;            // the videos whose replacement this report tells
    std::optional<std::set<std::string>> replacing; // when the folders being replaced changed
};

VimeoSyncModel::RunChanges VimeoSyncModel::runChanges(const VimeoRunProgress& progress,
                                                      const std::optional<VimeoRunProgress>& previous) {
    RunChanges changes;
    const auto done = progress.counts.published + progress.counts.replaced;
    const auto doneBefore = previous ? previous->counts.published + previous->counts.replaced : 0;
    changes.published = done > doneBefore;

    static const std::map<std::int64_t, BulkRowResult> none;
    const auto& previousResults = previous ? previous->results : none;
    changes.replacedFolders = newlyReplacedFolders(previousResults, progress.results);
    if (!changes.replacedFolders.empty())
        for (const auto& item : progress.items) {
            if (previousResults.contains(item.index)) continue;
            auto result = progress.results.find(item.index);
            if (result != progress.results.end() &&
                std::holds_alternative<BulkRowResult::Replaced>(result->second.value))
                changes.reimported.push_back(item.videoID);
        }
    auto replacing = progress.replacingFolders();
    if (replacing != (previous ? previous->replacingFolders() : std::set<std::string>{}))
        changes.replacing = std::move(replacing);
    return changes;
}

void VimeoSyncModel::applyRunChanges(RunChanges changes, const std::string& accountID) {
    if (changes.published) tell(host_.didPublish);
    if (changes.replacedFolders.empty()) return;
    tell(host_.didReplace, std::move(changes.replacedFolders));
    auto selection = selection_;
    for (const auto& videoID : changes.reimported) selection.reimports.erase(videoID);
    setSelection(std::move(selection));
    selections_->saveSelection(selection_, accountID);
}

void VimeoSyncModel::takeRunProgress(VimeoRunProgress progress) {
    const auto* running = phase_.as<VimeoRunState>();
    if (!running || !run_) return;
    if (running->progress == progress) return;
    auto changes = runChanges(progress, running->progress);
    auto replacing = std::exchange(changes.replacing, std::nullopt);
    applyRunChanges(std::move(changes), run_->accountID);
    if (replacing) tell(host_.replacementsChanged, std::move(*replacing));
    // A callback may have changed the phase.
    running = phase_.as<VimeoRunState>();
    if (!running || running->progress == progress) return;
    // The run's plan is moved, not copied, at each report.
    auto state = takePhase<VimeoRunState>();
    state.progress = std::move(progress);
    replacePhase(Phase::running(std::move(state)));
}

void VimeoSyncModel::finishRun(const std::shared_ptr<Run>& run, Outcome<VimeoRunProgress> outcome) {
    run->relay->drain();
    run_.reset();
    const auto* running = phase_.as<VimeoRunState>();
    if (!running) return;
    if (outcome.succeeded()) {
        const VimeoRunProgress& last = *outcome.value;
        // Read before the callbacks, which may change the phase.
        applyRunChanges(runChanges(last, running->progress), run->accountID);
        // A callback may have changed the phase.
        if (phase_.is<VimeoRunState>())
            replacePhase(Phase::ended({takePhase<VimeoRunState>().plan, VimeoEndState::Ending::completed, last}));
    } else if (!running->isStopping && !outcome.cancelled()) {
        setPhase(Phase::failed({modelText(running->progress ? "The Sync Stopped" : "The Sync Did Not Start"),
                                errorDescription(outcome.error)}));
    } else if (running->progress) {
        auto state = takePhase<VimeoRunState>();
        replacePhase(Phase::ended({std::move(state.plan), VimeoEndState::Ending::stopped, std::move(*state.progress)}));
    } else {
        setPhase(Phase::planning());
        read(VideoSource::knownVideos);
    }
    tell(host_.replacementsChanged, std::set<std::string>{});
    tell(host_.didEnd);
}

} // namespace Quarlo
