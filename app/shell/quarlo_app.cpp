#include "shell/quarlo_app.h"

#include "common/file_manager.h"
#include "settings/join_sheet.h"
#include "shell/site_window_content.h"
#include "widgets/window_utilities.h"
#include "windows/app_settings_window.h"
#include "windows/bulk_upload_window.h"
#include "windows/library_edit_window.h"
#include "windows/setup_window.h"
#include "windows/site_settings_window.h"
#include "windows/upload_window.h"
#include "windows/vimeo_sync_window.h"
#include "workspace/site_workspace.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QVBoxLayout>

namespace Quarlo {

QuarloApp::QuarloApp(AppDelegate::Options options, QObject* parent) : QObject(parent) {
    delegate_ = new AppDelegate(std::move(options), this);
    windows_ = new WindowRegistry(this);
    commands_ = new AppCommands(delegate_->model(), delegate_->updater(), windows_, this);
    windows_->onWindowMade = [this](SceneWindow* window) { commands_->install(window); };
    addScenes();
}

QuarloApp::~QuarloApp() {
    // The windows go before the model they show.
    delete windows_;
    windows_ = nullptr;
}

void QuarloApp::launch() { windows_->open(WindowID::library); }

void QuarloApp::raiseWindows() {
    std::vector<SceneWindow*> open;
    for (SceneWindow* window : windows_->windows())
        if (window->isVisible()) open.push_back(window);
    if (open.empty()) {
        launch();
        return;
    }
    for (SceneWindow* window : open) {
        if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->raise();
    }
    open.back()->activateWindow();
}

namespace {

// The content area of a window whose view is not there yet. A window that takes its content's
// size gets the scene's size, or a small one.
QWidget* emptyArea(std::optional<QSize> size, bool fitsContent) {
    auto* area = new QWidget;
    if (fitsContent || !size) area->setMinimumSize(size.value_or(QSize(480, 320)));
    return area;
}

// Opens a window of the site (the setup window without a value), and addresses in the browser.
std::function<void(WindowID)> siteWindowOpener(WindowRegistry* windows, SiteID id) {
    return [windows, id](WindowID identifier) {
        if (identifier == WindowID::setup || identifier == WindowID::join || identifier == WindowID::settings)
            windows->open(identifier);
        else
            windows->open(identifier, id);
    };
}
void openInBrowser(const QUrl& url) { QDesktopServices::openUrl(url); }

// The Vimeo sync window on this computer's desktop: the browser, the file manager and the file
// chooser as a window-modal sheet.
VimeoWindowEnvironment desktopVimeoEnvironment() {
    VimeoWindowEnvironment environment;
    environment.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    environment.reveal = revealInFileManager;
    environment.choose = [](QWidget* parent, bool folder, std::optional<std::filesystem::path> start,
                            std::function<void(std::optional<std::filesystem::path>)> done) {
        auto* dialog = new QFileDialog(parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setFileMode(folder ? QFileDialog::Directory : QFileDialog::ExistingFile);
        if (folder)
            dialog->setOption(QFileDialog::ShowDirsOnly);
        else
            dialog->setNameFilter(movieFileFilter());
        if (start) dialog->setDirectory(QString::fromStdString(start->string()));
        auto answered = std::make_shared<bool>(false);
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done, answered](const QString& file) {
            *answered = true;
            done(std::filesystem::path(file.toStdString()));
        });
        QObject::connect(dialog, &QDialog::finished, dialog, [done, answered] {
            if (!*answered) done(std::nullopt);
        });
        dialog->open();
    };
    return environment;
}

// The views of the site windows that have one, by scene.
using SiteView = std::function<QWidget*(SiteWorkspace*, WindowRegistry*)>;
const std::map<WindowID, SiteView>& siteViews() {
    static const std::map<WindowID, SiteView> views{
        {WindowID::upload,
         [](SiteWorkspace* workspace, WindowRegistry* windows) -> QWidget* {
             PageEnvironment environment;
             environment.openWindow = [windows, id = workspace->id()](WindowID identifier) {
                 if (identifier == WindowID::setup)
                     windows->open(identifier);
                 else
                     windows->open(identifier, id);
             };
             environment.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
             return new UploadView(workspace, environment);
         }},
        // The settings windows of a site.
        {WindowID::siteSettings,
         [](SiteWorkspace* workspace, WindowRegistry* windows) -> QWidget* {
             return new SiteSettingsWindowRoot(workspace, siteWindowOpener(windows, workspace->id()), openInBrowser);
         }},
        {WindowID::siteCheck,
         [](SiteWorkspace* workspace, WindowRegistry* windows) -> QWidget* {
             return makeSiteCheckWindowContent(workspace, siteWindowOpener(windows, workspace->id()), openInBrowser);
         }},
        {WindowID::vimeoSync,
         [](SiteWorkspace* workspace, WindowRegistry* windows) -> QWidget* {
             return new VimeoSyncView(workspace, desktopVimeoEnvironment(),
                                      [windows, id = workspace->id()](WindowID identifier) {
                                          if (identifier == WindowID::setup)
                                              windows->open(identifier);
                                          else
                                              windows->open(identifier, id);
                                      });
         }},
        {WindowID::bulkUpload,
         [](SiteWorkspace* workspace, WindowRegistry* windows) -> QWidget* {
             PageEnvironment environment;
             environment.openWindow = [windows, id = workspace->id()](WindowID identifier) {
                 if (identifier == WindowID::setup)
                     windows->open(identifier);
                 else
                     windows->open(identifier, id);
             };
             environment.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
             return new BulkUploadView(workspace, environment);
         }},
    };
    return views;
}

// The join window's content: a joined site opens its library, and the window closes.
QWidget* makeJoinSheet(AppModel* app, WindowRegistry* windows, SceneWindow* window) {
    JoinSheet::Environment environment;
    environment.join = [app = QPointer<AppModel>(app)](std::string code, std::function<void(Outcome<SiteID>)> done) {
        if (app) app->join(std::move(code), std::move(done));
    };
    environment.openLibrary = [windows](const SiteID& id) { windows->open(WindowID::library, id); };
    environment.dismiss = [window = QPointer<SceneWindow>(window)] {
        if (window) QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
    };
    return new JoinSheet(std::move(environment));
}

} // namespace

void QuarloApp::addScenes() {
    AppModel* app = delegate_->model();
    WindowRegistry* windows = windows_;
    std::shared_ptr<UserDefaults> defaults = delegate_->defaults();

    // A window of one site; `frameName` is the name its frame is remembered under, if any.
    const auto siteScene = [app, windows, defaults](WindowID identifier, QString title, std::optional<QSize> size,
                                                    bool fitsContent, std::string frameName) {
        WindowRegistry::Scene scene{identifier, title, size, fitsContent, nullptr};
        scene.makeContent = [app, windows, defaults, identifier, frameName, size,
                             fitsContent](SceneWindow* window) -> QWidget* {
            const WindowValue& value = window->value();
            std::optional<SiteID> site;
            if (value.site()) site = *value.site();
            if (value.editedVideo()) site = value.editedVideo()->site;
            // The window's own view comes with its subsystem; until then an empty area.
            SiteWindowContent::Content view = [size, fitsContent](SiteWorkspace*) {
                return emptyArea(size, fitsContent);
            };
            if (const auto found = siteViews().find(identifier); found != siteViews().end())
                view = [windows, make = found->second](SiteWorkspace* workspace) { return make(workspace, windows); };
            if (const LibraryEditWindowValue* video = value.editedVideo())
                view = [windows, prefix = video->video](SiteWorkspace* workspace) -> QWidget* {
                    return new LibraryEditWindowContent(workspace, windows, prefix);
                };
            auto* content = new SiteWindowContent(app, windows, site, view);
            if (!frameName.empty() && site) {
                auto* holder = new QWidget;
                auto* layout = new QVBoxLayout(holder);
                layout->setContentsMargins(0, 0, 0, 0);
                layout->addWidget(content);
                layout->addWidget(new WindowFrameAutosave(frameName + site->value, defaults, holder));
                return holder;
            }
            return content;
        };
        return scene;
    };

    windows_->addScene({WindowID::library, tr("Quarlo"), QSize(1000, 720), false,
                        [app, windows, defaults](SceneWindow* window) -> QWidget* {
                            std::optional<SiteID> site;
                            if (window->value().site()) site = *window->value().site();
                            return new LibraryWindowView(app, windows, site, defaults);
                        }});
    windows_->addScene(siteScene(WindowID::editVideo, tr("Edit Video"), QSize(640, 720), true, ""));
    windows_->addScene(siteScene(WindowID::upload, tr("Upload"), QSize(560, 680), false, "Upload "));
    windows_->addScene(siteScene(WindowID::bulkUpload, tr("Bulk Upload"), QSize(920, 640), false, "Bulk Upload "));
    windows_->addScene(siteScene(WindowID::vimeoSync, tr("Vimeo Sync"), QSize(1080, 640), false, "Vimeo Sync "));
    windows_->addScene(siteScene(WindowID::siteCheck, tr("Upgrade"), QSize(560, 720), false, ""));
    windows_->addScene(siteScene(WindowID::siteSettings, tr("Site Settings"), std::nullopt, true, ""));
    windows_->addScene(
        {WindowID::setup, tr("Set Up a Site"), std::nullopt, false, [app, windows](SceneWindow*) -> QWidget* {
             return new SetupWindowView(app, [windows](WindowID identifier, const std::optional<SiteID>& site) {
                 if (site)
                     windows->open(identifier, *site);
                 else
                     windows->open(identifier);
             });
         }});
    windows_->addScene(
        {WindowID::join, tr("Join with a Code"), std::nullopt, true,
         [app, windows](SceneWindow* window) -> QWidget* { return makeJoinSheet(app, windows, window); }});
    // The application's settings.
    AppUpdater* updater = delegate_->updater();
    windows_->addScene(
        {WindowID::settings, tr("Settings"), std::nullopt, true, [app, windows, updater](SceneWindow*) -> QWidget* {
             return new SettingsView(app, updater, [windows](WindowID identifier, std::optional<SiteID> site) {
                 if (site)
                     windows->open(identifier, *site);
                 else
                     windows->open(identifier);
             });
         }});
}

} // namespace Quarlo
