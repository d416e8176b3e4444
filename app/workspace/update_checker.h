// The application's own update checker: it reads the update feed of the running major version
// on a schedule and on demand, and tells of a newer version with its download address. It
// downloads and installs nothing; when a newer version has been installed over the running
// one, it asks its delegate before it relaunches into it.
#pragma once

#include "common/model_task.h"
#include "common/user_defaults.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Quarlo {

// One version that the feed offers (or that is installed).
struct UpdateItem {
    std::string version;     // the short version, "1.5"
    std::string title;       // "Quarlo 1.5"; may be empty
    std::string downloadURL; // where the user gets it; empty for an installed version
    bool operator==(const UpdateItem&) const = default;
};

// The feed ("appcast.xml"): an RSS document whose items hold <title>, <version> and <link>.
// Throws std::runtime_error with the system's text when the document cannot be read.
std::vector<UpdateItem> parseUpdateFeed(const std::string& xml);
// The newest item that is newer than `currentVersion`, or none.
std::optional<UpdateItem> newestUpdate(const std::vector<UpdateItem>& items, const std::string& currentVersion);

class UpdateCheckerDelegate {
public:
    virtual ~UpdateCheckerDelegate() = default;
    virtual std::string feedURLString() = 0;
    // Asked before a relaunch into an installed update; true postpones it: the delegate then
    // calls `installAndRelaunch` itself when it is ready.
    virtual bool shouldPostponeRelaunch(const UpdateItem& item, std::function<void()> installAndRelaunch) = 0;
};

// How the checker tells the user; the standard one shows message boxes.
class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;
    virtual void showUpdateFound(const UpdateItem& item) = 0;
    // Only for checks that the user started.
    virtual void showNoUpdate(const std::string& currentVersion) = 0;
    virtual void showCheckFailed(const std::string& message) = 0;
};

class StandardUpdateUserDriver : public UpdateUserDriver {
public:
    void showUpdateFound(const UpdateItem& item) override;
    void showNoUpdate(const std::string& currentVersion) override;
    void showCheckFailed(const std::string& message) override;
};

class UpdateChecker : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::string currentVersion; // the running short version
        std::shared_ptr<UserDefaults> defaults;
        std::chrono::milliseconds checkInterval = std::chrono::hours(24);
        // The version installed on disk now, which may be newer than the running one.
        std::function<std::optional<std::string>()> installedVersion;
        // Starts the installed program and ends this one.
        std::function<void()> relaunch;
        std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
    };

    // User-defaults keys of the checker's settings.
    static const std::string checksAutomaticallyKey;    // "Update Checks Automatically", default true
    static const std::string downloadsAutomaticallyKey; // "Update Downloads Automatically"
    static const std::string lastCheckKey;              // "Last Update Check", seconds since 1970

    UpdateChecker(Options options, UpdateCheckerDelegate* delegate, UpdateUserDriver* userDriver,
                  QObject* parent = nullptr);

    // Reads the settings and schedules the next automatic check.
    void start();

    bool canCheckForUpdates() const { return canCheck_; }
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);
    // Always false while automatic downloads are not allowed.
    bool automaticallyDownloadsUpdates() const;
    void setAutomaticallyDownloadsUpdates(bool on);
    bool allowsAutomaticDownloads() const { return false; }

    std::optional<std::chrono::system_clock::time_point> lastUpdateCheckDate() const;
    // The wait until the next automatic check; none when none is scheduled.
    std::optional<std::chrono::milliseconds> scheduledDelay() const;

    // A check that the user started: every answer is shown.
    void checkForUpdates();
    // A check of the schedule: only a newer version is shown.
    void checkForUpdatesInBackground();

Q_SIGNALS:
    void canCheckForUpdatesChanged();
    void automaticallyChecksForUpdatesChanged();
    void automaticallyDownloadsUpdatesChanged();
    void allowsAutomaticDownloadsChanged();
    // After every check, with the newer version found, if any.
    void checkFinished();

private:
    void check(bool userInitiated);
    // The text a failed check shows: in words, with what to do next.
    static std::string checkFailureMessage(std::exception_ptr error);
    void finish(bool userInitiated, std::exception_ptr error, std::optional<UpdateItem> found);
    void relaunchIfInstalled();
    void schedule();
    void setCanCheck(bool value);

    Options options_;
    UpdateCheckerDelegate* delegate_;
    UpdateUserDriver* userDriver_;
    bool canCheck_ = true;
    std::string relaunchAskedFor_; // the installed version already asked about
    QTimer timer_;
    ModelTask task_;
};

} // namespace Quarlo
