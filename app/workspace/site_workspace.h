// One site on this computer as the application's windows see it: its stored record, services
// and R2 credentials, the models of the site and the upload window's publish flow.
#pragma once

#include "common/model_task.h"
#include "publish/publish_flow_site.h"
#include "services/batch_host.h"
#include "services/local_settings.h"
#include "services/site_services.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Quarlo {

using QuarloCore::ContinuousClock;

class BatchRunWatch;
class BulkUploadModel;
class CatalogModel;
class LibraryModel;
class PageModel;
class Screen;
class SetupService;
class SiteModel;
class SitePublishFlow;
class ViewersModel;
class VimeoSyncModel;

// The errors of a workspace's bucket access and of the removal of a site.
class SettingsError : public std::exception {
public:
    enum class Case { notSetUp, missingToken, busy };

    explicit SettingsError(Case value);
    static SettingsError notSetUp() { return SettingsError(Case::notSetUp); }
    static SettingsError missingToken() { return SettingsError(Case::missingToken); }
    static SettingsError busy() { return SettingsError(Case::busy); }

    Case value() const { return case_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }
    bool operator==(const SettingsError& other) const { return case_ == other.case_; }

private:
    Case case_;
    std::string description_;
};

class SiteWorkspace : public QObject, private PublishFlowSite {
    Q_OBJECT

public:
    // The callbacks into the application model; all called on the main thread.
    struct Host {
        std::string computerName;
        std::string appVersion;
        std::function<LocalSettings()> macSettings;
        std::function<void(double)> recordUploadRate;
        std::function<void(const LocalSite&)> save;
        std::function<void(const SiteID&)> remove;
        std::function<void(const SiteID&)> setUpAgain;
        // The ids of the tokens this computer holds for its sites other than this one; none
        // while one of them is not known.
        std::function<std::optional<std::set<std::string>>(const SiteID&)> otherSitesTokenIDs;
    };

    // The state of the site's R2 credentials on this computer.
    struct CredentialStatus {
        struct Loaded {
            R2Credentials credentials;
            bool operator==(const Loaded&) const = default;
        };
        struct Missing {
            bool operator==(const Missing&) const = default;
        };
        struct Stored {
            bool operator==(const Stored&) const = default;
        };
        // A store that may wait is read on the core pool: first `reading`, then `loaded`,
        // `missing` or `unreadable` with the words for the user (what to start or unlock).
        struct Reading {
            bool operator==(const Reading&) const = default;
        };
        struct Unreadable {
            std::string message;
            bool operator==(const Unreadable&) const = default;
        };
        std::variant<Loaded, Missing, Stored, Reading, Unreadable> value = Missing{};
        bool operator==(const CredentialStatus&) const = default;
        static CredentialStatus loaded(R2Credentials credentials) { return {Loaded{std::move(credentials)}}; }
        static CredentialStatus missing() { return {Missing{}}; }
        static CredentialStatus stored() { return {Stored{}}; }
        static CredentialStatus reading() { return {Reading{}}; }
        static CredentialStatus unreadable(std::string message) { return {Unreadable{std::move(message)}}; }
    };

    static constexpr std::chrono::milliseconds defaultNameCheckDelay{400};

    SiteWorkspace(LocalSite local, SiteServices services, std::shared_ptr<SetupService> setup, Host host,
                  ContinuousClock::duration nameCheckDelay, ContinuousClock::duration posterReviewTimeLimit,
                  Screen screen, QObject* parent = nullptr);
    // On the start screen.
    SiteWorkspace(LocalSite local, SiteServices services, std::shared_ptr<SetupService> setup, Host host,
                  ContinuousClock::duration nameCheckDelay, ContinuousClock::duration posterReviewTimeLimit);
    ~SiteWorkspace() override;

    // Observed: each change signal fires only when the value changed (an in-place change of
    // `local` always notifies).
    const SiteID& id() const { return id_; }
    const LocalSite& local() const override { return local_; }
    const CredentialStatus& credentials() const { return credentials_; }
    // The upload window's flow, as long as the workspace.
    SitePublishFlow* flow() const { return flow_.get(); }

    const SiteServices& services() const { return services_; }
    const std::shared_ptr<SetupService>& setup() const { return setup_; }
    const Host& host() const { return host_; }

    // False exactly when the credentials are missing.
    bool holdsCredentials() const override;
    // Whether the credentials are being read from a store that may wait.
    bool isReadingCredentials() const;
    // Throws SettingsError::missingToken, or the store's failure. A store that may wait is
    // never asked here: while it is read this throws KeyringError, and after a failed read it
    // reads again on the core pool and throws KeyringError with the words of the failure.
    R2Credentials currentCredentials();
    // Reads the credentials again on the core pool (a store that may wait); nothing while a
    // read runs or for another store.
    void readCredentials();
    // The site's settings as they are now with the current credentials; throws as above, and
    // SettingsError::notSetUp while the site is on its way off this computer.
    BucketAccess bucketAccess() override;
    // The `access` callback of the site's models: holds the workspace weakly and fails with
    // SettingsError::notSetUp once it is gone.
    std::function<BucketAccess()> accessCallback();

    // Whether a bulk upload or a Vimeo import runs on this computer (makes both models).
    bool isBatchRunning();
    bool isBulkUploadRunning() override;
    bool isVimeoSyncRunning() override;

    // The site's models, each made on first use and kept as long as the workspace.
    LibraryModel* library();
    CatalogModel* catalog();
    SiteModel* site();
    PageModel* page();
    ViewersModel* viewers();
    BulkUploadModel* bulkUpload();
    VimeoSyncModel* vimeoSync();
    BatchRunWatch* batchRunWatch();
    // The models made so far; null when not made.
    LibraryModel* madeLibrary() const { return madeLibrary_.get(); }
    SiteModel* madeSite() const { return madeSite_.get(); }
    CatalogModel* madeCatalog() const { return madeCatalog_.get(); }

    void recordAppVersionCheck();
    void recordSite(const SiteSettings& settings);
    // Stores renewed credentials; a new account or bucket replaces the site settings too. The
    // keychain is written on the core pool, and the workspace takes them after; throws what the
    // keychain throws.
    static Async<void> storeDailyToken(QPointer<SiteWorkspace> self, BucketAccess access);
    static Async<void> install(QPointer<SiteWorkspace> self, BucketAccess access);
    void resetSiteModels();
    // Removes the site from this computer: its keychain items on the core pool, then the rest;
    // throws SettingsError::busy while work runs, and what the keychain throws (the site stays).
    static Async<void> forgetSite(QPointer<SiteWorkspace> self);
    std::optional<R2Credentials> storedDailyToken();
    // This computer's token of the site as far as it is known: not known while a read of a
    // store that may wait runs, after it failed or was declined, or when a store's read fails.
    struct HeldToken {
        bool known = false;
        std::optional<std::string> id;
    };
    HeldToken heldToken();

Q_SIGNALS:
    void localChanged();
    void batchRunningChanged();
    void credentialsChanged();
    // The library's changes and edit windows, or the site check, changed.
    void workChanged();

private:
    void setLocal(LocalSite local, bool always = false);
    // Holds the site as leaving this computer (throws SettingsError::busy while a video is
    // read or published or a batch runs): from then on its bucket access is refused.
    void holdLeaving();
    void releaseLeaving();
    void recordCatalogDue(bool due);
    // Rebuilds the catalogue when an earlier run of the application left a rebuild due.
    void rebuildDueCatalog();
    void setCredentials(CredentialStatus status);
    // The credential store, taken on the main thread; the read of the keychain that new
    // credentials replace ends first.
    static Async<std::shared_ptr<CredentialStore>> storeReplacingRead(QPointer<SiteWorkspace> self);
    // Stores the credentials, then takes them; an installation takes the access's settings
    // also for the same bucket.
    static Async<void> keepCredentials(QPointer<SiteWorkspace> self, BucketAccess access, bool installs);
    // What the workspace does once the keychain holds the credentials, or no longer holds them.
    void adoptCredentials(const BucketAccess& access, bool installs);
    void forgetLocally();
    void saveLocal();
    // The models go before the rest of the workspace, those that others call first.
    void releaseModels();
    void takeSiteLoudnessIntoPlan();
    BatchHost batchHost();
    void updateBatchRunning();
    LocalSettings macSettings() const override;

    // What the publish flow asks of its site.
    void rememberVisibility(Visibility visibility) override;
    void recordUploadRate(double bytesPerSecond) override;
    void openSetup() override;
    bool isChangingVideo(const LibraryEntry& entry) override;
    bool canChangeVideo(const LibraryEntry& entry) override;
    std::optional<std::string> beginReplacingVideo(const LibraryEntry& entry) override;
    void endReplacingVideo(const LibraryEntry& entry) override;
    void videoDidPublish(const std::optional<LibraryEntry>& replaced, const BucketAccess& access) override;

    const SiteID id_;
    LocalSite local_;
    CredentialStatus credentials_;
    const SiteServices services_;
    const std::shared_ptr<SetupService> setup_;
    const Host host_;

    ModelTask credentialRead_;
    ModelTask replacementFinish_;
    std::unique_ptr<SitePublishFlow> flow_;

    std::unique_ptr<LibraryModel> madeLibrary_;
    std::unique_ptr<SiteModel> madeSite_;
    std::unique_ptr<BulkUploadModel> madeBulkUpload_;
    std::unique_ptr<VimeoSyncModel> madeVimeoSync_;
    std::unique_ptr<BatchRunWatch> madeBatchRunWatch_;
    std::unique_ptr<PageModel> madePage_;
    std::unique_ptr<CatalogModel> madeCatalog_;
    bool leaving_ = false;
    std::unique_ptr<ViewersModel> madeViewers_;
    std::pair<bool, bool> batchesRunning_{false, false}; // bulk upload, Vimeo sync
};

} // namespace Quarlo
