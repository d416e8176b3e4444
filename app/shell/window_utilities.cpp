#include "shell/window_utilities.h"

#include <QCloseEvent>
#include <QEvent>
#include <QStringList>

namespace Quarlo {

WindowObservingView::WindowObservingView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
}

bool WindowObservingView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show ||
        event->type() == QEvent::Polish)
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
        return true;  // the window's own handling is not asked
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
        if (auto frame = parseFrameText(stored.toString())) window->setGeometry(*frame);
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

} // namespace Quarlo
