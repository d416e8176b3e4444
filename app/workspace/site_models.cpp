// The per-site models of a workspace: made on first use, wired to the site's services and to
// each other through the workspace, which their callbacks hold weakly.
#include "bulk/batch_run_watch.h"
#include "bulk/bulk_upload_model.h"
#include "library/catalog_model.h"
#include "library/library_model.h"
#include "publish/site_publish_flow.h"
#include "settings/page_model.h"
#include "settings/site_model.h"
#include "settings/viewers_model.h"
#include "vimeo/vimeo_sync_model.h"
#include "workspace/site_workspace.h"

#include <chrono>

namespace Quarlo {

namespace {

using namespace std::chrono_literals;

constexpr auto catalogInterval = 600s;
constexpr auto batchRunWatchInterval = 30s;

Async<std::optional<std::vector<LibraryEntry>>> noKnownEntries() { co_return std::nullopt; }

} // namespace

LibraryModel* SiteWorkspace::library() {
    if (!madeLibrary_) {
        madeLibrary_ = std::make_unique<LibraryModel>(services_.library, services_.setupToken, accessCallback(),
                                                      [self = QPointer<SiteWorkspace>(this)] {
                                                          if (self) self->catalog()->rebuildNow();
                                                      });
        LibraryModel* model = madeLibrary_.get();
        connect(model, &LibraryModel::changesChanged, this, &SiteWorkspace::workChanged);
        connect(model, &LibraryModel::bulkChangeChanged, this, &SiteWorkspace::workChanged);
        connect(model, &LibraryModel::editedVideosChanged, this, &SiteWorkspace::workChanged);
    }
    return madeLibrary_.get();
}

CatalogModel* SiteWorkspace::catalog() {
    if (!madeCatalog_) {
        madeCatalog_ = std::make_unique<CatalogModel>(services_.catalog, catalogInterval, accessCallback());
        CatalogModel* model = madeCatalog_.get();
        connect(model, &CatalogModel::isDueChanged, this, [this, model] {
            // Kept on this computer until a rebuild lands, so that a quit or a kill before then
            // leaves it to the next start.
            recordCatalogDue(model->isDue() || model->failure().has_value());
            Q_EMIT workChanged();
        });
    }
    return madeCatalog_.get();
}

void SiteWorkspace::recordCatalogDue(bool due) {
    if (local_.catalogDue == due) return;
    local_.catalogDue = due;
    saveLocal();
}

void SiteWorkspace::rebuildDueCatalog() {
    if (local_.catalogDue && holdsCredentials() && !isReadingCredentials()) catalog()->rebuildNow();
}

SiteModel* SiteWorkspace::site() {
    if (!madeSite_) {
        const QPointer<SiteWorkspace> self(this);
        SiteModel::CheckHost checkHost{
            .computerName = host_.computerName,
            .appVersion = host_.appVersion,
            .lastCheckedVersion = [self]() -> std::optional<std::string> {
                return self ? self->local_.lastCheckedAppVersion : std::nullopt;
            },
            .recordCheck =
                [self] {
                    if (self) self->recordAppVersionCheck();
                },
            .storeDailyToken = [self](BucketAccess access) { return storeDailyToken(self, std::move(access)); },
            .holdForRemoval =
                [self] {
                    if (self) self->holdLeaving();
                },
            .releaseRemoval =
                [self] {
                    if (self) self->releaseLeaving();
                },
            .otherSitesTokenIDs = [self]() -> std::optional<std::set<std::string>> {
                if (!self || !self->host_.otherSitesTokenIDs) return std::set<std::string>();
                return self->host_.otherSitesTokenIDs(self->id_);
            },
            .finishLeftWork = [library = services_.library](BucketAccess access) -> Async<void> {
                if (library) co_await library->finishStoppedReplacements(std::move(access));
            },
        };
        madeSite_ = std::make_unique<SiteModel>(
            setup_, services_.setupToken, accessCallback(),
            [self](const SiteSettings& settings) {
                if (self) self->recordSite(settings);
            },
            [self] { return forgetSite(self); },
            [self] {
                if (self) self->catalog()->rebuildNow();
            },
            std::move(checkHost));
        SiteModel* model = madeSite_.get();
        connect(model, &SiteModel::siteCheckChanged, this, &SiteWorkspace::workChanged);
        model->refreshHasSetupToken();
        model->startFromLocalSite();
    }
    return madeSite_.get();
}

PageModel* SiteWorkspace::page() {
    if (!madePage_) {
        const QPointer<SiteWorkspace> self(this);
        madePage_ = std::make_unique<PageModel>(
            services_.page, accessCallback(),
            [self] { return self ? self->macSettings().uploadTuning : UploadTuning{}; },
            [self](BucketAccess access) -> Async<std::optional<std::vector<LibraryEntry>>> {
                if (!self) return noKnownEntries();
                return self->library()->knownEntries(access);
            },
            [] { return std::chrono::system_clock::now(); });
    }
    return madePage_.get();
}

ViewersModel* SiteWorkspace::viewers() {
    if (!madeViewers_)
        madeViewers_ = std::make_unique<ViewersModel>(
            services_.viewers, [] { return std::chrono::system_clock::now(); }, accessCallback());
    return madeViewers_.get();
}

// The callbacks of a batch model but the one that tells whether the other batch runs.
BatchHost SiteWorkspace::batchHost() {
    const QPointer<SiteWorkspace> self(this);
    BatchHost host;
    host.access = accessCallback();
    host.expectedUploadRate = [self]() -> std::optional<double> {
        return self ? self->macSettings().lastUploadRate : std::nullopt;
    };
    host.uploadTuning = [self] { return self ? self->macSettings().uploadTuning : UploadTuning{}; };
    host.isPublishing = [self] { return self && self->flow_->screen().hasVideoInWork(); };
    host.activeRun = [self]() -> std::optional<ActiveBatchRun> {
        return self ? self->batchRunWatch()->run() : std::nullopt;
    };
    host.willStart = [self] {
        if (self) self->flow_->setUploadLimit(self->macSettings().defaultUploadLimit);
    };
    host.didPublish = [self] {
        if (!self) return;
        self->catalog()->requestRebuild();
        // The shown library lists the run's new videos as they come, as it does the upload
        // window's.
        if (self->madeLibrary_ && self->madeLibrary_->isVisible()) self->madeLibrary_->refresh();
    };
    host.didReplace = [self](std::vector<std::string> folders) {
        if (self) self->library()->batchDidReplace(folders);
    };
    host.replacementsChanged = [self](std::set<std::string> folders) {
        if (self) self->library()->batchReplacementsChanged(folders);
    };
    host.didEnd = [self] {
        if (!self) return;
        CatalogModel* catalog = self->catalog();
        if (catalog->waitingRebuild()) catalog->rebuildNow();
        self->library()->batchDidEnd();
    };
    return host;
}

BulkUploadModel* SiteWorkspace::bulkUpload() {
    if (!madeBulkUpload_) {
        auto host = batchHost();
        host.isOtherBatchRunning = [self = QPointer<SiteWorkspace>(this)] {
            return self && self->vimeoSync()->phase().isRunning();
        };
        madeBulkUpload_ = std::make_unique<BulkUploadModel>(services_.bulk, std::move(host));
        connect(madeBulkUpload_.get(), &BulkUploadModel::phaseChanged, this, &SiteWorkspace::updateBatchRunning);
    }
    return madeBulkUpload_.get();
}

VimeoSyncModel* SiteWorkspace::vimeoSync() {
    if (!madeVimeoSync_) {
        auto host = batchHost();
        host.isOtherBatchRunning = [self = QPointer<SiteWorkspace>(this)] {
            return self && self->bulkUpload()->phase().isRunning();
        };
        madeVimeoSync_ = std::make_unique<VimeoSyncModel>(services_.vimeo, services_.vimeoTokens,
                                                          services_.vimeoSelections, VimeoSelection{}, std::move(host));
        connect(madeVimeoSync_.get(), &VimeoSyncModel::phaseChanged, this, &SiteWorkspace::updateBatchRunning);
    }
    return madeVimeoSync_.get();
}

BatchRunWatch* SiteWorkspace::batchRunWatch() {
    if (!madeBatchRunWatch_)
        madeBatchRunWatch_ = std::make_unique<BatchRunWatch>(
            std::nullopt, services_.batchRuns, accessCallback(),
            [self = QPointer<SiteWorkspace>(this)] { return self && self->isBatchRunning(); }, batchRunWatchInterval);
    return madeBatchRunWatch_.get();
}

bool SiteWorkspace::isBulkUploadRunning() { return bulkUpload()->phase().isRunning(); }

bool SiteWorkspace::isVimeoSyncRunning() { return vimeoSync()->phase().isRunning(); }

// Tells when either batch starts or ends, so that a view can say which one runs.
void SiteWorkspace::updateBatchRunning() {
    const std::pair running{madeBulkUpload_ && madeBulkUpload_->phase().isRunning(),
                            madeVimeoSync_ && madeVimeoSync_->phase().isRunning()};
    if (running == batchesRunning_) return;
    batchesRunning_ = running;
    Q_EMIT batchRunningChanged();
    flow_->batchesDidChange();
}

void SiteWorkspace::takeSiteLoudnessIntoPlan() {
    const auto* plan = std::get_if<VimeoPlan>(&madeVimeoSync_->phase().value());
    if (!plan) return;
    VimeoPlan changed = *plan;
    for (auto& entry : changed.entries) entry.siteAudioLoudness = local_.settings.audioLoudness;
    madeVimeoSync_->setPhase(VimeoSyncModel::Phase::planned(std::move(changed)));
}

void SiteWorkspace::releaseModels() {
    madeBatchRunWatch_.reset();
    madeVimeoSync_.reset();
    madeBulkUpload_.reset();
    madeViewers_.reset();
    madePage_.reset();
    madeSite_.reset();
    madeCatalog_.reset();
    madeLibrary_.reset();
}

} // namespace Quarlo
