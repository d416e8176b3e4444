#include "setup/setup_window_model.h"

namespace Quarlo {

SetupModel::SetupModel(Stage stage, std::shared_ptr<SetupService> service, std::shared_ptr<SetupTokenStore> tokenStore,
                       std::string computerName, Callbacks callbacks, QObject* parent)
    : QObject(parent), service_(std::move(service)), tokenStore_(std::move(tokenStore)),
      computerName_(std::move(computerName)), callbacks_(std::move(callbacks)) {
    setStage(std::move(stage));
}

void SetupModel::setStage(Stage stage) {
    const bool changed = !(stage == stage_);
    disconnect(runConnection_);
    stage_ = std::move(stage);
    if (stage_.run)
        runConnection_ = connect(stage_.run.get(), &SetupRun::isRunningChanged, this, &SetupModel::runningChanged);
    if (!changed) return;
    Q_EMIT stageChanged();
    Q_EMIT runningChanged();
}

void SetupModel::completeRun(const BucketAccess& access) {
    if (callbacks_.install) callbacks_.install(access);
    if (callbacks_.finish) callbacks_.finish();
}

} // namespace Quarlo
