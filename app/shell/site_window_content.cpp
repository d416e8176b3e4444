#include "shell/site_window_content.h"

#include "widgets/window_utilities.h"
#include "windows/library_window.h"
#include "workspace/site_workspace.h"

#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace Quarlo {

SiteWindowContent::SiteWindowContent(AppModel* app, WindowRegistry* windows, std::optional<SiteID> site,
                                     Content content, QWidget* parent)
    : QWidget(parent), app_(app), windows_(windows), site_(std::move(site)), makeContent_(std::move(content)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(app_, &AppModel::workspacesChanged, this, &SiteWindowContent::refresh);
    refresh();
}

void SiteWindowContent::refresh() {
    SiteWorkspace* found = site_ ? app_->workspace(*site_) : nullptr;
    if (found && found == workspace_) return;
    if (content_) delete content_.data();
    workspace_ = found;
    if (SceneWindow* window = sceneWindowOf(this)) window->setSiteWorkspace(found);
    if (found) {
        // Every window of the site works on these models, so they exist from its first window on.
        found->library();
        found->catalog();
        found->site();
        found->page();
        found->viewers();
        found->bulkUpload();
        found->vimeoSync();
        content_ = makeContent_ ? makeContent_(found) : nullptr;
        if (!content_) content_ = new QWidget;
        layout()->addWidget(content_);
        return;
    }
    if (isVisible()) closeWhenShown();
}

void SiteWindowContent::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (SceneWindow* window = sceneWindowOf(this)) window->setSiteWorkspace(workspace_);
    if (!workspace_) closeWhenShown();
}

void SiteWindowContent::closeWhenShown() {
    if (closing_) return;
    closing_ = true;
    QPointer<SiteWindowContent> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        if (self->app_->workspaces().empty()) {
            self->app_->setUpNewSite();
            self->windows_->open(WindowID::setup);
        }
        if (QWidget* window = self->window()) window->close();
    });
}

LibraryWindowView::LibraryWindowView(AppModel* app, WindowRegistry* windows, std::optional<SiteID> site,
                                     std::shared_ptr<UserDefaults> defaults, QWidget* parent)
    : QWidget(parent), app_(app), windows_(windows), site_(std::move(site)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!site_) return;
    auto* content = new SiteWindowContent(
        app, windows, site_,
        [windows, defaults](SiteWorkspace* workspace) -> QWidget* {
            LibraryWindowContent::Windows opening;
            opening.open = [windows, id = workspace->id()](WindowID identifier) {
                if (identifier == WindowID::setup)
                    windows->open(identifier);
                else
                    windows->open(identifier, id);
            };
            opening.openEditor = [windows, id = workspace->id()](const std::string& prefix) {
                windows->open(WindowID::editVideo, LibraryEditWindowValue{id, prefix});
            };
            return new LibraryWindowContent(workspace, std::move(opening), defaults);
        },
        this);
    layout->addWidget(content);
    layout->addWidget(new WindowFrameAutosave("Library " + site_->value, std::move(defaults), this));
}

LibraryWindowView::~LibraryWindowView() {
    if (reported_ && app_) app_->libraryDidClose(*site_);
}

void LibraryWindowView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (site_) {
        if (!reported_ && app_ && app_->workspace(*site_)) {
            reported_ = true;
            app_->libraryDidOpen(*site_);
        }
        return;
    }
    if (launched_) return;
    launched_ = true;
    QTimer::singleShot(0, this, [this] { launch(); });
}

void LibraryWindowView::launch() {
    if (!app_) return;
    const std::vector<SiteID> ids = app_->librariesToOpen();
    for (const SiteID& id : ids) windows_->open(WindowID::library, id);
    if (ids.empty()) {
        app_->setUpNewSite();
        windows_->open(WindowID::setup);
    }
    if (QWidget* own = window()) own->close();
}

} // namespace Quarlo
