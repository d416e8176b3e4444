#include "workspace/app_model.h"

#include "common/main_thread_call.h"
#include "library/catalog_model.h"
#include "library/library_model.h"
#include "publish/site_publish_flow.h"
#include "settings/site_model.h"
#include "setup/setup_wizard_model.h"
#include "stores/local_settings_store.h"
#include "stores/site_migration.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <set>

namespace Quarlo {

SiteListError::SiteListError(std::string name)
    : name_(std::move(name)), description_("This computer already has the site \u201c" + name_ + "\u201d.") {}

namespace {

// The check on the main thread, then the workspace's step.
Async<void> checkedStep(std::function<void(const BucketAccess&)> check, BucketAccess access,
                        QPointer<SiteWorkspace> workspace, Async<void> (*step)(QPointer<SiteWorkspace>, BucketAccess)) {
    co_await onMainThread([check, access] { check(access); });
    co_await step(workspace, std::move(access));
}

// The new site's bucket token kept in the keychain by an earlier run of its setup: read once,
// on the core pool, long before a run asks for it.
std::shared_ptr<std::optional<R2Credentials>> keptDailyToken(const std::shared_ptr<CredentialStore>& credentials) {
    const auto load = [](const std::shared_ptr<CredentialStore>& store) -> std::optional<R2Credentials> {
        try {
            return store->loadCredentials();
        } catch (...) {
            return std::nullopt; // the setup asks for new ones
        }
    };
    auto kept = std::make_shared<std::optional<R2Credentials>>();
    if (!credentials->mayWait()) {
        *kept = load(credentials);
        return kept;
    }
    QuarloCore::spawnTask([credentials, load]() -> Async<std::optional<R2Credentials>> { co_return load(credentials); },
                          [kept](Outcome<std::optional<R2Credentials>> outcome) {
                              if (outcome.succeeded() && !*kept) *kept = *outcome.value;
                          },
                          boost::asio::any_io_executor(mainExecutor()));
    return kept;
}

Async<void> storeNewSiteToken(QPointer<AppModel> self, std::shared_ptr<CredentialStore> credentials,
                              std::shared_ptr<std::optional<R2Credentials>> kept, BucketAccess access) {
    co_await onMainThread([self, access] {
        if (self) self->ensureNotOnThisMac(access);
    });
    credentials->saveCredentials(access.credentials);
    co_await onMainThread([kept, access] { *kept = access.credentials; });
}

// The setup model with which a workspace's site is set up again; each callback holds the
// workspace weakly.
std::shared_ptr<SetupModel> makeSetupAgainModel(SiteWorkspace* workspace,
                                                std::function<void(const BucketAccess&)> check,
                                                std::function<void()> finish) {
    QPointer<SiteWorkspace> weak(workspace);
    SetupModel::Callbacks callbacks;
    callbacks.storedDailyToken = [weak]() -> std::optional<R2Credentials> {
        if (!weak) return std::nullopt;
        return weak->storedDailyToken();
    };
    callbacks.storeDailyToken = [weak, check](BucketAccess access) {
        return checkedStep(check, std::move(access), weak, &SiteWorkspace::storeDailyToken);
    };
    callbacks.install = [weak, check](BucketAccess access) {
        return checkedStep(check, std::move(access), weak, &SiteWorkspace::install);
    };
    callbacks.finish = [weak, finish] {
        if (weak) weak->recordAppVersionCheck();
        finish();
    };
    return std::make_shared<SetupModel>(SetupModel::Stage::beforeYouBegin(), workspace->setup(),
                                        workspace->services().setupToken, workspace->host().computerName,
                                        std::move(callbacks));
}

} // namespace

LocalSettings AppModel::launchSettings() const {
    if (!services_.migration) return services_.settings->load();
    // The move of an earlier site's items waits for the keyring, so it runs on the core pool
    // while the event loop turns; no window is open yet, and nothing reads the settings meanwhile.
    std::optional<Outcome<LocalSettings>> outcome;
    QEventLoop loop;
    QuarloCore::spawnTask([migration = services_.migration,
                           store = services_.settings]() -> Async<LocalSettings> { co_return migration->run(*store); },
                          [&outcome, &loop](Outcome<LocalSettings> ended) {
                              outcome = std::move(ended);
                              loop.quit();
                          },
                          boost::asio::any_io_executor(mainExecutor()));
    // The outcome comes through the event loop, never before it turns.
    loop.exec();
    return outcome->get();
}

AppModel::AppModel(AppServices services, ContinuousClock::duration nameCheckDelay,
                   ContinuousClock::duration posterReviewTimeLimit, Screen firstScreen, QObject* parent)
    : QObject(parent), services_(std::move(services)), nameCheckDelay_(nameCheckDelay),
      posterReviewTimeLimit_(posterReviewTimeLimit) {
    settings_ = launchSettings();
    std::vector<SiteWorkspace*> made;
    bool first = true;
    for (const LocalSite& site : settings_.sites) {
        const bool isLegacy = settings_.legacySite && *settings_.legacySite == site.id;
        SiteServices siteServices = services_.site(site.id, isLegacy);
        made.push_back(makeWorkspace(site, std::move(siteServices), first ? firstScreen : Screen::start()));
        first = false;
    }
    workspaces_ = std::move(made);
    if (workspaces_.empty()) setUpNewSite();
}

AppModel::~AppModel() = default;

void AppModel::setSettings(LocalSettings settings) {
    if (settings == settings_) return;
    settings_ = std::move(settings);
    Q_EMIT settingsChanged();
}

void AppModel::saveSettings() { services_.settings->save(settings_); }

void AppModel::changeSettings(const std::function<void(LocalSettings&)>& change) {
    LocalSettings settings = settings_;
    change(settings);
    setSettings(std::move(settings));
    saveSettings();
}

void AppModel::setWorkspaces(std::vector<SiteWorkspace*> workspaces) {
    workspaces_ = std::move(workspaces);
    Q_EMIT workspacesChanged();
    Q_EMIT observedChange();
}

void AppModel::setSetup(std::optional<Setup> setup) {
    if (setup_) disconnect(setup_->model.get(), nullptr, this, nullptr);
    setup_ = std::move(setup);
    if (setup_) connect(setup_->model.get(), &SetupModel::runningChanged, this, &AppModel::observedChange);
    Q_EMIT setupChanged();
    Q_EMIT observedChange();
}

void AppModel::setSettingsTab(SettingsTab tab) {
    if (tab == settingsTab_) return;
    settingsTab_ = tab;
    Q_EMIT settingsTabChanged();
}

SiteWorkspace* AppModel::workspace(const SiteID& id) const {
    for (SiteWorkspace* workspace : workspaces_)
        if (workspace->id() == id) return workspace;
    return nullptr;
}

SiteWorkspace::Host AppModel::makeHost() {
    QPointer<AppModel> self(this);
    SiteWorkspace::Host host;
    host.computerName = services_.computerName;
    host.appVersion = services_.appVersion;
    host.macSettings = [self] { return self ? self->settings_ : LocalSettings{}; };
    host.recordUploadRate = [self](double rate) {
        if (self) self->recordUploadRate(rate);
    };
    host.save = [self](const LocalSite& site) {
        if (self) self->saveSite(site);
    };
    host.remove = [self](const SiteID& id) {
        if (self) self->removeSite(id);
    };
    host.setUpAgain = [self](const SiteID& id) {
        if (self) self->setUpAgain(id);
    };
    host.otherSitesTokenIDs = [self](const SiteID& id) -> std::optional<std::set<std::string>> {
        std::set<std::string> ids;
        if (!self) return ids;
        const SiteWorkspace* own = self->workspace(id);
        for (SiteWorkspace* workspace : self->workspaces_) {
            if (workspace->id() == id) continue;
            // Tokens are listed by account: a site of another account holds none of them.
            if (own && workspace->local().settings.accountID != own->local().settings.accountID) continue;
            const SiteWorkspace::HeldToken held = workspace->heldToken();
            if (!held.known) return std::nullopt;
            if (held.id) ids.insert(*held.id);
        }
        return ids;
    };
    return host;
}

SiteWorkspace* AppModel::makeWorkspace(const LocalSite& site, SiteServices services, Screen firstScreen) {
    auto* workspace = new SiteWorkspace(site, std::move(services), services_.setup, makeHost(), nameCheckDelay_,
                                        posterReviewTimeLimit_, std::move(firstScreen), this);
    connect(workspace->flow(), &PublishFlow::screenChanged, this, &AppModel::observedChange);
    connect(workspace, &SiteWorkspace::batchRunningChanged, this, &AppModel::observedChange);
    connect(workspace, &SiteWorkspace::workChanged, this, &AppModel::observedChange);
    // The other sites' lists of tokens mark or offer this one's token once it is known.
    connect(workspace, &SiteWorkspace::credentialsChanged, this, [this, workspace] {
        for (SiteWorkspace* other : workspaces_)
            if (other != workspace && other->madeSite()) other->madeSite()->noteOtherSitesTokens();
    });
    return workspace;
}

void AppModel::removeSite(const SiteID& id) {
    changeSettings([&](LocalSettings& settings) {
        std::erase_if(settings.sites, [&](const LocalSite& site) { return site.id == id; });
        std::erase(settings.lastOpenLibraries, id);
        if (settings.legacySite && *settings.legacySite == id) {
            // On the core pool: the deletions wait for the keyring, and never fail.
            if (services_.migration)
                QuarloCore::spawnTask([migration = services_.migration]() -> Async<void> {
                    migration->removeEarlierItems();
                    co_return;
                });
            settings.legacySite.reset();
        }
    });

    std::vector<SiteWorkspace*> kept;
    for (SiteWorkspace* workspace : workspaces_) {
        if (workspace->id() == id)
            workspace->deleteLater(); // it may be calling us
        else
            kept.push_back(workspace);
    }
    setWorkspaces(std::move(kept));
    if (setup_ && setup_->site == id) setSetup(std::nullopt);
    if (workspaces_.empty()) setUpNewSite();
}

void AppModel::saveSite(const LocalSite& site) {
    changeSettings([&](LocalSettings& settings) { settings.replaceSite(site); });
}

void AppModel::recordUploadRate(double rate) {
    changeSettings([&](LocalSettings& settings) { settings.lastUploadRate = rate; });
}

void AppModel::setDefaultUploadLimit(UploadLimit limit) {
    changeSettings([&](LocalSettings& settings) { settings.defaultUploadLimit = limit; });
}

void AppModel::setUploadTuning(UploadTuning tuning) {
    changeSettings([&](LocalSettings& settings) { settings.uploadTuning = tuning; });
}

std::vector<SiteID> AppModel::librariesToOpen() const {
    std::vector<SiteID> ids;
    for (const SiteID& id : settings_.lastOpenLibraries)
        if (workspace(id)) ids.push_back(id);
    if (ids.empty() && !workspaces_.empty()) ids.push_back(workspaces_.front()->id());
    return ids;
}

void AppModel::libraryDidOpen(const SiteID& id) {
    std::erase(openLibraries_, id);
    openLibraries_.push_back(id);
    rememberOpenLibraries();
}

void AppModel::libraryDidClose(const SiteID& id) {
    if (isQuitting_) return; // the windows closing at quit are those to reopen
    std::erase(openLibraries_, id);
    rememberOpenLibraries();
}

void AppModel::rememberOpenLibraries() {
    if (openLibraries_.empty() || openLibraries_ == settings_.lastOpenLibraries) return;
    changeSettings([&](LocalSettings& settings) { settings.lastOpenLibraries = openLibraries_; });
}

bool AppModel::isSettingUpSite() const {
    if (setup_ && setup_->model->isRunning()) return true;
    // A workspace whose site model was never made is not checking its site.
    return std::any_of(workspaces_.begin(), workspaces_.end(), [](SiteWorkspace* workspace) {
        const SiteModel* site = workspace->madeSite();
        return site && site->siteCheck() && site->siteCheck()->isRunning;
    });
}

bool AppModel::hasWorkInProgress() const {
    if (isSettingUpSite()) return true;
    for (SiteWorkspace* workspace : workspaces_) {
        if (workspace->flow()->screen().hasVideoInWork()) return true;
        if (workspace->isBulkUploadRunning()) return true;
        if (workspace->isVimeoSyncRunning()) return true;
        if (const CatalogModel* catalog = workspace->madeCatalog(); catalog && catalog->isDue()) return true;
        if (const LibraryModel* library = workspace->madeLibrary()) {
            if (!library->changes().empty() || library->bulkChange() || !library->editedVideos().empty()) return true;
        }
    }
    return false;
}

bool AppModel::finishCatalogsBeforeQuit(std::function<void()> then) {
    struct Waiting {
        std::vector<QPointer<CatalogModel>> catalogs;
        std::vector<QMetaObject::Connection> connections;
        std::function<void()> then;
    };
    auto waiting = std::make_shared<Waiting>();
    for (SiteWorkspace* workspace : workspaces_) {
        CatalogModel* catalog = workspace->madeCatalog();
        if (!catalog || !catalog->isDue()) continue;
        // A rebuild spaced out behind a batch's publishes runs now.
        if (catalog->waitingRebuild()) catalog->rebuildNow();
        if (catalog->isDue()) waiting->catalogs.push_back(catalog);
    }
    if (waiting->catalogs.empty()) return false;
    waiting->then = std::move(then);
    const auto check = [waiting] {
        const auto held = waiting; // outlives the disconnection below
        if (std::any_of(held->catalogs.begin(), held->catalogs.end(),
                        [](const QPointer<CatalogModel>& catalog) { return catalog && catalog->isDue(); }))
            return;
        for (const auto& connection : held->connections) disconnect(connection);
        held->then();
    };
    for (const auto& catalog : waiting->catalogs) {
        waiting->connections.push_back(connect(catalog, &CatalogModel::isDueChanged, this, check));
        // A catalogue that goes with its site is not waited for.
        waiting->connections.push_back(connect(catalog, &QObject::destroyed, this, check, Qt::QueuedConnection));
    }
    return true;
}

void AppModel::onNextObservedChange(std::function<void()> onChange) {
    connect(this, &AppModel::observedChange, this, std::move(onChange), Qt::SingleShotConnection);
}

SiteWorkspace* AppModel::commandWorkspace(SiteWorkspace* focused) const {
    if (focused && workspace(focused->id())) return focused;
    if (workspaces_.size() == 1) return workspaces_.front();
    return nullptr;
}

void AppModel::ensureNotOnThisMac(const BucketAccess& access, const std::optional<SiteID>& leavingOut) const {
    for (const LocalSite& site : settings_.sites) {
        if (leavingOut && site.id == *leavingOut) continue;
        if (site.settings.accountID == access.site.accountID && site.settings.bucket == access.site.bucket)
            throw SiteListError::alreadyOnThisMac(site.settings.displayName());
    }
}

std::shared_ptr<SetupModel> AppModel::makeNewSiteSetupModel(const SiteID& id, const SiteServices& services) {
    QPointer<AppModel> self(this);
    SetupModel::Callbacks callbacks;
    const auto kept = keptDailyToken(services.credentials);
    callbacks.storedDailyToken = [kept] { return *kept; };
    callbacks.storeDailyToken = [self, credentials = services.credentials, kept](BucketAccess access) {
        return storeNewSiteToken(self, credentials, kept, std::move(access));
    };
    callbacks.install = [self, id, services](BucketAccess access) {
        return addSite(self, id, std::move(access), services);
    };
    callbacks.finish = [self, id] {
        if (self) self->finishNewSite(id);
    };
    return std::make_shared<SetupModel>(SetupModel::Stage::beforeYouBegin(), services_.setup, services.setupToken,
                                        services_.computerName, std::move(callbacks));
}

void AppModel::setUpNewSite() {
    if (setup_) return;
    const SiteID id = settings_.unfinishedSetup ? *settings_.unfinishedSetup : SiteID::make();
    if (settings_.unfinishedSetup != id) {
        changeSettings([&](LocalSettings& settings) { settings.unfinishedSetup = id; });
    }
    const SiteServices services = services_.site(id, false);
    setSetup(Setup{id, true, makeNewSiteSetupModel(id, services)});
}

void AppModel::setUpAgain(const SiteID& id) {
    SiteWorkspace* found = workspace(id);
    if (setup_ || !found) return;
    QPointer<AppModel> self(this);
    auto check = [self, id](const BucketAccess& access) {
        if (self) self->ensureNotOnThisMac(access, id);
    };
    auto finish = [self, id] {
        if (self && self->setup_ && self->setup_->site == id) self->setSetup(std::nullopt);
    };
    setSetup(Setup{id, false, makeSetupAgainModel(found, check, finish)});
}

void AppModel::closeSetup() {
    if (setup_ && !setup_->model->isRunning()) setSetup(std::nullopt);
}

Async<void> AppModel::addSite(QPointer<AppModel> self, SiteID id, BucketAccess access, SiteServices services) {
    co_await onMainThread([self, access] {
        if (!self) throw QuarloCore::CancellationError();
        self->ensureNotOnThisMac(access);
    });
    services.credentials->saveCredentials(access.credentials);
    co_await onMainThread([self, id, access, services] {
        if (!self) throw QuarloCore::CancellationError();
        self->addSavedSite(id, access, services);
    });
}

void AppModel::addSavedSite(const SiteID& id, const BucketAccess& access, SiteServices services) {
    // Another setup or join may have added the site while the keychain was written.
    ensureNotOnThisMac(access);
    const LocalSite site{id, access.site, Visibility::public_, std::nullopt};
    changeSettings([&](LocalSettings& settings) {
        settings.sites.push_back(site);
        if (settings.unfinishedSetup == id) settings.unfinishedSetup.reset();
    });
    std::vector<SiteWorkspace*> workspaces = workspaces_;
    workspaces.push_back(makeWorkspace(site, std::move(services), Screen::start()));
    setWorkspaces(std::move(workspaces));
}

void AppModel::finishNewSite(const SiteID& id) {
    if (!setup_ || setup_->site != id) return;
    SiteWorkspace* found = workspace(id);
    if (!found) return;
    found->recordAppVersionCheck();
    setSetup(std::nullopt);
}

void AppModel::join(std::string code, std::function<void(Outcome<SiteID>)> done) {
    joins_.emplace_back();
    const auto slot = std::prev(joins_.end());
    QPointer<AppModel> self(this);
    slot->startTask(
        [self, service = services_.setup, code = std::move(code)]() -> Async<SiteID> {
            const BucketAccess access = co_await service->join(code);
            struct Joining {
                SiteID id;
                SiteServices services;
            };
            const Joining joining = co_await onMainThread([self, access] {
                if (!self) throw QuarloCore::CancellationError();
                self->ensureNotOnThisMac(access);
                const SiteID id = SiteID::make();
                return Joining{id, self->services_.site(id, false)};
            });
            std::exception_ptr failure;
            try {
                co_await addSite(self, joining.id, access, joining.services);
                co_return joining.id;
            } catch (...) {
                failure = std::current_exception();
            }
            // An overlapping join of the same site won: the keyring item this join wrote under
            // its own new id goes with it.
            try {
                joining.services.credentials->deleteCredentials();
            } catch (...) {
                // The refusal is what the join reports.
            }
            std::rethrow_exception(failure);
        },
        [self, slot, done = std::move(done)](Outcome<SiteID> outcome) {
            if (!self) return;
            // A new site's setup that is not running gives way; another stays.
            if (outcome.succeeded() && self->setup_ && !self->workspace(self->setup_->site) &&
                !self->setup_->model->isRunning())
                self->setSetup(std::nullopt);
            // The slot goes after this handler has returned.
            QTimer::singleShot(0, self.data(), [self, slot] { self->joins_.erase(slot); });
            if (done) done(std::move(outcome));
        });
}

} // namespace Quarlo
