#include "shell/app_commands.h"

#include "bulk/bulk_upload_model.h"
#include "common/product_links.h"
#include "description/format_commands.h"
#include "library/library_model.h"
#include "publish/site_publish_flow.h"
#include "shell/about_box.h"
#include "shell/edit_commands.h"
#include "windows/window_registry.h"
#include "workspace/app_model.h"
#include "workspace/app_updater.h"
#include "workspace/site_workspace.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMenuBar>

namespace Quarlo {

namespace {
QUrl link(const std::string& address) { return QUrl(QString::fromStdString(address)); }
} // namespace

QAction* AppCommands::action(const QString& text, std::function<void()> triggered, const QKeySequence& shortcut) {
    auto* made = new QAction(text, this);
    if (!shortcut.isEmpty()) made->setShortcut(shortcut);
    if (triggered) connect(made, &QAction::triggered, this, [triggered = std::move(triggered)] { triggered(); });
    return made;
}

AppCommands::AppCommands(AppModel* app, AppUpdater* updater, WindowRegistry* windows, QObject* parent)
    : QObject(parent), app_(app), updater_(updater), windows_(windows) {
    openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    quit = [] { QApplication::quit(); };

    // One About box, brought to the front when asked again.
    about = action(tr("About Quarlo"), [this] {
        if (!aboutBox_) {
            aboutBox_ = new AboutBox(QString::fromStdString(app_->services().appVersion));
            aboutBox_->setAttribute(Qt::WA_DeleteOnClose);
        }
        aboutBox_->show();
        aboutBox_->raise();
        aboutBox_->activateWindow();
    });
    checkForUpdates = action(tr("Check for Updates\u2026"), [this] { updater_->controller().checkForUpdates(); });
    settings = action(
        tr("Settings\u2026"), [this] { windows_->open(WindowID::settings); }, QKeySequence(tr("Ctrl+,")));
    siteSettings = action(
        tr("Site Settings\u2026"), [this] { openForCommandSite(WindowID::siteSettings); },
        QKeySequence(tr("Ctrl+Alt+,")));
    quitAction = action(
        tr("Quit Quarlo"), [this] { quit(); }, QKeySequence(tr("Ctrl+Q")));

    openVideo = action(
        tr("Open Video\u2026"),
        [this] {
            openForCommandSite(WindowID::upload, [](SiteWorkspace* site) {
                if (site->flow()->canOpenVideo() && !site->flow()->isChoosingVideo())
                    site->flow()->setChoosingVideo(true);
            });
        },
        QKeySequence::Open);
    // The chooser opens in the site's window, unless the site's token is missing there.
    bulkUpload = action(
        tr("Bulk Upload\u2026"),
        [this] {
            openForCommandSite(WindowID::bulkUpload, [](SiteWorkspace* site) {
                if (site->holdsCredentials()) site->bulkUpload()->chooseSheet();
            });
        },
        QKeySequence(tr("Ctrl+Shift+O")));
    syncFromVimeo = action(tr("Sync from Vimeo\u2026"), [this] { openForCommandSite(WindowID::vimeoSync); });
    openSite = new QMenu(tr("Open Site"));
    setUpSite = action(tr("Set Up a Site\u2026"), [this] {
        app_->setUpNewSite();
        windows_->open(WindowID::setup);
    });
    joinWithCode = action(tr("Join with a Code\u2026"), [this] { windows_->open(WindowID::join); });
    // The site's library window opens (or comes to the front) and takes the export from there.
    exportCSV = action(tr("Export CSV\u2026"), [this] {
        SiteWorkspace* site = app_->commandWorkspace(focusedWorkspace());
        if (!site) return;
        windows_->open(WindowID::library, site->id());
        if (site->library()->canExport()) site->library()->beginExport();
    });
    closeWindow = action(
        tr("Close Window"),
        [] {
            if (QWidget* window = QApplication::activeWindow()) window->close();
        },
        QKeySequence(tr("Ctrl+W")));

    edit = new EditCommands(this);
    format = new FormatCommands(this);

    documentation = action(
        tr("Quarlo Documentation"), [this] { openURL(link(ProductLinks::documentation())); },
        QKeySequence(tr("Ctrl+?")));
    releaseNotes = action(tr("Release Notes"), [this] { openURL(link(ProductLinks::releaseNotes())); });
    website = action(tr("Quarlo Website"), [this] { openURL(link(ProductLinks::home())); });
    support = action(tr("Contact Support"), [this] { openURL(link(ProductLinks::support())); });

    // The menu titles carry mnemonics: Alt with the underlined letter opens a menu, as F10
    // opens the first.
    applicationMenu_ = new QMenu(tr("&Quarlo"));
    applicationMenu_->addAction(about);
    applicationMenu_->addAction(checkForUpdates);
    applicationMenu_->addSeparator();
    applicationMenu_->addAction(settings);
    applicationMenu_->addAction(siteSettings);
    applicationMenu_->addSeparator();
    applicationMenu_->addAction(quitAction);

    fileMenu_ = new QMenu(tr("&File"));
    fileMenu_->addAction(openVideo);
    fileMenu_->addAction(bulkUpload);
    fileMenu_->addAction(syncFromVimeo);
    fileMenu_->addSeparator();
    fileMenu_->addMenu(openSite);
    fileMenu_->addAction(setUpSite);
    fileMenu_->addAction(joinWithCode);
    fileMenu_->addSeparator();
    fileMenu_->addAction(exportCSV);
    fileMenu_->addSeparator();
    fileMenu_->addAction(closeWindow);

    editMenu_ = new QMenu(tr("&Edit"));
    editMenu_->addActions(edit->actions());
    connect(editMenu_, &QMenu::aboutToShow, edit, &EditCommands::refresh);

    formatMenu_ = new QMenu(tr("F&ormat"));
    formatMenu_->addActions(format->actions());

    helpMenu_ = new QMenu(tr("&Help"));
    helpMenu_->addAction(documentation);
    helpMenu_->addSeparator();
    helpMenu_->addAction(releaseNotes);
    helpMenu_->addAction(website);
    helpMenu_->addAction(support);

    menus_ = {applicationMenu_, fileMenu_, editMenu_, formatMenu_, helpMenu_, openSite};

    connect(app_, &AppModel::workspacesChanged, this, &AppCommands::rebuildOpenSite);
    connect(app_, &AppModel::workspacesChanged, this, &AppCommands::refresh);
    connect(updater_, &AppUpdater::canCheckForUpdatesChanged, this, &AppCommands::refresh);
    connect(qApp, &QApplication::focusChanged, this, &AppCommands::refresh);
    connect(windows_, &WindowRegistry::windowOpened, this, [this](SceneWindow* window) {
        connect(window, &SceneWindow::siteWorkspaceChanged, this, &AppCommands::refresh);
        refresh();
    });
    rebuildOpenSite();
    refresh();
}

AboutBox* AppCommands::aboutBox() const { return aboutBox_; }

AppCommands::~AppCommands() {
    delete aboutBox_;
    for (QMenu* menu : menus_) delete menu;
}

void AppCommands::install(SceneWindow* window) {
    if (window->identifier() != WindowID::join) {
        QMenuBar* bar = window->menuBar();
        for (QMenu* menu : {applicationMenu_, fileMenu_, editMenu_, formatMenu_, helpMenu_}) bar->addMenu(menu);
    }
    // The shortcuts work in every window, also while a menu bar is not shown.
    window->addActions(applicationMenu_->actions());
    window->addActions(fileMenu_->actions());
    window->addActions(editMenu_->actions());
    window->addActions(formatMenu_->actions());
    window->addActions(helpMenu_->actions());
}

SiteWorkspace* AppCommands::focusedWorkspace() const {
    SceneWindow* window = qobject_cast<SceneWindow*>(QApplication::activeWindow());
    return window ? window->siteWorkspace() : nullptr;
}

void AppCommands::openForCommandSite(WindowID identifier, std::function<void(SiteWorkspace*)> before) {
    SiteWorkspace* site = app_->commandWorkspace(focusedWorkspace());
    if (!site) return;
    if (before) before(site);
    windows_->open(identifier, site->id());
}

void AppCommands::rebuildOpenSite() {
    openSite->clear();
    for (SiteWorkspace* workspace : app_->workspaces()) {
        const SiteID id = workspace->id();
        // A site's name is shown as it is, not translated.
        QAction* item = openSite->addAction(QString::fromStdString(workspace->local().settings.displayName()));
        item->setData(QString::fromStdString(id.value));
        connect(item, &QAction::triggered, this, [this, id] { windows_->open(WindowID::library, id); });
        connect(workspace, &SiteWorkspace::localChanged, this, &AppCommands::rebuildOpenSite, Qt::UniqueConnection);
    }
}

void AppCommands::refresh() {
    openSite->menuAction()->setEnabled(!app_->workspaces().empty());
    SiteWorkspace* site = app_->commandWorkspace(focusedWorkspace());
    const bool hasSite = site != nullptr;
    for (QAction* command : {siteSettings, bulkUpload, syncFromVimeo}) command->setEnabled(hasSite);
    openVideo->setEnabled(hasSite && site->flow()->canOpenVideo());
    if (site) {
        // What decides whether a video can be opened changes without a change of focus.
        connect(site->flow(), &PublishFlow::screenChanged, this, &AppCommands::refresh, Qt::UniqueConnection);
        connect(site, &SiteWorkspace::credentialsChanged, this, &AppCommands::refresh, Qt::UniqueConnection);
        connect(site, &SiteWorkspace::batchRunningChanged, this, &AppCommands::refresh, Qt::UniqueConnection);
    }
    checkForUpdates->setEnabled(updater_->canCheckForUpdates());
    bool canExport = false;
    if (site) {
        LibraryModel* library = site->library();
        canExport = std::holds_alternative<SiteWorkspace::CredentialStatus::Loaded>(site->credentials().value) &&
                    library->canExport();
        connect(library, &LibraryModel::exportChanged, this, &AppCommands::refresh, Qt::UniqueConnection);
        connect(library, &LibraryModel::windowHasSheetChanged, this, &AppCommands::refresh, Qt::UniqueConnection);
    }
    exportCSV->setEnabled(canExport);
}

} // namespace Quarlo
