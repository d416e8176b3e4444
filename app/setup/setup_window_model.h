// The setup window's model as the application model sees it: its stage, whether its run is
// going, and the callbacks through which it stores this computer's credentials, installs the
// site and finishes. The pages and the steps of a run come with the setup window.
#pragma once

#include "services/setup_service.h"
#include "services/site_values.h"
#include "shell/keychain_stores.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Quarlo {

// One run of the setup steps.
class SetupRun : public QObject {
    Q_OBJECT
public:
    explicit SetupRun(QObject* parent = nullptr) : QObject(parent) {}
    bool isRunning() const { return isRunning_; }
    void setRunning(bool running) {
        if (running == isRunning_) return;
        isRunning_ = running;
        Q_EMIT isRunningChanged();
    }

Q_SIGNALS:
    void isRunningChanged();

private:
    bool isRunning_ = false;
};

class SetupModel : public QObject {
    Q_OBJECT
public:
    struct Stage {
        enum class Kind { beforeYouBegin, token, choose, run };
        Kind kind = Kind::beforeYouBegin;
        std::shared_ptr<SetupRun> run;  // for `run`
        bool operator==(const Stage&) const = default;

        static Stage beforeYouBegin() { return {Kind::beforeYouBegin, nullptr}; }
        static Stage token() { return {Kind::token, nullptr}; }
        static Stage choose() { return {Kind::choose, nullptr}; }
        static Stage running(std::shared_ptr<SetupRun> run) { return {Kind::run, std::move(run)}; }
    };

    struct Callbacks {
        // The credentials this computer already holds for the site, or none.
        std::function<std::optional<R2Credentials>()> storedDailyToken;
        // Each may throw; the run shows the failure.
        std::function<void(const BucketAccess&)> storeDailyToken;
        std::function<void(const BucketAccess&)> install;
        std::function<void()> finish;
    };

    SetupModel(Stage stage, std::shared_ptr<SetupService> service, std::shared_ptr<SetupTokenStore> tokenStore,
               std::string computerName, Callbacks callbacks, QObject* parent = nullptr);

    const Stage& stage() const { return stage_; }
    void setStage(Stage stage);
    // The stage is `run` and its run is going.
    bool isRunning() const { return stage_.kind == Stage::Kind::run && stage_.run && stage_.run->isRunning(); }

    const std::shared_ptr<SetupService>& service() const { return service_; }
    const std::shared_ptr<SetupTokenStore>& tokenStore() const { return tokenStore_; }
    const std::string& computerName() const { return computerName_; }
    const Callbacks& callbacks() const { return callbacks_; }

    // At the end of a successful run for the planned site: install, then finish; a failure of
    // `install` is rethrown for the run to show, and finish is not called.
    void completeRun(const BucketAccess& access);

Q_SIGNALS:
    void stageChanged();
    // The stage changed or its run started or stopped.
    void runningChanged();

private:
    Stage stage_;
    std::shared_ptr<SetupService> service_;
    std::shared_ptr<SetupTokenStore> tokenStore_;
    std::string computerName_;
    Callbacks callbacks_;
    QMetaObject::Connection runConnection_;
};

} // namespace Quarlo
