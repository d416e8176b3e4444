// The menu commands: one set of actions that every window's menu bar shows, acting on the
// site of the active window (else the only site).
#pragma once

#include "common/window_id.h"

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace Quarlo {

class AboutBox;
class AppModel;
class AppUpdater;
class EditCommands;
class FormatCommands;
class SceneWindow;
class SiteWorkspace;
class WindowRegistry;

class AppCommands : public QObject {
    Q_OBJECT
public:
    AppCommands(AppModel* app, AppUpdater* updater, WindowRegistry* windows, QObject* parent = nullptr);
    ~AppCommands() override;

    // Puts the application's menus into the window's menu bar, and their shortcuts into the
    // window. The "join" window, which looks as the sheets do, gets the shortcuts alone.
    void install(SceneWindow* window);

    // The site of the active window, if it has one.
    SiteWorkspace* focusedWorkspace() const;
    // Enabled states and the Open Site items, from the model and the active window.
    void refresh();

    // How addresses are opened; the default browser unless a test says otherwise.
    std::function<void(const QUrl&)> openURL;
    // Asked by "Quit Quarlo".
    std::function<void()> quit;

    // Application menu.
    QAction* about;
    QAction* checkForUpdates;
    QAction* settings;
    QAction* siteSettings;
    QAction* quitAction;
    // File menu.
    QAction* openVideo;
    QAction* bulkUpload;
    QAction* syncFromVimeo;
    QMenu* openSite;
    QAction* setUpSite;
    QAction* joinWithCode;
    QAction* exportCSV;
    QAction* closeWindow;
    // Edit menu: it acts on the focused text field.
    EditCommands* edit;
    // Format menu: it acts on the focused description editor.
    FormatCommands* format;
    // Help menu.
    QAction* documentation;
    QAction* releaseNotes;
    QAction* website;
    QAction* support;

    // The About box while it is open.
    AboutBox* aboutBox() const;

private:
    QAction* action(const QString& text, std::function<void()> triggered, const QKeySequence& shortcut = {});
    void openForCommandSite(WindowID identifier, std::function<void(SiteWorkspace*)> before = {});
    void rebuildOpenSite();

    AppModel* app_;
    AppUpdater* updater_;
    WindowRegistry* windows_;
    std::vector<QMenu*> menus_; // shared by every menu bar, owned here
    QMenu* applicationMenu_;
    QMenu* fileMenu_;
    QMenu* editMenu_;
    QMenu* formatMenu_;
    QMenu* helpMenu_;
    QPointer<AboutBox> aboutBox_;
};

} // namespace Quarlo
