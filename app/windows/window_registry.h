// The application's windows: scenes opened by identifier and value, at most one window per
// value, raised when opened again.
#pragma once

#include "common/window_id.h"
#include "services/site_storage.h"

#include <QMainWindow>
#include <QPointer>
#include <QSize>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Quarlo {

class SiteWorkspace;

// The value of an "edit-video" window: a video of a site's library.
struct LibraryEditWindowValue {
    SiteID site;
    std::string video;
    bool operator==(const LibraryEditWindowValue&) const = default;
};

// What a window is opened with: nothing, a site, or a video of a site.
struct WindowValue {
    std::variant<std::monostate, SiteID, LibraryEditWindowValue> value;
    bool operator==(const WindowValue&) const = default;

    WindowValue() = default;
    WindowValue(SiteID site) : value(std::move(site)) {}
    WindowValue(LibraryEditWindowValue video) : value(std::move(video)) {}

    bool isNone() const { return std::holds_alternative<std::monostate>(value); }
    const SiteID* site() const { return std::get_if<SiteID>(&value); }
    const LibraryEditWindowValue* editedVideo() const { return std::get_if<LibraryEditWindowValue>(&value); }
    // The JSON text of the value ("" for none): a site's id as a string, a video as an object
    // with "site" and "video".
    std::string key() const;
};

// A top-level window of a scene.
class SceneWindow : public QMainWindow {
    Q_OBJECT
public:
    SceneWindow(WindowID identifier, WindowValue value);
    WindowID identifier() const { return identifier_; }
    const WindowValue& value() const { return value_; }

    // The site that the window's menu commands act on; set by the window's site content.
    SiteWorkspace* siteWorkspace() const;
    void setSiteWorkspace(SiteWorkspace* workspace);

Q_SIGNALS:
    void siteWorkspaceChanged();

private:
    WindowID identifier_;
    WindowValue value_;
    QPointer<SiteWorkspace> siteWorkspace_;
};

class WindowRegistry : public QObject {
    Q_OBJECT
public:
    struct Scene {
        WindowID identifier;
        QString title;
        std::optional<QSize> defaultSize; // none: the content's size
        // The window cannot be resized beyond what its content allows.
        bool fitsContent = false;
        std::function<QWidget*(SceneWindow* window)> makeContent;
    };

    explicit WindowRegistry(QObject* parent = nullptr) : QObject(parent) {}
    ~WindowRegistry() override;

    void addScene(Scene scene);
    const Scene* scene(WindowID identifier) const;

    // Opens the scene's window for the value, or raises the one already open; null for an
    // identifier that names no scene.
    SceneWindow* open(WindowID identifier, const WindowValue& value = {});
    SceneWindow* window(WindowID identifier, const WindowValue& value = {}) const;
    // The open windows, in the order they were opened.
    std::vector<SceneWindow*> windows() const;
    std::vector<SceneWindow*> windows(WindowID identifier) const;

    // Called for each new window before it is shown (the menus are put in it here).
    std::function<void(SceneWindow*)> onWindowMade;

Q_SIGNALS:
    void windowOpened(Quarlo::SceneWindow* window);

private:
    std::map<WindowID, Scene> scenes_;
    // Key and window; a window leaves the list when it is destroyed.
    std::vector<std::pair<std::string, SceneWindow*>> open_;
};

// The scene window that holds the widget, or null.
SceneWindow* sceneWindowOf(QWidget* widget);

} // namespace Quarlo
