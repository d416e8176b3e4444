#include "shell/app_delegate.h"

#include "common/computer_name.h"
#include "common/qt_executor.h"
#include "platform/files.h"
#include "publish/screen.h"
#include "services/site_storage.h"
#include "stores/local_settings_store.h"
#include "stores/site_migration.h"
#include "stores/system_keychain.h"
#include "stores/user_presence.h"
#include "widgets/message_box_size.h"
#include "workspace/app_model.h"
#include "workspace/app_updater.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>

#include <cerrno>
#include <fstream>

namespace Quarlo {

namespace {

// The folder of the installed program's resources: ../share/quarlo beside its bin folder.
std::filesystem::path resourcesFolder() {
    const std::filesystem::path program = QCoreApplication::applicationDirPath().toStdString();
    return program.parent_path() / "share" / "quarlo";
}

std::optional<std::string> installedVersionFile() {
    std::ifstream in(resourcesFolder() / "version");
    std::string version;
    if (!std::getline(in, version) || version.empty()) return std::nullopt;
    return version;
}

} // namespace

AppDelegate::Options AppDelegate::Options::standard() {
    Options options;
    options.defaults = UserDefaults::standard();
    options.keychain = std::make_shared<SystemKeychain>(makeDialogUserPresencePrompt());
    options.appCaches = appCachesFolder();
    options.info = AppBundleInfo::running();
    options.computerName = [] { return Quarlo::computerName(); };
    options.installedVersion = installedVersionFile;
    options.relaunch = [] {
        QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
        QCoreApplication::exit(0);
    };
    return options;
}

AppDelegate::AppDelegate(Options options, QObject* parent) : QObject(parent), defaults_(options.defaults) {
    // 1–5: the application's services.
    AppServices services;
    services.setup = options.setup;
    services.settings = std::make_shared<LocalSettingsStore>(options.defaults, "settings");
    services.computerName = options.computerName ? options.computerName() : Quarlo::computerName();
    services.migration = std::make_shared<SiteMigration>(options.keychain, options.defaults, options.appCaches);
    services.appVersion = appVersionText(options.info);
    services.site = options.site;

    // 6: the root model.
    model_ = new AppModel(std::move(services), std::chrono::milliseconds(400), std::chrono::seconds(20),
                          Screen::start(), this);

    // 7: the updater, asking the model whether work is in progress.
    AppUpdater::Options updater;
    updater.majorVersion = appMajorVersion(options.info);
    AppModel* model = model_;
    updater.hasWorkInProgress = {
        [model] { return model->hasWorkInProgress(); },
        [model](std::function<void()> onChange) { model->onNextObservedChange(std::move(onChange)); }};
    updater.checker.currentVersion = options.info.shortVersion.value_or("0");
    updater.checker.defaults = options.defaults;
    updater.checker.installedVersion = options.installedVersion;
    updater.checker.relaunch = options.relaunch;
    const QVariant server = options.defaults->value(AppUpdater::serverAddressKey);
    if (server.typeId() == QMetaType::QString) updater.serverAddress = server.toString().toStdString();
    updater.userDriver = options.updateUserDriver;
    updater_ = new AppUpdater(std::move(updater), this);

    QCoreApplication::instance()->installEventFilter(this);

    // A change of this computer's settings that did not reach the disk is told at once: a site
    // added now would otherwise be missing at the next start.
    UserDefaults::setWriteFailureHandler([self = QPointer<AppDelegate>(this)](const std::filesystem::path& file,
                                                                              const std::string& reason,
                                                                              std::error_code cause) {
        mainExecutor().execute([self, file, reason, cause] {
            if (self) self->showSettingsWriteFailure(file, reason, cause);
        });
    });
}

AppDelegate::~AppDelegate() { UserDefaults::setWriteFailureHandler({}); }

QString AppDelegate::settingsWriteAdvice(std::error_code cause) {
    if (cause == std::errc::no_space_on_device || cause.value() == EDQUOT)
        return tr("Make space on the disk, then make the change again.");
    if (cause == std::errc::permission_denied || cause == std::errc::operation_not_permitted)
        return tr("The file or its folder is read-only for you. Make them writable, then make the change again.");
    if (cause == std::errc::read_only_file_system)
        return tr("The disk that holds the file is read-only. Make it writable, then make the change again.");
    if (cause == std::errc::not_a_directory)
        return tr("A file stands where the settings' folder belongs. Move that file away, then make the change "
                  "again.");
    return tr("Check that the file and its folder can be written and that the disk has space, then make the change "
              "again.");
}

void AppDelegate::showSettingsWriteFailure(const std::filesystem::path& file, const std::string& reason,
                                           std::error_code cause) {
    if (writeFailure_) return; // one box at a time says it
    auto* box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(tr("Cannot Save the Settings"));
    box->setInformativeText(
        tr("Quarlo could not write this computer's settings to \u201C%1\u201D: %2. A change made now, such as a "
           "site added, may be missing when Quarlo starts again. %3")
            .arg(QString::fromStdString(file.string()), QString::fromStdString(reason), settingsWriteAdvice(cause)));
    box->addButton(QMessageBox::Ok);
    sizeToText(box);
    writeFailure_ = box;
    box->show();
}

void AppDelegate::showQuitWait() {
    if (quitWait_) return;
    auto* box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Information);
    box->setWindowTitle(tr("Quitting"));
    box->setText(tr("Quarlo Quits Once the Site Is Updated"));
    box->setInformativeText(tr("Quarlo is writing the list of videos that the site's pages show, so that they show "
                               "the latest changes. It quits as soon as the list is written. If you quit now, Quarlo "
                               "writes the list when it starts again."));
    QPushButton* now = box->addButton(tr("Quit Now"), QMessageBox::DestructiveRole);
    // A second quit is not held: the model is quitting already.
    connect(now, &QPushButton::clicked, this, [] { QCoreApplication::quit(); });
    sizeToText(box);
    quitWait_ = box;
    box->show();
}

bool AppDelegate::confirmQuit() {
    if (!model_->isSettingUpSite()) return true;
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(tr("Quit During Setup?"));
    box.setInformativeText(tr("Quarlo is setting up your site. If you quit now, the setup stops before it is "
                              "complete. When you set up again, Quarlo finds the steps that are already complete."));
    QPushButton* cancel = box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    QPushButton* quit = box.addButton(tr("Quit"), QMessageBox::DestructiveRole);
    box.setDefaultButton(cancel);
    sizeToText(&box);
    box.exec();
    return box.clickedButton() == quit;
}

bool AppDelegate::applicationShouldTerminate() {
    if (!confirmQuit()) return false;
    model_->setQuitting();
    return true;
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    // A request to quit, from the Quit command or the last window closing.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit && !model_->isQuitting()) {
        if (!applicationShouldTerminate()) return true;
        // A catalogue rebuild that is due lands first: the quit comes again once it has ended,
        // and the event loop turns meanwhile.
        const auto quitAgain = [self = QPointer<AppDelegate>(this)] {
            if (self && self->quitWait_) self->quitWait_->close();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
        };
        if (model_->finishCatalogsBeforeQuit(quitAgain)) {
            showQuitWait();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Quarlo
