// Small bridges between the windows and their views: a guard that decides whether a window may
// close, and the remembered frame of a window.
#pragma once

#include "common/user_defaults.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Quarlo {

// An invisible view that learns the top-level window it is in, and when it leaves it.
class WindowObservingView : public QWidget {
public:
    explicit WindowObservingView(QWidget* parent = nullptr);
    std::function<void(QWidget* window)> onWindowChange;

protected:
    bool event(QEvent* event) override;

private:
    void windowMayHaveChanged();
    QPointer<QWidget> window_;
    bool reported_ = false;
};

// Shared between a view and its model; the model closes the window through it.
class WindowCloser {
public:
    QWidget* window() const { return window_; }
    // Closes the window without asking its close guard; nothing when there is none.
    void close();

private:
    friend class WindowCloseGuard;
    QPointer<QWidget> window_;
    bool closingDirectly_ = false;
};

// Placed inside a window: refuses a close while `shouldClose` answers no, before the window's
// own handling is asked, and shows `isEdited` as the window's modified mark.
class WindowCloseGuard : public WindowObservingView {
public:
    WindowCloseGuard(std::shared_ptr<WindowCloser> closer, QWidget* parent = nullptr);
    ~WindowCloseGuard() override;
    void update(bool isEdited, std::function<bool()> shouldClose);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach(QWidget* window);

    std::shared_ptr<WindowCloser> closer_;
    std::function<bool()> shouldClose_ = [] { return true; };
    bool isEdited_ = false;
    QPointer<QWidget> window_;
};

// Placed inside a window: gives it the frame last stored under "Window Frame " + name, and
// stores its frame after every move, resize and close.
class WindowFrameAutosave : public WindowObservingView {
public:
    WindowFrameAutosave(const std::string& name, std::shared_ptr<UserDefaults> defaults, QWidget* parent = nullptr);
    ~WindowFrameAutosave() override;
    const std::string& key() const { return key_; }

    // The stored text of a frame: "x y width height".
    static QString frameText(const QRect& frame);
    static std::optional<QRect> parseFrameText(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach(QWidget* window);
    void frameDidChange();

    std::string key_;
    std::shared_ptr<UserDefaults> defaults_;
    QPointer<QWidget> window_;
};

// The frame moved, and where it is larger shrunk, so that it lies whole inside `available`.
QRect fittedFrame(QRect frame, const QRect& available);

// Where a new window of `size` opens: centred on the frame of the window it comes from (or on
// `available` when it comes from none), moved one step down and right while a window in
// `taken` has that place already, and fitted into `available`.
QRect placedFrame(QSize size, const std::optional<QRect>& origin, const QRect& available,
                  const std::vector<QPoint>& taken = {});

// Places a top-level window that is about to show on the screen of `origin` (null: the screen
// under the cursor's window, else the primary one), or, when it has a frame already (a
// remembered one), fits that frame into the screen it lies on. The window manager's frame
// around the window counts as part of it.
void placeWindow(QWidget* window, QWidget* origin);
// The window manager's frame around a shown window, as margins; none before it is framed.
QMargins frameMargins(const QWidget* window);
// The largest size a window can have inside the available area of the screen `like` is on (the
// primary screen without one), less the window manager's frame around `like`.
QSize roomForWindow(QWidget* like);

} // namespace Quarlo
