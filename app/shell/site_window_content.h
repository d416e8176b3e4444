// The wrapper of every window of one site: it finds the window's workspace in the application
// model, hands it to the window's own view and names it as the window's site for the menu
// commands. A window whose site is not (or no longer) on this computer closes itself.
#pragma once

#include "common/user_defaults.h"
#include "windows/window_registry.h"
#include "workspace/app_model.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace Quarlo {

class SiteWindowContent : public QWidget {
    Q_OBJECT
public:
    using Content = std::function<QWidget*(SiteWorkspace* workspace)>;
    SiteWindowContent(AppModel* app, WindowRegistry* windows, std::optional<SiteID> site, Content content,
                      QWidget* parent = nullptr);

    SiteWorkspace* workspace() const { return workspace_; }
    // The window's own view; null while the site is missing.
    QWidget* content() const { return content_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void closeWhenShown();

    AppModel* app_;
    WindowRegistry* windows_;
    std::optional<SiteID> site_;
    Content makeContent_;
    QPointer<SiteWorkspace> workspace_;
    QPointer<QWidget> content_;
    bool closing_ = false;
};

// The root view of a "library" window. With a site: the site's library, reported to the
// application model while it is open. Without: a launcher that opens the libraries to reopen
// (or the setup of a new site) and closes its own window.
class LibraryWindowView : public QWidget {
    Q_OBJECT
public:
    LibraryWindowView(AppModel* app, WindowRegistry* windows, std::optional<SiteID> site,
                      std::shared_ptr<UserDefaults> defaults, QWidget* parent = nullptr);
    ~LibraryWindowView() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void launch();

    QPointer<AppModel> app_;
    WindowRegistry* windows_;
    std::optional<SiteID> site_;
    bool reported_ = false;
    bool launched_ = false;
};

} // namespace Quarlo
