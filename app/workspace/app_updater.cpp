#include "workspace/app_updater.h"

#include "common/product_links.h"
#include "widgets/message_box_size.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace Quarlo {

UpdaterDelegate::UpdaterDelegate(std::string feedURL, ObservedCondition hasWorkInProgress, QObject* parent)
    : QObject(parent), feedURL_(std::move(feedURL)), hasWorkInProgress_(std::move(hasWorkInProgress)) {}

bool UpdaterDelegate::shouldPostponeRelaunch(const UpdateItem&, std::function<void()> installAndRelaunch) {
    if (!hasWorkInProgress_.evaluate()) return false;
    if (!confirmRelaunch()) return false;
    pendingRelaunch_ = std::move(installAndRelaunch); // an earlier one is dropped
    relaunchWhenIdle();
    return true;
}

bool UpdaterDelegate::confirmRelaunch() {
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(tr("Relaunch Now?"));
    box.setInformativeText(tr("Quarlo has work in progress, for example a publish, an import, a setup or an open "
                              "edit window. A relaunch now stops that work, and changes that are not saved are lost. "
                              "If you wait, Quarlo installs the update and relaunches when the work ends."));
    QPushButton* wait = box.addButton(tr("Wait"), QMessageBox::AcceptRole);
    box.addButton(tr("Relaunch Now"), QMessageBox::DestructiveRole);
    box.setDefaultButton(wait);
    sizeToText(&box);
    box.exec();
    return box.clickedButton() == wait;
}

void UpdaterDelegate::relaunchWhenIdle() {
    if (!pendingRelaunch_) return;
    if (!hasWorkInProgress_.evaluate()) {
        auto relaunch = std::move(pendingRelaunch_);
        pendingRelaunch_ = nullptr;
        relaunch();
        return;
    }
    if (!hasWorkInProgress_.onNextChange) return;
    QPointer<UpdaterDelegate> self(this);
    hasWorkInProgress_.onNextChange([self] {
        // Not inside the change notification: the new task sees the state after the change.
        QTimer::singleShot(0, self.data(), [self] {
            if (self) self->relaunchWhenIdle();
        });
    });
}

const std::string AppUpdater::serverAddressKey = "Update Server";

std::string AppUpdater::defaultServerAddress() { return ProductLinks::base + "/updates/"; }

std::string AppUpdater::feedURL(const std::string& serverAddress, std::int64_t majorVersion) {
    std::string base = serverAddress;
    if (base.empty() || base.back() != '/') base += '/';
    return base + std::to_string(majorVersion) + "/appcast.xml";
}

AppUpdater::AppUpdater(Options options, QObject* parent)
    : QObject(parent),
      userDriver_(options.userDriver ? options.userDriver : std::make_shared<StandardUpdateUserDriver>()) {
    const std::string server = options.serverAddress.empty() ? defaultServerAddress() : options.serverAddress;
    delegate_ = new UpdaterDelegate(feedURL(server, options.majorVersion), std::move(options.hasWorkInProgress), this);
    controller_ = new UpdateChecker(std::move(options.checker), delegate_, userDriver_.get(), this);
    controller_->start();
    observeUpdater();
}

void AppUpdater::mirror(bool& field, bool value, AppUpdater* self, void (AppUpdater::*changed)()) {
    if (field == value) return;
    field = value;
    Q_EMIT(self->*changed)();
}

void AppUpdater::observeUpdater() {
    QPointer<AppUpdater> self(this);
    UpdateChecker* updater = controller_;
    const auto observe = [&](auto signal, bool AppUpdater::*field, auto read, void (AppUpdater::*changed)()) {
        auto handler = [self, updater, field, read, changed] {
            if (!self) return;
            mirror(self.data()->*field, (updater->*read)(), self.data(), changed);
        };
        connect(updater, signal, this, handler);
        handler(); // the current value at once
    };
    observe(&UpdateChecker::canCheckForUpdatesChanged, &AppUpdater::canCheckForUpdates_,
            &UpdateChecker::canCheckForUpdates, &AppUpdater::canCheckForUpdatesChanged);
    observe(&UpdateChecker::automaticallyChecksForUpdatesChanged, &AppUpdater::checksAutomatically_,
            &UpdateChecker::automaticallyChecksForUpdates, &AppUpdater::checksAutomaticallyChanged);
    observe(&UpdateChecker::automaticallyDownloadsUpdatesChanged, &AppUpdater::downloadsAutomatically_,
            &UpdateChecker::automaticallyDownloadsUpdates, &AppUpdater::downloadsAutomaticallyChanged);
    observe(&UpdateChecker::allowsAutomaticDownloadsChanged, &AppUpdater::allowsAutomaticDownloads_,
            &UpdateChecker::allowsAutomaticDownloads, &AppUpdater::allowsAutomaticDownloadsChanged);
}

} // namespace Quarlo
