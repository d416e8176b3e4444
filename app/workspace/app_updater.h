// The application's wrapper around its update checker: it gives the checker the feed address of
// the running major version, postpones a relaunch while work is in progress (relaunching by
// itself once the work has ended), and mirrors the checker's settings for the Updates pane.
#pragma once

#include "workspace/update_checker.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Quarlo {

// A condition that the application observes: `evaluate` answers it; `onNextChange` calls its
// argument once, at the first change of a value that the answer depends on.
struct ObservedCondition {
    std::function<bool()> evaluate;
    std::function<void(std::function<void()>)> onNextChange;
};

class UpdaterDelegate : public QObject, public UpdateCheckerDelegate {
public:
    UpdaterDelegate(std::string feedURL, ObservedCondition hasWorkInProgress, QObject* parent = nullptr);

    std::string feedURLString() override { return feedURL_; }
    bool shouldPostponeRelaunch(const UpdateItem& item, std::function<void()> installAndRelaunch) override;
    // Asks whether to wait; true when the user chose "Wait".
    virtual bool confirmRelaunch();
    void relaunchWhenIdle();

    bool hasPendingRelaunch() const { return static_cast<bool>(pendingRelaunch_); }

private:
    std::string feedURL_;
    ObservedCondition hasWorkInProgress_;
    std::function<void()> pendingRelaunch_;
};

class AppUpdater : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::int64_t majorVersion = 1;
        ObservedCondition hasWorkInProgress;
        UpdateChecker::Options checker;
        // The update server's address, ending in "/"; the feed is below it.
        std::string serverAddress;
        // None: the standard message boxes.
        std::shared_ptr<UpdateUserDriver> userDriver;
    };

    // The user-defaults key of the update server's address, and its default.
    static const std::string serverAddressKey; // "Update Server"
    static std::string defaultServerAddress();
    // serverAddress + major version + "/appcast.xml" ("/" put between when missing).
    static std::string feedURL(const std::string& serverAddress, std::int64_t majorVersion);

    explicit AppUpdater(Options options, QObject* parent = nullptr);

    bool isEnabled() const { return true; }
    bool canCheckForUpdates() const { return canCheckForUpdates_; }
    bool checksAutomatically() const { return checksAutomatically_; }
    bool downloadsAutomatically() const { return downloadsAutomatically_; }
    bool allowsAutomaticDownloads() const { return allowsAutomaticDownloads_; }

    UpdateChecker& controller() { return *controller_; }
    UpdaterDelegate& delegate() { return *delegate_; }

Q_SIGNALS:
    void canCheckForUpdatesChanged();
    void checksAutomaticallyChanged();
    void downloadsAutomaticallyChanged();
    void allowsAutomaticDownloadsChanged();

private:
    void observeUpdater();
    static void mirror(bool& field, bool value, AppUpdater* self, void (AppUpdater::*changed)());

    bool canCheckForUpdates_ = false;
    bool checksAutomatically_ = false;
    bool downloadsAutomatically_ = false;
    bool allowsAutomaticDownloads_ = false;
    std::shared_ptr<UpdateUserDriver> userDriver_;
    UpdaterDelegate* delegate_;
    UpdateChecker* controller_;
};

} // namespace Quarlo
