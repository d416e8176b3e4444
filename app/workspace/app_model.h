// The root model of the application: this computer's settings, one workspace per site, the
// open setup, the Settings window's tab and the open library windows.
#pragma once

#include "common/model_task.h"
#include "services/local_settings.h"
#include "services/site_services.h"
#include "workspace/site_workspace.h"

#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Quarlo {

class Screen;
class SetupModel;

enum class SettingsTab { uploads, sites, updates };

// A site that this computer already has.
class SiteListError : public std::exception {
public:
    static SiteListError alreadyOnThisMac(std::string name) { return SiteListError(std::move(name)); }
    const std::string& name() const { return name_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }
    bool operator==(const SiteListError& other) const { return name_ == other.name_; }

private:
    explicit SiteListError(std::string name);
    std::string name_;
    std::string description_;
};

class AppModel : public QObject {
    Q_OBJECT
public:
    struct Setup {
        SiteID site;
        bool isNewSite = false;
        std::shared_ptr<SetupModel> model;
        bool operator==(const Setup&) const = default;
    };

    AppModel(AppServices services, ContinuousClock::duration nameCheckDelay,
             ContinuousClock::duration posterReviewTimeLimit, Screen firstScreen, QObject* parent = nullptr);
    ~AppModel() override;

    // Observed.
    const LocalSettings& settings() const { return settings_; }
    const std::vector<SiteWorkspace*>& workspaces() const { return workspaces_; }
    const std::optional<Setup>& setup() const { return setup_; }
    SettingsTab settingsTab() const { return settingsTab_; }
    void setSettingsTab(SettingsTab tab);

    const AppServices& services() const { return services_; }
    ContinuousClock::duration nameCheckDelay() const { return nameCheckDelay_; }
    ContinuousClock::duration posterReviewTimeLimit() const { return posterReviewTimeLimit_; }
    const std::vector<SiteID>& openLibraries() const { return openLibraries_; }
    bool isQuitting() const { return isQuitting_; }
    void setQuitting() { isQuitting_ = true; }

    SiteWorkspace* workspace(const SiteID& id) const;
    // A new workspace, owned by this model but not yet in the list.
    SiteWorkspace* makeWorkspace(const LocalSite& site, SiteServices services, Screen firstScreen);
    void removeSite(const SiteID& id);
    void saveSite(const LocalSite& site);
    void recordUploadRate(double rate);
    void setDefaultUploadLimit(UploadLimit limit);
    void setUploadTuning(UploadTuning tuning);

    std::vector<SiteID> librariesToOpen() const;
    void libraryDidOpen(const SiteID& id);
    void libraryDidClose(const SiteID& id);

    bool isSettingUpSite() const;
    bool hasWorkInProgress() const;
    // Starts every catalogue rebuild that waits and calls `then` on the main thread once no
    // rebuild is due any more; whether one was (else `then` is not called).
    bool finishCatalogsBeforeQuit(std::function<void()> then);
    // Calls `onChange` once, at the first change of an observed value that the two questions
    // above read.
    void onNextObservedChange(std::function<void()> onChange);

    // The workspace a menu command acts on: the focused one while it is still on this
    // computer, else the only one, else none.
    SiteWorkspace* commandWorkspace(SiteWorkspace* focused) const;

    // --- Setup and joining ---
    void setUpNewSite();
    void setUpAgain(const SiteID& id);
    void closeSetup();
    // Reads the code with the setup service and adds its site; `done` gets the new site's id
    // or the failure, on the main thread. Joins may overlap.
    void join(std::string code, std::function<void(Outcome<SiteID>)> done);
    // Keeps the site's credentials in the keychain, on the core pool, then adds the site; throws
    // SiteListError::alreadyOnThisMac, and what the keychain throws.
    static Async<void> addSite(QPointer<AppModel> self, SiteID id, BucketAccess access, SiteServices services);
    void finishNewSite(const SiteID& id);
    // Throws SiteListError::alreadyOnThisMac for a site with the access's account and bucket.
    void ensureNotOnThisMac(const BucketAccess& access, const std::optional<SiteID>& leavingOut = std::nullopt) const;

Q_SIGNALS:
    void settingsChanged();
    void workspacesChanged();
    void setupChanged();
    void settingsTabChanged();
    // Any of the above, a workspace's screen, or the open setup's run.
    void observedChange();

private:
    // The settings at launch, with an earlier single-site setup moved into the per-site layout.
    LocalSettings launchSettings() const;
    void setSettings(LocalSettings settings);
    void saveSettings();
    // Changes a copy of the settings, takes it and saves it.
    void changeSettings(const std::function<void(LocalSettings&)>& change);
    void setWorkspaces(std::vector<SiteWorkspace*> workspaces);
    void setSetup(std::optional<Setup> setup);
    void rememberOpenLibraries();
    SiteWorkspace::Host makeHost();
    std::shared_ptr<SetupModel> makeNewSiteSetupModel(const SiteID& id, const SiteServices& services);
    void addSavedSite(const SiteID& id, const BucketAccess& access, SiteServices services);

    AppServices services_;
    ContinuousClock::duration nameCheckDelay_;
    ContinuousClock::duration posterReviewTimeLimit_;
    LocalSettings settings_;
    std::vector<SiteWorkspace*> workspaces_;
    std::optional<Setup> setup_;
    SettingsTab settingsTab_ = SettingsTab::uploads;
    std::vector<SiteID> openLibraries_;
    bool isQuitting_ = false;
    std::list<ModelTask> joins_;
};

} // namespace Quarlo
