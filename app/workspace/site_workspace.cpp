#include "workspace/site_workspace.h"

#include "bulk/batch_run_watch.h"
#include "bulk/bulk_upload_model.h"
#include "common/main_thread_call.h"
#include "common/text.h"
#include "library/catalog_model.h"
#include "library/library_model.h"
#include "publish/site_publish_flow.h"
#include "services/keychain.h"
#include "services/setup_service.h"
#include "settings/page_model.h"
#include "settings/site_model.h"
#include "settings/viewers_model.h"
#include "vimeo/vimeo_sync_model.h"

#include <QCoreApplication>

#include <system_error>

namespace Quarlo {

namespace {

std::string settingsErrorText(SettingsError::Case value) {
    const char* key = "";
    switch (value) {
    case SettingsError::Case::notSetUp: key = "Set up Quarlo on this computer first."; break;
    case SettingsError::Case::missingToken:
        key = "Quarlo cannot find the R2 API Token of this site in the keyring. Set up the site again.";
        break;
    case SettingsError::Case::busy: key = "Wait until the current video is published, then try again."; break;
    }
    return modelText(key);
}

// A keychain failure counts as having no credentials.
bool storeHasCredentials(CredentialStore* store) {
    if (!store) return false;
    try {
        return store->hasCredentials();
    } catch (...) {
        return false;
    }
}

} // namespace

SettingsError::SettingsError(Case value) : case_(value), description_(settingsErrorText(value)) {}

SiteWorkspace::SiteWorkspace(LocalSite local, SiteServices services, std::shared_ptr<SetupService> setup, Host host,
                             ContinuousClock::duration nameCheckDelay, ContinuousClock::duration posterReviewTimeLimit)
    : SiteWorkspace(std::move(local), std::move(services), std::move(setup), std::move(host), nameCheckDelay,
                    posterReviewTimeLimit, Screen::start()) {}

SiteWorkspace::SiteWorkspace(LocalSite local, SiteServices services, std::shared_ptr<SetupService> setup, Host host,
                             ContinuousClock::duration nameCheckDelay, ContinuousClock::duration posterReviewTimeLimit,
                             Screen screen, QObject* parent)
    : QObject(parent), id_(local.id), local_(std::move(local)), services_(std::move(services)),
      setup_(std::move(setup)), host_(std::move(host)) {
    flow_ = std::make_unique<SitePublishFlow>(static_cast<SitePublishFlow::Site&>(*this), services_, nameCheckDelay,
                                              posterReviewTimeLimit, std::move(screen));
    if (services_.credentials && services_.credentials->mayWait()) {
        readCredentials();
    } else {
        credentials_ =
            storeHasCredentials(services_.credentials.get()) ? CredentialStatus::stored() : CredentialStatus::missing();
        rebuildDueCatalog();
    }
}

SiteWorkspace::~SiteWorkspace() {
    flow_->cancelRunningWork();
    releaseModels();
}

bool SiteWorkspace::isBatchRunning() { return flow_->isBatchRunning(); }

bool SiteWorkspace::holdsCredentials() const {
    return !std::holds_alternative<CredentialStatus::Missing>(credentials_.value);
}

bool SiteWorkspace::isReadingCredentials() const {
    return std::holds_alternative<CredentialStatus::Reading>(credentials_.value);
}

void SiteWorkspace::readCredentials() {
    if (!services_.credentials || !services_.credentials->mayWait() || credentialRead_.isRunning()) return;
    setCredentials(CredentialStatus::reading());
    credentialRead_.startTask(
        [store = services_.credentials]() -> Async<std::optional<R2Credentials>> {
            co_return store->loadCredentials();
        },
        [this](Outcome<std::optional<R2Credentials>> outcome) {
            if (outcome.cancelled()) return;
            if (!outcome.succeeded()) {
                setCredentials(CredentialStatus::unreadable(keyringFailureText(outcome.error)));
                return;
            }
            if (!*outcome.value) {
                setCredentials(CredentialStatus::missing());
                return;
            }
            setCredentials(CredentialStatus::loaded(**outcome.value));
            // A replacement that an earlier run left between its switches is finished once the
            // credentials are known, whichever window is open.
            if (services_.library && !replacementFinish_.isRunning())
                replacementFinish_.startTask(
                    [library = services_.library, access = BucketAccess{local_.settings, **outcome.value}]()
                        -> Async<void> { co_await library->finishStoppedReplacements(access); },
                    {});
            rebuildDueCatalog();
            // What was asked for while the keyring was read asks again.
            if (madeLibrary_) madeLibrary_->reload();
            if (madeSite_) madeSite_->startFromLocalSite();
        });
}

R2Credentials SiteWorkspace::currentCredentials() {
    if (const auto* loaded = std::get_if<CredentialStatus::Loaded>(&credentials_.value)) return loaded->credentials;
    if (std::holds_alternative<CredentialStatus::Missing>(credentials_.value) || !services_.credentials)
        throw SettingsError::missingToken();
    if (isReadingCredentials())
        throw KeyringError(modelText("Quarlo is reading the R2 API Token of this computer from the keyring."));
    // A read that failed is not made again by itself: a locked keyring whose prompt the user has
    // just declined would prompt once more at once. The window's Try Again reads again.
    if (const auto* unreadable = std::get_if<CredentialStatus::Unreadable>(&credentials_.value))
        throw KeyringError(unreadable->message);
    // A failed read leaves the state `stored`, so the next operation reads again.
    auto read = services_.credentials->loadCredentials();
    if (!read) {
        setCredentials(CredentialStatus::missing());
        throw SettingsError::missingToken();
    }
    setCredentials(CredentialStatus::loaded(*read));
    return *read;
}

BucketAccess SiteWorkspace::bucketAccess() {
    // A site on its way off this computer starts no new work.
    if (leaving_) throw SettingsError::notSetUp();
    auto credentials = currentCredentials();
    return BucketAccess{local_.settings, std::move(credentials)};
}

std::function<BucketAccess()> SiteWorkspace::accessCallback() {
    return [self = QPointer<SiteWorkspace>(this)]() -> BucketAccess {
        if (!self) throw SettingsError::notSetUp();
        return self->bucketAccess();
    };
}

void SiteWorkspace::recordAppVersionCheck() {
    auto local = local_;
    local.lastCheckedAppVersion = host_.appVersion;
    setLocal(std::move(local));
    saveLocal();
}

void SiteWorkspace::recordSite(const SiteSettings& settings) {
    if (settings == local_.settings) return;
    auto local = local_;
    local.settings = settings;
    setLocal(std::move(local), true);
    saveLocal();
    if (madeLibrary_) madeLibrary_->reload();
    if (madeVimeoSync_) takeSiteLoudnessIntoPlan();
}

namespace {

SiteWorkspace& live(const QPointer<SiteWorkspace>& self) {
    if (!self) throw QuarloCore::CancellationError();
    return *self;
}

} // namespace

Async<std::shared_ptr<CredentialStore>> SiteWorkspace::storeReplacingRead(QPointer<SiteWorkspace> self) {
    return onMainThread([self] {
        SiteWorkspace& workspace = live(self);
        workspace.credentialRead_.cancel();
        return workspace.services_.credentials;
    });
}

Async<void> SiteWorkspace::storeDailyToken(QPointer<SiteWorkspace> self, BucketAccess access) {
    return keepCredentials(std::move(self), std::move(access), false);
}

Async<void> SiteWorkspace::install(QPointer<SiteWorkspace> self, BucketAccess access) {
    return keepCredentials(std::move(self), std::move(access), true);
}

Async<void> SiteWorkspace::keepCredentials(QPointer<SiteWorkspace> self, BucketAccess access, bool installs) {
    const auto store = co_await storeReplacingRead(self);
    store->saveCredentials(access.credentials);
    co_await onMainThread([self, access, installs] { live(self).adoptCredentials(access, installs); });
}

void SiteWorkspace::adoptCredentials(const BucketAccess& access, bool installs) {
    credentialRead_.cancel();
    setCredentials(CredentialStatus::loaded(access.credentials));
    const bool sameBucket =
        access.site.accountID == local_.settings.accountID && access.site.bucket == local_.settings.bucket;
    if (!installs && sameBucket) return;
    auto local = local_;
    local.settings = access.site;
    setLocal(std::move(local), true);
    saveLocal();
    resetSiteModels();
}

void SiteWorkspace::resetSiteModels() {
    if (madeLibrary_) madeLibrary_->reload();
    if (madeSite_) madeSite_->reset();
    if (madePage_) madePage_->reset();
    if (madeCatalog_) madeCatalog_->reset();
    if (madeViewers_) {
        madeViewers_->setReadGeneration(madeViewers_->readGeneration() + 1);
        madeViewers_->setViewers({});
        madeViewers_->setLoad(ViewersModel::Load::notLoaded());
        madeViewers_->setPresentedLink(std::nullopt);
        madeViewers_->setProblem(std::nullopt);
    }
}

void SiteWorkspace::holdLeaving() {
    if (leaving_) return;
    if (flow_->screen().isBusy() || isBatchRunning()) throw SettingsError::busy();
    leaving_ = true;
}

void SiteWorkspace::releaseLeaving() { leaving_ = false; }

Async<void> SiteWorkspace::forgetSite(QPointer<SiteWorkspace> self) {
    struct Start {
        SiteServices services;
        bool heldHere = false;
    };
    const Start start = co_await onMainThread([self] {
        SiteWorkspace& workspace = live(self);
        // Held from the first check to the end: no work starts while the keyring is asked.
        const bool heldHere = !workspace.leaving_;
        workspace.holdLeaving();
        workspace.credentialRead_.cancel();
        return Start{workspace.services_, heldHere};
    });
    std::exception_ptr failure;
    try {
        start.services.credentials->deleteCredentials();
        start.services.setupToken->deleteToken();
        if (start.services.vimeoTokens) start.services.vimeoTokens->deleteToken();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await onMainThread([self, failure, heldHere = start.heldHere] {
        SiteWorkspace& workspace = live(self);
        if (failure) {
            if (heldHere) workspace.releaseLeaving();
            std::rethrow_exception(failure);
        }
        workspace.forgetLocally();
    });
}

void SiteWorkspace::forgetLocally() {
    credentialRead_.cancel();
    setCredentials(CredentialStatus::missing());
    if (services_.vimeoSelections) services_.vimeoSelections->removeAll();
    if (services_.library) services_.library->clearCache();
    if (services_.vimeo) services_.vimeo->forgetPlan();
    if (services_.cacheFolder) {
        std::error_code ignored;
        std::filesystem::remove_all(*services_.cacheFolder, ignored);
    }
    flow_->cancelNameCheck();
    resetSiteModels();
    if (host_.remove) host_.remove(id_);
}

std::optional<R2Credentials> SiteWorkspace::storedDailyToken() {
    if (!services_.credentials) return std::nullopt;
    // A store that may wait was read on the core pool already.
    if (services_.credentials->mayWait()) {
        const auto* loaded = std::get_if<CredentialStatus::Loaded>(&credentials_.value);
        return loaded ? std::optional(loaded->credentials) : std::nullopt;
    }
    try {
        return services_.credentials->loadCredentials();
    } catch (...) {
        return std::nullopt;
    }
}

SiteWorkspace::HeldToken SiteWorkspace::heldToken() {
    if (!services_.credentials) return {true, std::nullopt};
    if (services_.credentials->mayWait()) {
        if (const auto* loaded = std::get_if<CredentialStatus::Loaded>(&credentials_.value))
            return {true, loaded->credentials.tokenID};
        return {std::holds_alternative<CredentialStatus::Missing>(credentials_.value), std::nullopt};
    }
    try {
        const auto read = services_.credentials->loadCredentials();
        return {true, read ? std::optional(read->tokenID) : std::nullopt};
    } catch (...) {
        return {false, std::nullopt};
    }
}

void SiteWorkspace::openSetup() {
    if (host_.setUpAgain) host_.setUpAgain(id_);
}

void SiteWorkspace::setLocal(LocalSite local, bool always) {
    if (!always && local_ == local) return;
    local_ = std::move(local);
    Q_EMIT localChanged();
    flow_->siteDidChange();
}

void SiteWorkspace::setCredentials(CredentialStatus status) {
    if (credentials_ == status) return;
    credentials_ = std::move(status);
    Q_EMIT credentialsChanged();
}

void SiteWorkspace::saveLocal() {
    if (host_.save) host_.save(local_);
}

LocalSettings SiteWorkspace::macSettings() const { return host_.macSettings ? host_.macSettings() : LocalSettings{}; }

// --- What the publish flow asks of its site ---

void SiteWorkspace::rememberVisibility(Visibility visibility) {
    auto local = local_;
    local.lastVisibility = visibility;
    setLocal(std::move(local));
    saveLocal();
}

void SiteWorkspace::recordUploadRate(double bytesPerSecond) {
    if (host_.recordUploadRate) host_.recordUploadRate(bytesPerSecond);
}

bool SiteWorkspace::isChangingVideo(const LibraryEntry& entry) { return library()->changes().contains(entry.prefix); }

bool SiteWorkspace::canChangeVideo(const LibraryEntry& entry) { return library()->canChange(entry); }

std::optional<std::string> SiteWorkspace::beginReplacingVideo(const LibraryEntry& entry) {
    if (library()->beginReplacingVideo(entry)) return std::nullopt;
    return LibraryModel::ChangeRefusal::unavailable(entry).description();
}

void SiteWorkspace::endReplacingVideo(const LibraryEntry& entry) { library()->endReplacingVideo(entry); }

// The catalogue is rebuilt, and the library shows the new video (or lets go of the replaced one).
void SiteWorkspace::videoDidPublish(const std::optional<LibraryEntry>& replaced, const BucketAccess& access) {
    catalog()->rebuildNow();
    if (replaced) {
        library()->finishReplacingVideo(*replaced, access);
        return;
    }
    if (madeLibrary_ && madeLibrary_->isVisible()) madeLibrary_->refresh();
}

} // namespace Quarlo
