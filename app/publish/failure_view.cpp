#include "publish/failure_view.h"

#include "common/text.h"
#include "publish/publish_flow.h"
#include "widgets/keyboard_access.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>

namespace Quarlo {

namespace {} // namespace

QString FailureView::retryHelp(PublishFlow* workspace, const Failure& failure) {
    if (workspace->isBulkUploadRunning()) return tr("Try again when the bulk upload ends");
    if (workspace->isVimeoSyncRunning()) return tr("Try again when the Vimeo sync ends");
    if (failure.retry && failure.retry->built) return tr("Upload the encoded video again");
    return {};
}

QString FailureView::logText(const std::vector<std::string>& entries) {
    QStringList lines;
    for (const auto& entry : entries) lines << qText(entry);
    return lines.join(QLatin1Char('\n'));
}

FailureView::FailureView(PageEnvironment environment, const Failure& failure, QWidget* parent)
    : QWidget(parent), environment_(environment), failure_(failure) {
    PublishFlow* site = environment_.flow;
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* content = new QVBoxLayout;
    content->setContentsMargins(32, 32, 32, 32);
    content->setSpacing(10);
    content->addStretch();
    auto* heading = new QHBoxLayout;
    heading->addStretch();
    heading->addWidget(symbolLabel("exclamationmark.triangle.fill", 22, orange()));
    title_ = new QLabel(qText(failure.title));
    setFontSize(title_, 17, true);
    heading->addWidget(title_);
    heading->addStretch();
    content->addLayout(heading);
    message_ = secondaryLabel(qText(failure.message));
    message_->setAlignment(Qt::AlignHCenter);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    content->addWidget(message_);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 8, 0, 0);
    buttons->addStretch();
    startOver_ = new QPushButton(tr("Start Over"));
    buttons->addWidget(startOver_);
    connect(startOver_, &QPushButton::clicked, this, [site] { site->publishAnother(); });
    if (failure.retry) {
        makeEscapeButton(startOver_);
        startOver_->setAutoDefault(false);
        tryAgain_ = new QPushButton(tr("Try Again"));
        tryAgain_->setDefault(true);
        buttons->addWidget(tryAgain_);
        connect(tryAgain_, &QPushButton::clicked, this, [site] { site->retryPublishing(); });
    } else {
        startOver_->setDefault(true);
    }
    buttons->addStretch();
    content->addLayout(buttons);
    content->addStretch();
    page->addLayout(content, 1);

    if (!failure.uploadLog.empty()) {
        page->addWidget(divider());
        logPanel_ = new QWidget;
        auto* panel = new QVBoxLayout(logPanel_);
        panel->setContentsMargins(16, 16, 16, 16);
        panel->setSpacing(8);
        auto* row = new QHBoxLayout;
        auto* logTitle = new QLabel(tr("Upload Log"));
        QFont bold = logTitle->font();
        bold.setBold(true);
        logTitle->setFont(bold);
        row->addWidget(logTitle);
        row->addStretch();
        copyLog_ = new QPushButton(tr("Copy"));
        copyLog_->setToolTip(tr("Copy the upload log"));
        copyLog_->setAutoDefault(false);
        row->addWidget(copyLog_);
        panel->addLayout(row);
        log_ = new QPlainTextEdit(logText(failure.uploadLog));
        log_->setReadOnly(true);
        // The keyboard selects in the log as the mouse does.
        log_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        log_->setFixedHeight(180);
        log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(mono.pointSizeF() - 1);
        log_->setFont(mono);
        panel->addWidget(log_);
        page->addWidget(logPanel_);
        log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
        connect(copyLog_, &QPushButton::clicked, this, [this] {
            QApplication::clipboard()->clear();
            QApplication::clipboard()->setText(logText(failure_.uploadLog));
        });
    }
    connect(site, &PublishFlow::batchRunningChanged, this, &FailureView::refresh);
    refresh();
}

void FailureView::refresh() {
    if (!tryAgain_) return;
    tryAgain_->setEnabled(!environment_.flow->isBatchRunning());
    tryAgain_->setToolTip(retryHelp(environment_.flow, failure_));
}

} // namespace Quarlo
