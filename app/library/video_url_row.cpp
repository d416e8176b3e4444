#include "library/video_url_row.h"

#include "common/model_task.h"
#include "common/text.h"
#include "widgets/elided_label.h"
#include "widgets/form_section.h"
#include "widgets/symbols.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>

namespace Quarlo {

namespace {

// The sleep is a parameter, so it lives in the coroutine's frame: a clock's sleep may be a
// lambda whose captures the coroutine reads, and the button that holds it may go first.
Async<void> sleepWith(std::function<Async<void>(ModelClock::Duration)> sleep, ModelClock::Duration duration) {
    co_await sleep(duration);
}

} // namespace

CopyButton::CopyButton(QString text, std::optional<QString> title, QString help, std::optional<QString> warning,
                       ModelClock clock, QWidget* parent)
    : QPushButton(parent), text_(std::move(text)), title_(std::move(title)), warning_(std::move(warning)),
      clock_(std::move(clock)) {
    if (title_)
        setText(*title_);
    else
        setFlat(true);
    setToolTip(help);
    setIconSize(QSize(14, 14));
    setDidCopy(false);
    connect(this, &QPushButton::clicked, this, &CopyButton::copy);
}

void CopyButton::setDidCopy(bool didCopy) {
    didCopy_ = didCopy;
    setIcon(symbolIcon(didCopy ? "checkmark" : "doc.on.doc"));
    if (!title_) setAccessibleName(didCopy ? tr("Copied") : tr("Copy"));
}

void CopyButton::copy() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text_);
    setDidCopy(true);
    if (warning_) showWarning();
    // Each click has its own reset; a later click cancels none. A cancelled sleep resets too.
    QPointer<CopyButton> self(this);
    QuarloCore::spawn<void>(
        sleepWith(clock_.sleep, std::chrono::duration_cast<ModelClock::Duration>(checkmarkTime)),
        [self](Outcome<void>) {
            if (self) self->setDidCopy(false);
        },
        boost::asio::any_io_executor(mainExecutor()));
}

void CopyButton::showWarning() {
    if (!popover_) {
        popover_ = new QFrame(this, Qt::Popup);
        popover_->setFrameShape(QFrame::StyledPanel);
        popover_->setFixedWidth(300);
        auto* row = new QHBoxLayout(popover_);
        row->setContentsMargins(14, 14, 14, 14);
        row->setSpacing(8);
        row->addWidget(symbolLabel("exclamationmark.triangle.fill", 14, orange()), 0, Qt::AlignTop);
        auto* text = new QLabel(*warning_);
        text->setWordWrap(true);
        row->addWidget(text, 1, Qt::AlignTop);
    }
    popover_->adjustSize();
    const QPoint below = mapToGlobal(QPoint(width() / 2 - popover_->width() / 2, height()));
    popover_->move(below);
    popover_->show();
}

VideoURLRow::VideoURLRow(QUrl url, bool opensInBrowser, std::function<void(const QUrl&)> openURL, ModelClock clock,
                         QWidget* parent)
    : QWidget(parent), url_(std::move(url)), opensInBrowser_(opensInBrowser), openURL_(std::move(openURL)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const QString text = url_.toString(QUrl::FullyEncoded);
    address_ = new ElidedLabel(text);
    if (opensInBrowser_) {
        QPalette palette = address_->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::Link));
        address_->setPalette(palette);
        address_->setCursor(Qt::PointingHandCursor);
        // A Tab stop as the other links are: Return on it opens the address, and a click
        // anywhere on the row's address does.
        address_->setLink(true);
        address_->setToolTip(tr("Open the URL in your browser"));
        address_->installEventFilter(this);
        connect(address_, &QLabel::linkActivated, this, &VideoURLRow::openAddress);
    } else {
        setSecondary(address_);
        address_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    row->addWidget(address_, 1, Qt::AlignVCenter);
    copy_ = new CopyButton(text, std::nullopt, tr("Copy the URL"), std::nullopt, std::move(clock));
    row->addWidget(copy_, 0, Qt::AlignVCenter);
}

void VideoURLRow::openAddress() {
    if (opensInBrowser_ && openURL_) openURL_(url_);
}

bool VideoURLRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == address_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        openAddress();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Quarlo
