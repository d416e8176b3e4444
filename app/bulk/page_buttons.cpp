#include "bulk/page_buttons.h"

#include "common/qt_executor.h"
#include "common/text.h"
#include "platform/tasks.h"
#include "widgets/symbols.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>

namespace Quarlo {

void copyPageAddress(const QUrl& url) {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(url.toString(QUrl::FullyEncoded));
}

QString openPageHelp(const QUrl& url) {
    return tr("Open %1 in the default browser").arg(url.toString(QUrl::FullyEncoded));
}

QString copyPageHelp() { return tr("Copy the page URL"); }

QString pageButtonsName() { return tr("Open Page, Copy Page URL"); }

QMenu* pageMenu(const std::function<void()>& open, const std::function<void()>& copy, QWidget* parent) {
    auto* menu = new QMenu(parent);
    QObject::connect(menu->addAction(tr("Open Page")), &QAction::triggered, menu, open);
    QObject::connect(menu->addAction(tr("Copy Page URL")), &QAction::triggered, menu, copy);
    return menu;
}

CopyConfirmation::CopyConfirmation(ModelClock clock, QObject* parent) : QObject(parent), clock_(std::move(clock)) {}

CopyConfirmation::~CopyConfirmation() = default;

void CopyConfirmation::setDidCopy(bool copied) {
    if (copied == didCopy_) return;
    didCopy_ = copied;
    Q_EMIT didCopyChanged();
}

void CopyConfirmation::copy(const QUrl& url) {
    copyPageAddress(url);
    setDidCopy(true);
    // Each copy waits on its own; the end of any wait, also a cancelled one, clears the mark.
    std::weak_ptr<int> alive = alive_;
    auto* self = this;
    QuarloCore::spawnTask([sleep = clock_.sleep]() -> QuarloCore::Async<void> { co_await sleep(shownFor); },
                          [alive, self](QuarloCore::Outcome<void>) {
                              if (alive.lock()) self->setDidCopy(false);
                          },
                          boost::asio::any_io_executor(mainExecutor()));
}

CopyURLButton::CopyURLButton(QUrl url, ModelClock clock, QWidget* parent)
    : QToolButton(parent), url_(std::move(url)), confirmation_(new CopyConfirmation(std::move(clock), this)) {
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setToolTip(copyPageHelp());
    connect(this, &QToolButton::clicked, this, [this] { confirmation_->copy(url_); });
    connect(confirmation_, &CopyConfirmation::didCopyChanged, this, &CopyURLButton::showState);
    showState();
}

void CopyURLButton::showState() {
    const bool copied = confirmation_->didCopy();
    setText(copied ? tr("Copied") : tr("Copy Page URL"));
    setAccessibleName(text());
    setIcon(symbolIcon(copied ? "checkmark" : "doc.on.doc"));
}

PageButtons::PageButtons(QUrl url, PageActions actions, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    open_ = new QToolButton;
    open_->setAutoRaise(true);
    open_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    open_->setText(tr("Open Page"));
    open_->setAccessibleName(open_->text());
    open_->setIcon(symbolIcon("arrow.up.right.square"));
    open_->setToolTip(openPageHelp(url));
    connect(open_, &QToolButton::clicked, this, [url, open = actions.openURL] {
        if (open) open(url);
    });
    copy_ = new CopyURLButton(url, actions.clock);
    row->addWidget(open_);
    row->addWidget(copy_);
}

} // namespace Quarlo
