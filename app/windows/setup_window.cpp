#include "windows/setup_window.h"

#include "common/text.h"
#include "setup/setup_view.h"
#include "widgets/window_utilities.h"
#include "workspace/app_model.h"

#include <QAbstractSpinBox>
#include <QDesktopServices>
#include <QHideEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShowEvent>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace Quarlo {

namespace {

constexpr int preferredWidth = 560;
// Below this a page scrolls.
constexpr int smallestHeight = 420;

// A field that the user types into.
bool takesTyping(const QWidget* widget) {
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(widget)) return !text->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
    return qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

} // namespace

SetupWindowView::SetupWindowView(AppModel* app, OpenWindow openWindow, std::function<void(const QUrl&)> openURL,
                                 QWidget* parent)
    : QWidget(parent), app_(app), openWindow_(std::move(openWindow)), openURL_(std::move(openURL)) {
    if (!openURL_) openURL_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    setMinimumSize(480, smallestHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (app_->setup()) site_ = app_->setup()->site;
    connect(app_, &AppModel::setupChanged, this, &SetupWindowView::setupDidChange);
    connect(app_, &AppModel::workspacesChanged, this, [this] {
        if (window() != this) window()->setWindowTitle(windowTitleText());
    });
    showSetup();
}

SetupWindowView::~SetupWindowView() = default;

QString SetupWindowView::windowTitleText() const {
    if (app_ && app_->setup() && !app_->setup()->isNewSite)
        if (SiteWorkspace* workspace = app_->workspace(app_->setup()->site))
            return tr("Set Up Again") + QStringLiteral(" \u2014 ") + qText(workspace->local().settings.displayName());
    return tr("Set Up a Site");
}

void SetupWindowView::showSetup() {
    const auto& setup = app_->setup();
    const std::shared_ptr<SetupModel> model = setup ? setup->model : nullptr;
    if (window() != this) window()->setWindowTitle(windowTitleText());
    if (model == shown_) return;
    if (view_) {
        view_->hide();
        layout()->removeWidget(view_);
        view_->deleteLater();
    }
    shown_ = model;
    if (!model) return;
    SetupPageEnvironment environment;
    environment.setup = model.get();
    environment.openURL = openURL_;
    environment.joinWithCode = [open = openWindow_] {
        if (open) open(WindowID::join, std::nullopt);
    };
    view_ = new SetupView(environment);
    layout()->addWidget(view_);
    view_->show();
    connect(view_, &SetupView::pageChanged, this, &SetupWindowView::fitWindow);
    fitWindow(true);
}

int SetupWindowView::fittingHeight() const {
    const int needed = view_ ? view_->neededHeight(width() > 0 && isVisible() ? width() : preferredWidth) : 0;
    // The room of the screen, less what the window shows around the view (its menu bar).
    QWidget* top = window();
    const int around = top != this && top->isVisible() ? top->height() - height() : 0;
    const int room = roomForWindow(const_cast<QWidget*>(top)).height() - around;
    return std::max(std::min(needed, room), smallestHeight);
}

QSize SetupWindowView::sizeHint() const { return {preferredWidth, fittingHeight()}; }

void SetupWindowView::fitWindow(bool newPage) {
    updateGeometry();
    QWidget* top = window();
    // Until it shows, the window takes its size from the hint.
    if (!top->isVisible() || top->isMaximized() || top->isFullScreen()) return;
    const int wanted = fittingHeight();
    const std::optional<int> wantedBefore = std::exchange(fitted_, wanted);
    // Within a page the window grows with its rows, and shrinks where the page comes to need
    // less (a switch to an existing bucket drops the new bucket's rows), but not while the user
    // types into a field: a hint that gives way to a shorter problem at one key and comes back
    // at the next would make the window jump with the keys.
    const bool shrinks = newPage || (wantedBefore && wanted < *wantedBefore && !takesTyping(focusWidget()));
    if (wanted == height() || (!shrinks && wanted < height())) return;
    // The new size and the place where the frame lies whole on the screen go to the window
    // system in one request: a resize and then a move, one after the other, may leave the frame
    // with the first, grown down past the screen's bottom.
    const QMargins margins = frameMargins(top);
    QRect frame = top->geometry().marginsAdded(margins);
    frame.setHeight(frame.height() - height() + wanted);
    if (const QScreen* screen = top->screen()) frame = fittedFrame(frame, screen->availableGeometry());
    top->setGeometry(frame.marginsRemoved(margins));
}

void SetupWindowView::setupDidChange() {
    if (!app_) return;
    const std::optional<SiteID> former = site_;
    site_ = app_->setup() ? std::optional<SiteID>(app_->setup()->site) : std::nullopt;
    if (hasAppeared_ && !site_ && former != site_) {
        // The setup ended: the site opens in its library window when it is on this computer.
        if (former && app_->workspace(*former) && openWindow_) openWindow_(WindowID::library, former);
        return dismiss();
    }
    showSetup();
}

void SetupWindowView::dismiss() {
    if (dismissing_) return;
    dismissing_ = true;
    QPointer<QWidget> own(window());
    QTimer::singleShot(0, this, [own] {
        if (own) own->close();
    });
}

void SetupWindowView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (window() != this) window()->setWindowTitle(windowTitleText());
    if (!hasAppeared_) {
        hasAppeared_ = true;
        if (!app_->setup()) dismiss();
    }
}

void SetupWindowView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The window closes (not only minimised): the setup closes unless its run is running.
    if (window()->isVisible() || window()->isMinimized() || !app_) return;
    disconnect(app_, &AppModel::setupChanged, this, &SetupWindowView::setupDidChange);
    app_->closeSetup();
}

} // namespace Quarlo
