#include "setup/setup_wizard_model.h"

#include "common/main_thread_call.h"
#include "common/qt_executor.h"
#include "foundation/error_description.h"
#include "platform/errors.h"
#include "platform/unicode.h"
#include "services/site_check.h"

#include <algorithm>

namespace Quarlo {

using QuarloCore::errorDescription;
using QuarloCore::isCancellation;

const char* SetupProblem::what() const noexcept {
    switch (kind_) {
    case Kind::noAccount:
        return "Cloudflare accepted the token, but the token cannot access an account. Make a Cloudflare Account API "
               "Token with the permissions above.";
    case Kind::noDailyToken:
        return "Quarlo has no R2 API Token for this computer. Go back, then set up the site again.";
    }
    return "";
}

namespace {

struct BucketDetails {
    Loadable<std::vector<ZoneHostname>> customDomains = Loadable<std::vector<ZoneHostname>>::loading();
    Loadable<BucketSite> bucketSite = Loadable<BucketSite>::loading();
    std::optional<std::string> developmentAddress;
};

} // namespace

SiteSettings siteSettingsOfPlan(const SitePlan& plan) {
    SiteSettings settings{.accountID = plan.accountID,
                          .bucket = plan.bucket,
                          .folderPath = plan.folderPath,
                          .mediaHost = plan.mediaHost.hostname,
                          .pageHost = plan.pageHost.hostname};
    settings.pagePath = "";
    settings.homePage.isPublic = false;
    settings.homePage.title = "";
    settings.homePage.showsSearch = true;
    settings.homePage.sort = HomePageSettings::Sort::newest;
    settings.homePage.posterSize = HomePageSettings::PosterSize::medium;
    settings.embeds = EmbedSettings::make(EmbedSettings::Sites::noSite, {});
    settings.mediaOrigins.clear();
    settings.mediaZoneID = plan.mediaHost.zone.id;
    settings.audioLoudness = AudioLoudness::broadcast;
    return settings;
}

SetupModel::SetupModel(Stage stage, std::shared_ptr<SetupService> service, std::shared_ptr<SetupTokenStore> tokenStore,
                       std::string computerName, Callbacks callbacks, QObject* parent)
    : QObject(parent), stage_(std::move(stage)), service_(std::move(service)), tokenStore_(std::move(tokenStore)),
      computerName_(std::move(computerName)), callbacks_(std::move(callbacks)) {}

SetupModel::~SetupModel() = default;

void SetupModel::setStage(Stage stage) {
    if (stage == stage_) return;
    const bool wasRunning = isRunning();
    stage_ = std::move(stage);
    Q_EMIT stageChanged();
    if (wasRunning != isRunning()) Q_EMIT runningChanged();
}

bool SetupModel::isRunning() const {
    const SetupRun* run = stage_.setupRun();
    return run && run->isRunning;
}

bool SetupModel::canGoBack() const {
    if (stage_.tokenEntry() || stage_.choice()) return true;
    const SetupRun* run = stage_.setupRun();
    if (!run || run->isRunning) return false;
    for (const auto& step : run->steps)
        if (!isInPlace(step.status)) return true;
    return false;
}

namespace {

bool storeHoldsToken(SetupTokenStore& store) {
    try {
        return store.hasToken();
    } catch (...) {
        return false;
    }
}

} // namespace

bool SetupModel::hasStoredToken() const {
    return tokenStore_->mayWait() ? storedToken_ : storeHoldsToken(*tokenStore_);
}

void SetupModel::refreshStoredToken() {
    if (!tokenStore_->mayWait()) return;
    tokenCheck_.startTask([store = tokenStore_]() -> Async<bool> { co_return storeHoldsToken(*store); },
                          [this](Outcome<bool> outcome) {
                              if (!outcome.succeeded()) return;
                              storedToken_ = *outcome.value;
                              changeTokenEntry([&](TokenEntry& entry) { entry.hasStoredToken = storedToken_; });
                          });
}

void SetupModel::changeTokenEntry(const std::function<void(TokenEntry&)>& change) {
    const TokenEntry* entry = stage_.tokenEntry();
    if (!entry) return;
    TokenEntry copy = *entry;
    change(copy);
    setStage(Stage::token(std::move(copy)));
}

void SetupModel::changeChoice(const std::function<void(SiteChoice&)>& change) {
    const SiteChoice* choice = stage_.choice();
    if (!choice) return;
    SiteChoice copy = *choice;
    change(copy);
    setStage(Stage::choose(std::move(copy)));
}

void SetupModel::begin() {
    if (!std::holds_alternative<Stage::BeforeYouBegin>(stage_.value)) return;
    setStage(
        Stage::token(TokenEntry{DailyTokenMode::managedByQuarlo, "", TokenEntry::Status::idle(), hasStoredToken()}));
    refreshStoredToken();
}

void SetupModel::goBack() {
    if (const SetupRun* run = stage_.setupRun()) {
        if (canGoBack()) setStage(Stage::choose(run->choice));
    } else if (const SiteChoice* choice = stage_.choice()) {
        loading_.cancel();
        setStage(Stage::token(TokenEntry{choice->session.mode, choice->session.token.value, TokenEntry::Status::idle(),
                                         hasStoredToken()}));
        refreshStoredToken();
    } else if (stage_.tokenEntry()) {
        activity_.cancel();
        setStage(Stage::beforeYouBegin());
    }
}

void SetupModel::setTokenText(const std::string& text) {
    changeTokenEntry([&](TokenEntry& entry) {
        if (entry.status.isChecking()) return;
        entry.text = text;
        entry.status = TokenEntry::Status::idle();
    });
}

void SetupModel::checkToken() {
    const TokenEntry* entry = stage_.tokenEntry();
    if (!entry || !entry->canCheck()) return;
    const SetupToken token{std::string(QuarloCore::trimWhitespaceAndNewlines(entry->text))};
    const DailyTokenMode mode = entry->mode;
    changeTokenEntry([](TokenEntry& e) { e.status = TokenEntry::Status::checking(); });
    openSession(token, mode, true);
}

void SetupModel::useStoredToken() {
    const TokenEntry* entry = stage_.tokenEntry();
    if (!entry || !entry->hasStoredToken || entry->status.isChecking()) return;
    const DailyTokenMode mode = entry->mode;
    changeTokenEntry([](TokenEntry& e) { e.status = TokenEntry::Status::checking(); });
    activity_.startTask([store = tokenStore_] { return store->readToken(SetupTokenPurpose::setUp); },
                        [this, mode](Outcome<std::optional<SetupToken>> outcome) {
                            if (!stage_.tokenEntry()) return;
                            if (outcome.error) {
                                const auto status = isCancellation(outcome.error)
                                                        ? TokenEntry::Status::idle()
                                                        : TokenEntry::Status::failed(errorDescription(outcome.error));
                                changeTokenEntry([&](TokenEntry& e) { e.status = status; });
                            } else if (!*outcome.value) {
                                storedToken_ = false;
                                changeTokenEntry([](TokenEntry& e) {
                                    e.status = TokenEntry::Status::idle();
                                    e.hasStoredToken = false;
                                });
                            } else {
                                openSession(**outcome.value, mode, false);
                            }
                        });
}

void SetupModel::openSession(SetupToken token, DailyTokenMode mode, bool saveToken) {
    // A token that opens an account is kept in the keychain, on the core pool.
    activity_.startTask(
        [service = service_, store = tokenStore_, token, saveToken]() -> Async<std::vector<CloudflareAccount>> {
            auto accounts = co_await service->accounts(token);
            if (saveToken && !accounts.empty()) store->saveToken(token);
            co_return accounts;
        },
        [this, token, mode, saveToken](Outcome<std::vector<CloudflareAccount>> outcome) {
            if (!stage_.tokenEntry()) return;
            const auto fail = [this](const std::exception_ptr& error) {
                const auto status = isCancellation(error) ? TokenEntry::Status::idle()
                                                          : TokenEntry::Status::failed(errorDescription(error));
                changeTokenEntry([&](TokenEntry& e) { e.status = status; });
            };
            if (outcome.error) return fail(outcome.error);
            const auto& accounts = *outcome.value;
            if (accounts.empty()) return fail(std::make_exception_ptr(SetupProblem(SetupProblem::Kind::noAccount)));
            if (saveToken) storedToken_ = true;
            SetupSession session{token, mode, accounts};
            const std::string first = accounts.front().id;
            setStage(Stage::choose(SiteChoice(std::move(session), first)));
            loadOverview();
        });
}

void SetupModel::selectAccount(const std::string& accountID) {
    const SiteChoice* choice = stage_.choice();
    if (!choice || accountID == choice->accountID) return;
    const auto& accounts = choice->session.accounts;
    if (std::none_of(accounts.begin(), accounts.end(), [&](const auto& a) { return a.id == accountID; })) return;
    changeChoice([&](SiteChoice& c) {
        c.accountID = accountID;
        c.overview = Loadable<AccountOverview>::loading();
    });
    loadOverview();
}

void SetupModel::loadOverview() {
    const SiteChoice* choice = stage_.choice();
    if (!choice) return;
    loading_.cancel();
    const std::string accountID = choice->accountID;
    // The task holds the service, so that a read still running when the model goes has it.
    loading_.startTask(
        [service = service_, accountID, token = choice->session.token]() -> Async<AccountOverview> {
            co_return co_await service->accountOverview(accountID, token);
        },
        [this, accountID](Outcome<AccountOverview> outcome) {
            if (outcome.cancelled() || !stage_.choice()) return;
            auto read = outcome.error ? Loadable<AccountOverview>::failed(errorDescription(outcome.error))
                                      : Loadable<AccountOverview>::loaded(std::move(*outcome.value));
            changeChoice([&](SiteChoice& c) { c.applyOverview(std::move(read), accountID); });
            loadBucket();
        });
}

void SetupModel::reloadOverview() {
    const SiteChoice* choice = stage_.choice();
    if (!choice || choice->overview.isLoading()) return;
    changeChoice([](SiteChoice& c) { c.overview = Loadable<AccountOverview>::loading(); });
    loadOverview();
}

void SetupModel::selectBucket(const std::optional<std::string>& name) {
    const SiteChoice* choice = stage_.choice();
    if (!choice || choice->bucket.existing == name) return;
    changeChoice([&](SiteChoice& c) {
        c.bucket = SiteChoice::BucketSelection{name};
        c.media = SiteChoice::MediaSelection::newHost();
        c.developmentAddress.reset();
        if (name) {
            c.customDomains = Loadable<std::vector<ZoneHostname>>::loading();
            c.bucketSite = Loadable<BucketSite>::loading();
        } else {
            c.customDomains = Loadable<std::vector<ZoneHostname>>::loaded({});
            c.bucketSite = Loadable<BucketSite>::loaded(BucketSite{BucketSite::NoSite{}});
        }
    });
    loadBucket();
}

void SetupModel::loadBucket() {
    const SiteChoice* choice = stage_.choice();
    if (!choice || !choice->bucket.existing) return;
    loading_.cancel();
    const std::string bucket = *choice->bucket.existing;
    const std::string accountID = choice->accountID;
    const SetupToken token = choice->session.token;
    auto service = service_;
    loading_.startTask(
        [service, bucket, accountID, token]() -> Async<BucketDetails> {
            BucketDetails details;
            std::exception_ptr error;
            try {
                details.customDomains = Loadable<std::vector<ZoneHostname>>::loaded(
                    co_await service->bucketHostnames(accountID, bucket, token));
            } catch (...) {
                error = std::current_exception();
            }
            if (error) {
                if (isCancellation(error)) std::rethrow_exception(error);
                details.customDomains = Loadable<std::vector<ZoneHostname>>::failed(errorDescription(error));
                error = nullptr;
            }
            try {
                details.bucketSite =
                    Loadable<BucketSite>::loaded(co_await service->bucketSite(accountID, bucket, token));
            } catch (...) {
                error = std::current_exception();
            }
            if (error) {
                if (isCancellation(error)) std::rethrow_exception(error);
                details.bucketSite = Loadable<BucketSite>::failed(errorDescription(error));
                error = nullptr;
            }
            // Only for the notice that setup turns the address off: an unread state says nothing,
            // and the run's own step still turns it off.
            try {
                details.developmentAddress = co_await service->bucketDevelopmentAddress(accountID, bucket, token);
            } catch (...) {
                error = std::current_exception();
            }
            if (error && isCancellation(error)) std::rethrow_exception(error);
            co_return details;
        },
        [this, bucket](Outcome<BucketDetails> outcome) {
            if (outcome.error || !stage_.choice()) return;
            changeChoice([&](SiteChoice& c) {
                c.applyBucketDetails(std::move(outcome.value->customDomains), std::move(outcome.value->bucketSite),
                                     bucket, std::move(outcome.value->developmentAddress));
            });
        });
}

void SetupModel::reloadBucket() {
    const SiteChoice* choice = stage_.choice();
    if (!choice || !choice->bucket.existing) return;
    changeChoice([](SiteChoice& c) {
        c.media = SiteChoice::MediaSelection::newHost();
        c.developmentAddress.reset();
        c.customDomains = Loadable<std::vector<ZoneHostname>>::loading();
        c.bucketSite = Loadable<BucketSite>::loading();
    });
    loadBucket();
}

void SetupModel::setNewBucketName(const std::string& name) {
    changeChoice([&](SiteChoice& c) { c.newBucketName = name; });
}

void SetupModel::setMedia(const SiteChoice::MediaSelection& media) {
    changeChoice([&](SiteChoice& c) { c.media = media; });
}

void SetupModel::setNewMediaHost(const SiteChoice::HostnameEntry& host) {
    changeChoice([&](SiteChoice& c) { c.newMediaHost = host; });
}

void SetupModel::setPageHost(const SiteChoice::HostnameEntry& host) {
    changeChoice([&](SiteChoice& c) { c.pageHost = host; });
}

void SetupModel::setFolderPath(const std::string& path) {
    changeChoice([&](SiteChoice& c) { c.folderPath = path; });
}

void SetupModel::setUpSite() {
    const SiteChoice* choice = stage_.choice();
    if (!choice) return;
    auto plan = choice->plan();
    if (!plan) return;
    loading_.cancel();
    setStage(Stage::run(SetupRun(*choice, std::move(*plan))));
    runSetup();
}

// --- The run ---

DailyTokenSource SetupModel::dailyTokenSource(const SetupRun& run) const {
    if (issuedToken_ && issuedToken_->access.site.accountID == run.plan.accountID &&
        issuedToken_->access.site.bucket == run.plan.bucket)
        return {DailyTokenSource::Stored{issuedToken_->access.credentials}};
    if (run.manualToken)
        if (auto pasted = run.manualToken->token()) return {DailyTokenSource::Pasted{PastedToken{std::move(*pasted)}}};
    if (callbacks_.storedDailyToken)
        if (auto stored = callbacks_.storedDailyToken()) return {DailyTokenSource::Replace{*stored, computerName_}};
    return {DailyTokenSource::Create{computerName_}};
}

void SetupModel::runSetup() {
    const SetupRun* current = stage_.setupRun();
    if (!current || current->isRunning || current->steps.empty() || current->isComplete()) return;
    SetupRun run = *current;
    const DailyTokenSource source = dailyTokenSource(run);
    run.isRunning = true;
    for (auto& step : run.steps)
        if (!isInPlace(step.status)) step.status = SetupStatus::pending();
    if (std::holds_alternative<DailyTokenSource::Pasted>(source.value) && run.manualToken)
        run.manualToken->status = ManualTokenEntry::Status::checking();
    const QUuid id = run.id;
    const SetupRequest request{run.plan, source};
    const SetupToken token = run.choice.session.token;
    setStage(Stage::run(std::move(run)));

    // What the run reports from any thread is applied on the main thread in the order reported.
    runEvents_ = std::make_unique<RunEvents>(RunEvents::Keep::every,
                                             [this, id](SetupStepReport report) { applyStepReport(report, id); });
    auto send = runEvents_->sender();
    activity_.startTask(
        [service = service_, request, token, send, self = Self(this)]() -> Async<SetupReport> {
            // A new token is stored before the run goes on: it revokes the earlier one only then.
            co_return co_await service->setUp(
                request, token, [send](SetupStepReport report) { send(std::move(report)); },
                [self, request](R2Credentials credentials) {
                    return rememberDailyToken(self, std::move(credentials), request);
                });
        },
        [this, id, request](Outcome<SetupReport> outcome) {
            // Every report sent before the end is applied first.
            runEvents_->drain();
            runEvents_.reset();
            finishing_.start<void>(
                finishRun(Self(this), id, request, outcome.value ? *outcome.value : SetupReport{}, outcome.error), {});
        });
}

void SetupModel::applyStepReport(const SetupStepReport& report, const QUuid& id) {
    const SetupRun* current = stage_.setupRun();
    if (!current || current->id != id) return;
    SetupRun run = *current;
    run.setStatus(report.status, report.step);
    setStage(Stage::run(std::move(run)));
}

Async<void> SetupModel::rememberDailyToken(Self self, R2Credentials credentials, SetupRequest request) {
    using Store = std::function<Async<void>(BucketAccess)>;
    struct Pending {
        BucketAccess access;
        Store store;
    };
    const std::optional<Pending> pending =
        co_await onMainThread([self, credentials, plan = request.plan]() -> std::optional<Pending> {
            if (!self) throw QuarloCore::CancellationError();
            auto& issued = self->issuedToken_;
            if (!issued || issued->access.credentials != credentials)
                issued = IssuedDailyToken{BucketAccess{siteSettingsOfPlan(plan), credentials}, false};
            if (issued->isStored) return std::nullopt;
            return Pending{issued->access, self->callbacks_.storeDailyToken};
        });
    if (!pending) co_return;
    if (pending->store) co_await pending->store(pending->access);
    co_await onMainThread([self, credentials] {
        if (self && self->issuedToken_ && self->issuedToken_->access.credentials == credentials)
            self->issuedToken_->isStored = true;
    });
}

Async<void> SetupModel::finishRun(Self self, QUuid id, SetupRequest request, SetupReport report,
                                  std::exception_ptr error) {
    struct Failure {
        std::string text;
        SetupStep step;
    };
    std::optional<Failure> failure;
    // A run that ended without a report has nothing in place to keep or install: it stops, with
    // what went wrong shown where the run stopped (a cancelled run says nothing).
    if (error) {
        const std::optional<std::string> thrown =
            isCancellation(error) ? std::nullopt : std::optional(errorDescription(error));
        co_await onMainThread([self, id, thrown] {
            if (!self) return;
            const SetupRun* current = self->stage_.setupRun();
            if (!current || current->id != id) return;
            SetupRun run = *current;
            run.finish({});
            if (thrown) {
                const auto stopped = std::find_if(run.steps.begin(), run.steps.end(),
                                                  [](const SetupRun::Step& step) { return !isInPlace(step.status); });
                if (stopped != run.steps.end()) stopped->status = SetupStatus::failed(*thrown);
            }
            self->setStage(Stage::run(std::move(run)));
        });
        co_return;
    }
    // A run that kept the token it was given (stored, or this computer's to replace) names no
    // new one: the kept token is the site's.
    std::optional<R2Credentials> token = report.dailyToken;
    if (!token) {
        if (const auto* stored = std::get_if<DailyTokenSource::Stored>(&request.dailyToken.value))
            token = stored->credentials;
        if (const auto* replace = std::get_if<DailyTokenSource::Replace>(&request.dailyToken.value))
            token = replace->credentials;
    }
    if (isInPlace(statusOfSetupStep(report.steps, SetupStep::dailyToken)) && token) {
        try {
            co_await rememberDailyToken(self, *token, request);
        } catch (...) {
            failure = Failure{errorDescription(std::current_exception()), SetupStep::dailyToken};
        }
    }
    const bool allInPlace = std::all_of(report.steps.begin(), report.steps.end(),
                                        [](const SetupStepReport& step) { return isInPlace(step.status); });
    bool installed = false;
    if (!failure && allInPlace) {
        struct Installing {
            std::optional<BucketAccess> access;
            std::function<Async<void>(BucketAccess)> install;
        };
        try {
            const Installing installing = co_await onMainThread([self, plan = request.plan] {
                if (!self) throw QuarloCore::CancellationError();
                const auto& issued = self->issuedToken_;
                if (!issued || issued->access.site.accountID != plan.accountID ||
                    issued->access.site.bucket != plan.bucket)
                    return Installing{};
                return Installing{BucketAccess{siteSettingsOfPlan(plan), issued->access.credentials},
                                  self->callbacks_.install};
            });
            if (!installing.access) throw SetupProblem(SetupProblem::Kind::noDailyToken);
            if (installing.install) co_await installing.install(*installing.access);
            installed = true;
        } catch (...) {
            failure = Failure{errorDescription(std::current_exception()), SetupStep::siteSettings};
        }
    }
    co_await onMainThread([self, id, steps = report.steps, failure, installed] {
        if (!self) return;
        const SetupRun* current = self->stage_.setupRun();
        if (!current || current->id != id) return;
        SetupRun run = *current;
        run.finish(steps);
        if (failure) run.setStatus(SetupStatus::failed(failure->text), failure->step);
        self->setStage(Stage::run(std::move(run)));
        if (installed && self->callbacks_.finish) self->callbacks_.finish();
    });
}

void SetupModel::setManualTokenText(const std::string& text) {
    const SetupRun* current = stage_.setupRun();
    if (!current || !current->manualToken || current->manualToken->status.isChecking()) return;
    SetupRun run = *current;
    run.manualToken->text = text;
    run.manualToken->status = ManualTokenEntry::Status::idle();
    setStage(Stage::run(std::move(run)));
}

void SetupModel::useManualToken() {
    const SetupRun* current = stage_.setupRun();
    if (!current || !current->manualToken || !current->manualToken->token()) return;
    runSetup();
}

} // namespace Quarlo
