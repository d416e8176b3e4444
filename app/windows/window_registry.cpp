#include "windows/window_registry.h"

#include "platform/json.h"
#include "widgets/fitting_scroll_area.h"
#include "widgets/window_utilities.h"
#include "workspace/site_workspace.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QTimer>

#include <boost/json.hpp>

namespace Quarlo {

std::string WindowValue::key() const {
    if (const SiteID* id = site()) return boost::json::serialize(id->toJson());
    if (const LibraryEditWindowValue* video = editedVideo()) {
        boost::json::object object;
        object["site"] = video->site.toJson();
        object["video"] = video->video;
        return boost::json::serialize(object);
    }
    return {};
}

SceneWindow::SceneWindow(WindowID identifier, WindowValue value) : identifier_(identifier), value_(std::move(value)) {
    setAttribute(Qt::WA_DeleteOnClose);
}

SiteWorkspace* SceneWindow::siteWorkspace() const { return siteWorkspace_; }

void SceneWindow::setSiteWorkspace(SiteWorkspace* workspace) {
    if (siteWorkspace_ == workspace) return;
    siteWorkspace_ = workspace;
    Q_EMIT siteWorkspaceChanged();
}

WindowRegistry::~WindowRegistry() {
    // A window's end takes it off the list: delete from a copy.
    const auto open = std::move(open_);
    open_.clear();
    for (const auto& [key, window] : open) delete window;
}

void WindowRegistry::addScene(Scene scene) {
    const WindowID identifier = scene.identifier;
    scenes_[identifier] = std::move(scene);
}

const WindowRegistry::Scene* WindowRegistry::scene(WindowID identifier) const {
    const auto found = scenes_.find(identifier);
    return found == scenes_.end() ? nullptr : &found->second;
}

namespace {
std::string windowKey(WindowID identifier, const WindowValue& value) {
    return std::string(toString(identifier)) + "\n" + value.key();
}
} // namespace

SceneWindow* WindowRegistry::window(WindowID identifier, const WindowValue& value) const {
    const std::string key = windowKey(identifier, value);
    for (const auto& [openKey, window] : open_)
        if (openKey == key) return window;
    return nullptr;
}

std::vector<SceneWindow*> WindowRegistry::windows() const {
    std::vector<SceneWindow*> all;
    for (const auto& [key, window] : open_) all.push_back(window);
    return all;
}

std::vector<SceneWindow*> WindowRegistry::windows(WindowID identifier) const {
    std::vector<SceneWindow*> found;
    for (SceneWindow* window : windows())
        if (window->identifier() == identifier) found.push_back(window);
    return found;
}

namespace {

// A window that fits its content takes the content's size, fixed, where the screen has room for
// it; where it has not (the edit window on a 720-pixel screen), it takes the room and the content
// scrolls.
void fitToContent(SceneWindow* window, QWidget* origin) {
    QWidget* content = window->takeCentralWidget();
    QPointer<QWidget> from(origin);
    window->setCentralWidget(new FittingScrollArea(content, [window, from] {
        // Until the window shows, its frame is taken to be that of the window it comes from.
        QSize room = roomForWindow(window->isVisible() || !from ? window : from.data());
        // The window's menu bar takes its part of the room.
        if (QWidget* menu = window->menuWidget(); menu && menu->isVisibleTo(window))
            room.rheight() -= menu->sizeHint().height();
        return room;
    }));
    window->layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// The window manager frames a shown window when it gets to it, which on a busy desktop is
// several turns of the event loop later, and may leave the window where it stands, so that no
// event tells of it: whenever the frame around the window changes, the window is fitted and
// placed again with it, so the frame, not only the window, lies on the screen. Until the first
// frame comes (or for ten seconds, on a platform that never frames) the frame is looked at every
// 50 ms; later ones come with a move or a resize. A window the user moves or resizes keeps its
// frame and is left where it is.
class FrameFitter : public QObject {
public:
    FrameFitter(QMainWindow* window, QWidget* origin) : QObject(window), window_(window), origin_(origin) {
        window->installEventFilter(this);
        QTimer::singleShot(0, this, [this] { fitIfReframed(); });
        firstFrame_.setInterval(50);
        connect(&firstFrame_, &QTimer::timeout, this, [this] {
            fitIfReframed();
            if (fitted_ && *fitted_ != QMargins()) firstFrame_.stop();
        });
        firstFrame_.start();
        QTimer::singleShot(std::chrono::seconds(10), &firstFrame_, &QTimer::stop);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && !fitting_) {
            switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::WindowStateChange: QTimer::singleShot(0, this, [this] { fitIfReframed(); }); break;
            default: break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void fitIfReframed() {
        if (!window_->isVisible() || (window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) return;
        const QMargins margins = frameMargins(window_);
        if (fitted_ && margins == *fitted_) return;
        fitted_ = margins;
        fitting_ = true;
        // Framed now, the window may have less room than it was given.
        if (auto* area = qobject_cast<FittingScrollArea*>(window_->centralWidget())) {
            area->updateGeometry();
            window_->layout()->activate();
        }
        placeWindow(window_, origin_.data());
        fitting_ = false;
    }

    QMainWindow* window_;
    QPointer<QWidget> origin_;
    QTimer firstFrame_;
    std::optional<QMargins> fitted_;
    bool fitting_ = false;
};

} // namespace

SceneWindow* WindowRegistry::open(WindowID identifier, const WindowValue& value) {
    if (SceneWindow* existing = window(identifier, value)) {
        existing->show();
        existing->raise();
        existing->activateWindow();
        return existing;
    }
    const Scene* found = scene(identifier);
    if (!found) return nullptr;
    // The window that is active now is the one the new window comes from.
    QPointer<QWidget> origin = QApplication::activeWindow();
    auto* window = new SceneWindow(identifier, value);
    window->setWindowTitle(found->title);
    const std::string key = windowKey(identifier, value);
    open_.emplace_back(key, window);
    // Compared as objects: the window is no longer a SceneWindow when it is destroyed.
    connect(window, &QObject::destroyed, this, [this](QObject* gone) {
        std::erase_if(open_, [&](const auto& entry) { return static_cast<QObject*>(entry.second) == gone; });
    });
    if (onWindowMade) onWindowMade(window);
    if (found->makeContent) {
        if (QWidget* content = found->makeContent(window)) window->setCentralWidget(content);
    }
    if (!window->centralWidget()) window->setCentralWidget(new QWidget(window));
    if (found->fitsContent)
        fitToContent(window, origin.data());
    else if (found->defaultSize)
        window->resize(*found->defaultSize);
    // A remembered frame is given to the window as it is polished; a new one opens on the
    // screen of the window it comes from.
    window->ensurePolished();
    if (window->layout()) window->layout()->activate();
    placeWindow(window, origin.data());
    window->show();
    // Shown, the window has its own frame from the window manager: fitted again with it, now
    // and once the manager has framed it.
    placeWindow(window, origin.data());
    new FrameFitter(window, origin.data());
    window->raise();
    window->activateWindow();
    Q_EMIT windowOpened(window);
    return window;
}

SceneWindow* sceneWindowOf(QWidget* widget) { return widget ? qobject_cast<SceneWindow*>(widget->window()) : nullptr; }

} // namespace Quarlo
