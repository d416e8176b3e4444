#include "widgets/window_utilities.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QStringList>

#include <algorithm>

namespace Quarlo {

WindowObservingView::WindowObservingView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
}

bool WindowObservingView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show || event->type() == QEvent::Polish)
        windowMayHaveChanged();
    return handled;
}

void WindowObservingView::windowMayHaveChanged() {
    QWidget* now = parentWidget() ? window() : nullptr;
    if (reported_ && now == window_) return;
    reported_ = true;
    window_ = now;
    if (onWindowChange) onWindowChange(now);
}

void WindowCloser::close() {
    if (!window_) return;
    closingDirectly_ = true;
    window_->close();
    closingDirectly_ = false;
}

WindowCloseGuard::WindowCloseGuard(std::shared_ptr<WindowCloser> closer, QWidget* parent)
    : WindowObservingView(parent), closer_(std::move(closer)) {
    onWindowChange = [this](QWidget* window) { attach(window); };
    if (parent) attach(window());
}

WindowCloseGuard::~WindowCloseGuard() { attach(nullptr); }

void WindowCloseGuard::update(bool isEdited, std::function<bool()> shouldClose) {
    shouldClose_ = std::move(shouldClose);
    isEdited_ = isEdited;
    if (window_) window_->setWindowModified(isEdited);
    attach(parentWidget() ? window() : nullptr);
}

void WindowCloseGuard::attach(QWidget* window) {
    if (window == window_ && closer_->window_ == window) return;
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    closer_->window_ = window;
    if (window) {
        window->installEventFilter(this);
        // The title shows the edited mark in its placeholder.
        if (!window->windowTitle().contains(QLatin1String("[*]")))
            window->setWindowTitle(window->windowTitle() + QLatin1String("[*]"));
        window->setWindowModified(isEdited_);
    }
}

bool WindowCloseGuard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close && !closer_->closingDirectly_ && shouldClose_ &&
        !shouldClose_()) {
        event->ignore();
        return true; // the window's own handling is not asked
    }
    return false;
}

WindowFrameAutosave::WindowFrameAutosave(const std::string& name, std::shared_ptr<UserDefaults> defaults,
                                         QWidget* parent)
    : WindowObservingView(parent), key_("Window Frame " + name), defaults_(std::move(defaults)) {
    onWindowChange = [this](QWidget* window) { attach(window); };
    if (parent) attach(window());
}

WindowFrameAutosave::~WindowFrameAutosave() { attach(nullptr); }

QString WindowFrameAutosave::frameText(const QRect& frame) {
    return QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

std::optional<QRect> WindowFrameAutosave::parseFrameText(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4) return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok) return std::nullopt;
    }
    if (values[2] <= 0 || values[3] <= 0) return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

void WindowFrameAutosave::attach(QWidget* window) {
    if (window == window_) return;
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (!window) return;
    const QVariant stored = defaults_->value(key_);
    if (stored.typeId() == QMetaType::QString) {
        if (auto frame = parseFrameText(stored.toString())) {
            // A frame remembered on a screen that is no longer there, or was larger, is moved back.
            window->setGeometry(*frame);
            placeWindow(window, nullptr);
        }
    }
    window->installEventFilter(this);
}

bool WindowFrameAutosave::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Close))
        frameDidChange();
    return false;
}

void WindowFrameAutosave::frameDidChange() {
    if (window_) defaults_->setValue(key_, frameText(window_->geometry()));
}

QRect fittedFrame(QRect frame, const QRect& available) {
    if (available.isEmpty()) return frame;
    frame.setWidth(std::min(frame.width(), available.width()));
    frame.setHeight(std::min(frame.height(), available.height()));
    frame.moveLeft(std::clamp(frame.left(), available.left(), available.right() - frame.width() + 1));
    frame.moveTop(std::clamp(frame.top(), available.top(), available.bottom() - frame.height() + 1));
    return frame;
}

QRect placedFrame(QSize size, const std::optional<QRect>& origin, const QRect& available,
                  const std::vector<QPoint>& taken) {
    constexpr int cascade = 24;
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(origin ? origin->center() : available.center());
    frame = fittedFrame(frame, available);
    for (int step = 0; step < 20 && std::find(taken.begin(), taken.end(), frame.topLeft()) != taken.end(); ++step) {
        const QRect moved = fittedFrame(frame.translated(cascade, cascade), available);
        if (moved == frame) break; // against the screen's corner: no step left
        frame = moved;
    }
    return frame;
}

namespace {

QScreen* screenOf(const QRect& frame, QWidget* fallback) {
    if (QScreen* screen = QGuiApplication::screenAt(frame.center())) return screen;
    // The screen that holds most of the frame, else the fallback's, else the primary.
    QScreen* best = nullptr;
    qint64 bestArea = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->geometry().intersected(frame);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    if (best) return best;
    if (fallback && fallback->screen()) return fallback->screen();
    return QGuiApplication::primaryScreen();
}

} // namespace

QMargins frameMargins(const QWidget* window) {
    if (!window) return {};
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

QSize roomForWindow(QWidget* like) {
    if (like) like = like->window();
    QScreen* screen = like ? like->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    return screen->availableGeometry().marginsRemoved(frameMargins(like)).size();
}

void placeWindow(QWidget* window, QWidget* origin) {
    if (!window) return;
    if (origin) origin = origin->window();
    if (origin == window) origin = nullptr;
    // Until the window shows, its frame is taken to be that of the window it comes from.
    const QMargins margins = window->isVisible() ? frameMargins(window) : frameMargins(origin);
    if (window->testAttribute(Qt::WA_Moved)) {
        const QRect outer = window->geometry().marginsAdded(margins);
        QScreen* screen = screenOf(outer, origin);
        if (!screen) return;
        const QRect fitted = fittedFrame(outer, screen->availableGeometry()).marginsRemoved(margins);
        if (fitted != window->geometry()) window->setGeometry(fitted);
        return;
    }
    QScreen* screen = origin ? origin->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    QSize size = window->testAttribute(Qt::WA_Resized) ? window->size() : window->sizeHint();
    if (window->layout() && window->layout()->sizeConstraint() == QLayout::SetFixedSize) size = window->sizeHint();
    size = size.expandedTo(window->minimumSize()).boundedTo(window->maximumSize());
    std::vector<QPoint> taken;
    for (QWidget* other : QApplication::topLevelWidgets())
        if (other != window && other->isVisible()) taken.push_back(other->frameGeometry().topLeft());
    const std::optional<QRect> from = origin ? std::optional<QRect>(origin->frameGeometry()) : std::nullopt;
    const QRect outer = placedFrame(size.grownBy(margins), from, screen->availableGeometry(), taken);
    window->setGeometry(outer.marginsRemoved(margins));
}

} // namespace Quarlo
