// The application delegate: it assembles the application's services, the root model and the
// updater at launch, and guards quitting while a site is being set up or checked.
#pragma once

#include "common/app_info.h"
#include "common/user_defaults.h"
#include "services/keychain.h"
#include "services/site_services.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace Quarlo {

class AppModel;
class AppUpdater;
class SetupService;
class UpdateUserDriver;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    // What the application is built from; `standard()` gives this computer's.
    struct Options {
        std::shared_ptr<SetupService> setup;
        SiteServicesFactory site;
        std::shared_ptr<UserDefaults> defaults;
        std::shared_ptr<KeychainBackend> keychain;
        std::filesystem::path appCaches;
        AppBundleInfo info;
        std::function<std::string()> computerName;
        // The version installed on disk, for the relaunch into an installed update.
        std::function<std::optional<std::string>()> installedVersion;
        std::function<void()> relaunch;
        // None: the standard message boxes.
        std::shared_ptr<UpdateUserDriver> updateUserDriver;

        // The standard defaults, the system keychain, the caches folder, the running version,
        // the computer name and the installation's version file; `setup` and `site` stay empty.
        static Options standard();
    };

    explicit AppDelegate(Options options, QObject* parent = nullptr);
    ~AppDelegate() override;

    AppModel* model() const { return model_; }
    AppUpdater* updater() const { return updater_; }
    const std::shared_ptr<UserDefaults>& defaults() const { return defaults_; }

    // Whether the application may quit; asks while a site setup or site check runs.
    bool confirmQuit();
    // The answer to a request to quit: true marks the model as quitting.
    bool applicationShouldTerminate();

    // What to do about settings that could not be written, for the file system's cause (none
    // when it told none).
    static QString settingsWriteAdvice(std::error_code cause);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows that a change of the settings could not be written, without waiting for an answer.
    void showSettingsWriteFailure(const std::filesystem::path& file, const std::string& reason, std::error_code cause);
    // Says what a quit waits for (the site's list of videos being written), with "Quit Now".
    void showQuitWait();

    std::shared_ptr<UserDefaults> defaults_;
    QPointer<QMessageBox> writeFailure_;
    // The box of a quit that waits, while it waits.
    QPointer<QMessageBox> quitWait_;
    AppModel* model_;
    AppUpdater* updater_;
};

} // namespace Quarlo
