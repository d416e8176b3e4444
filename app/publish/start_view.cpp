#include "publish/start_view.h"

#include "common/text.h"
#include "publish/publish_flow.h"
#include "widgets/bouncing_symbol.h"
#include "widgets/centred_text.h"
#include "widgets/unavailable_view.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

namespace Quarlo {

namespace {

QColor tint(const QWidget* widget) { return widget->palette().color(QPalette::Highlight); }

} // namespace

BatchRunningNotice::BatchRunningNotice(Kind kind, PageEnvironment environment, QWidget* parent) : QWidget(parent) {
    const bool bulk = kind == Kind::bulkUpload;
    QVBoxLayout* actions =
        unavailablePage(this, bulk ? "tablecells" : "arrow.down.circle",
                        bulk ? tr("A Bulk Upload Is Running") : tr("A Vimeo Sync Is Running"),
                        bulk ? tr("Quarlo publishes one job at a time on each site. Publish a single video when the "
                                  "bulk upload ends.")
                             : tr("Quarlo publishes one job at a time on each site. Publish a single video when the "
                                  "sync ends."));
    show_ = new QPushButton(bulk ? tr("Show the Bulk Upload") : tr("Show the Vimeo Sync"));
    actions->addWidget(show_, 0, Qt::AlignHCenter);
    connect(show_, &QPushButton::clicked, this, [environment, bulk] {
        if (environment.openWindow) environment.openWindow(bulk ? WindowID::bulkUpload : WindowID::vimeoSync);
    });
}

StartView::StartView(PageEnvironment environment, QWidget* parent) : QWidget(parent), environment_(environment) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    panel_ = new QWidget;
    outer->addWidget(panel_);
    auto* padding = new QVBoxLayout(panel_);
    padding->setContentsMargins(32, 32, 32, 32);
    padding->addStretch();
    auto* column = new QVBoxLayout;
    column->setSpacing(14);
    symbol_ = new BouncingSymbol;
    column->addWidget(symbol_, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    auto* title = new QLabel(tr("Drop a Video to Publish"));
    setFontSize(title, 17, true);
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* explanation =
        centredText(tr("Quarlo encodes the video, packages it as HLS and DASH, and uploads it to your bucket."));
    setSecondary(explanation);
    column->addWidget(explanation, 0, Qt::AlignHCenter);
    auto* subtitles = centredText(tr("To add subtitles, drop a .vtt or .srt file with the video."));
    setSecondary(subtitles);
    column->addWidget(subtitles, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    choose_ = new QPushButton(tr("Choose Video\u2026"));
    choose_->setMinimumHeight(32);
    column->addWidget(choose_, 0, Qt::AlignHCenter);
    padding->addLayout(column);
    padding->addStretch();
    connect(choose_, &QPushButton::clicked, this, [this] {
        PublishFlow* site = environment_.flow;
        if (site && site->canOpenVideo() && !site->isChoosingVideo()) site->setChoosingVideo(true);
    });
    showHighlight();
    connect(environment_.flow, &PublishFlow::batchRunningChanged, this, &StartView::refresh);
    refresh();
}

void StartView::refresh() {
    PublishFlow* site = environment_.flow;
    std::optional<BatchRunningNotice::Kind> kind;
    if (site->isBulkUploadRunning())
        kind = BatchRunningNotice::Kind::bulkUpload;
    else if (site->isVimeoSyncRunning())
        kind = BatchRunningNotice::Kind::vimeoSync;
    if (notice_) {
        notice_->deleteLater();
        notice_ = nullptr;
    }
    panel_->setVisible(!kind);
    if (kind) {
        notice_ = new BatchRunningNotice(*kind, environment_);
        layout()->addWidget(notice_);
    }
    update();
}

void StartView::setDropTargeted(bool targeted) {
    if (targeted == isDropTargeted_) return;
    isDropTargeted_ = targeted;
    showHighlight();
    symbol_->bounce();
}

void StartView::showHighlight() {
    const QColor colour = isDropTargeted_ ? tint(this) : palette().color(QPalette::PlaceholderText);
    symbol_->setPixmap(symbolPixmap("film.stack", 52, colour));
    update();
}

void StartView::paintEvent(QPaintEvent*) {
    if (!panel_->isVisible()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(panel_->geometry()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(box, 18, 18);
    const QColor colour = tint(this);
    if (isDropTargeted_) {
        QColor fill = colour;
        fill.setAlphaF(0.08);
        painter.fillPath(path, fill);
    }
    QColor stroke = isDropTargeted_ ? colour : palette().color(QPalette::Mid);
    QPen pen(stroke, 2);
    pen.setDashPattern({4, 3}); // 8 points drawn, 6 left out, in units of the line width
    painter.setPen(pen);
    painter.drawPath(path);
}

InspectingView::InspectingView(const std::filesystem::path& source, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 32, 32, 32);
    outer->addStretch();
    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    auto* progress = new QProgressBar;
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(180);
    column->addWidget(progress, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    auto* title = new QLabel(tr("Reading the Video\u2026"));
    setFontSize(title, 15, true);
    column->addWidget(title, 0, Qt::AlignHCenter);
    fileName_ = new ElidedLabel(qText(source.filename().string()));
    fileName_->setAlignment(Qt::AlignHCenter);
    setSecondary(fileName_);
    column->addWidget(fileName_);
    outer->addLayout(column);
    outer->addStretch();
}

bool canSetUpAgain(PublishFlow* workspace) {
    return workspace && !workspace->screen().isBusy() && !workspace->isBatchRunning();
}

MissingTokenView::MissingTokenView(PageEnvironment environment, QWidget* parent)
    : QWidget(parent), environment_(environment) {
    QVBoxLayout* actions = unavailablePage(
        this, "key", tr("Set Up This Site Again"),
        tr("Quarlo cannot find the R2 API Token of this site in the keyring. Set up the site again. To remove the "
           "site from this computer, open its Site Settings, then click Cloudflare in the sidebar."));
    setUp_ = new QPushButton(tr("Set Up Again\u2026"));
    actions->addWidget(setUp_, 0, Qt::AlignHCenter);
    connect(setUp_, &QPushButton::clicked, this, [this] {
        if (!environment_.flow) return;
        environment_.flow->setUpAgain();
        if (environment_.openWindow) environment_.openWindow(WindowID::setup);
    });
    connect(environment_.flow, &PublishFlow::screenChanged, this, &MissingTokenView::refresh);
    connect(environment_.flow, &PublishFlow::batchRunningChanged, this, &MissingTokenView::refresh);
    refresh();
}

void MissingTokenView::refresh() { setUp_->setEnabled(canSetUpAgain(environment_.flow)); }

} // namespace Quarlo
