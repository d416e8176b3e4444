#include "publish/publishing_view.h"

#include "common/formatting.h"
#include "common/text.h"
#include "publish/publish_flow.h"
#include "publish/publish_pickers.h"
#include "widgets/keyboard_access.h"
#include "widgets/message_box_size.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLocale>
#include <QMessageBox>
#include <QVBoxLayout>

#include <algorithm>

namespace Quarlo {

namespace {

bool hasMeasuredStage(const PublishingState& state) {
    return state.progress && !state.isStopping &&
           (state.progress->stage == JobProgress::Stage::encoding ||
            state.progress->stage == JobProgress::Stage::uploading);
}

double clampedFraction(const JobProgress& progress) { return std::clamp(progress.stageFraction, 0.0, 1.0); }

} // namespace

QString stageTitle(const PublishingState& state) {
    if (state.isStopping) return tr("Stopping");
    if (!state.progress) return tr("Starting");
    switch (state.progress->stage) {
    case JobProgress::Stage::encoding: return tr("Encoding");
    case JobProgress::Stage::packaging: return tr("Packaging");
    case JobProgress::Stage::reviewingPoster: return tr("Poster");
    case JobProgress::Stage::uploading: return tr("Uploading");
    }
    return {};
}

QString stopMessage(const PublishingState& state) {
    if (state.request.replacement)
        return tr("Quarlo deletes the files that it already uploaded. The current video does not change.");
    return tr("Quarlo deletes the files that it already uploaded.");
}

QString percentageText(const PublishingState& state) {
    if (!hasMeasuredStage(state)) return QStringLiteral(" ");
    return QLocale().toString(clampedFraction(*state.progress) * 100, 'f', 0) + QLocale().percent();
}

QString detailText(const PublishingState& state) {
    if (state.isStopping) return tr("Deleting the uploaded files\u2026");
    if (!state.progress) return tr("Starting\u2026");
    const JobProgress& progress = *state.progress;
    const std::string locale = currentLocaleName();
    switch (progress.stage) {
    case JobProgress::Stage::encoding: {
        if (!progress.encodeSpeed) return tr("Encoding\u2026");
        const QString speed = tr("%1\u00D7 real time").arg(qText(formatFixed(*progress.encodeSpeed, 1, locale)));
        return tr("Encoding at %1").arg(speed);
    }
    case JobProgress::Stage::packaging: return tr("Packaging HLS and DASH\u2026");
    case JobProgress::Stage::reviewingPoster: return tr("Preparing the poster\u2026");
    case JobProgress::Stage::uploading: {
        const QString size = tr("%1 of %2")
                                 .arg(qText(formatByteCount(progress.uploadedBytes, locale)),
                                      qText(formatByteCount(progress.uploadTotalBytes, locale)));
        if (!progress.uploadRate) return size;
        return tr("%1 at %2").arg(size, qText(formatBitRate(*progress.uploadRate, locale)));
    }
    }
    return {};
}

QString timeLeftText(const std::optional<JobProgress>& progress, std::optional<double> seconds) {
    if (!progress || !seconds) return tr("Not known yet");
    return qText(formatTimeLeft(*seconds));
}

void confirmStop(QWidget* page, const QString& message, std::function<void()> stop) {
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Stop publishing?"), tr("Stop publishing?"),
                                QMessageBox::NoButton, page);
    box->setInformativeText(message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QPushButton* stopButton = box->addButton(tr("Stop"), QMessageBox::DestructiveRole);
    QPushButton* keepGoing = box->addButton(tr("Keep Going"), QMessageBox::RejectRole);
    box->setDefaultButton(keepGoing);
    box->setEscapeButton(keepGoing);
    QObject::connect(box, &QMessageBox::buttonClicked, page,
                     [stopButton, stop = std::move(stop)](QAbstractButton* button) {
                         if (button == stopButton) stop();
                     });
    sizeToText(box);
    box->open();
}

PublishingView::PublishingView(PageEnvironment environment, const PublishingState& state, QWidget* parent)
    : QWidget(parent), environment_(environment), state_(state) {
    PublishFlow* site = environment_.flow;
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addStretch();
    page->addSpacing(24);
    auto* holder = new QHBoxLayout;
    holder->setContentsMargins(32, 0, 32, 0);
    auto* jobColumn = new QWidget;
    jobColumn->setMaximumWidth(420);
    auto* column = new QVBoxLayout(jobColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // The title typed on the form, and under it the folder the video goes to.
    title_ = new ElidedLabel;
    QFont headline = title_->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() + 2);
    title_->setFont(headline);
    title_->setAlignment(Qt::AlignHCenter);
    column->addWidget(title_);
    folder_ = new ElidedLabel;
    folder_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    folder_->setAlignment(Qt::AlignHCenter);
    setSecondary(folder_);
    column->addWidget(folder_);
    stage_ = new QLabel;
    QFont caption = stage_->font();
    caption.setPointSizeF(caption.pointSizeF() - 1);
    caption.setBold(true);
    caption.setCapitalization(QFont::AllUppercase);
    caption.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    stage_->setFont(caption);
    setSecondary(stage_);
    column->addWidget(stage_, 0, Qt::AlignHCenter);
    percentage_ = new QLabel;
    setFontSize(percentage_, 40, true);
    column->addWidget(percentage_, 0, Qt::AlignHCenter);
    bar_ = new QProgressBar;
    bar_->setTextVisible(false);
    bar_->setMaximumHeight(8);
    column->addSpacing(4);
    column->addWidget(bar_);
    column->addSpacing(4);
    detail_ = secondaryLabel(QString(), false);
    detail_->setAlignment(Qt::AlignHCenter);
    column->addWidget(detail_);
    times_ = new QWidget;
    auto* grid = new QGridLayout(times_);
    grid->setContentsMargins(0, 8, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    grid->addWidget(secondaryLabel(tr("This stage"), false), 0, 0);
    grid->addWidget(secondaryLabel(tr("Total"), false), 1, 0);
    stageETA_ = new QLabel;
    totalETA_ = new QLabel;
    grid->addWidget(stageETA_, 0, 1);
    grid->addWidget(totalETA_, 1, 1);
    grid->setColumnStretch(2, 1);
    column->addWidget(times_);
    holder->addWidget(jobColumn);
    page->addLayout(holder);
    page->addSpacing(24);
    page->addStretch();

    QBoxLayout* buttons = nullptr;
    page->addWidget(bottomBar(&buttons));
    uploadLimit_ = flowUploadLimitPicker(tr("Upload speed"), site);
    buttons->addWidget(uploadLimit_);
    buttons->addStretch();
    cancel_ = new QPushButton(tr("Cancel"));
    makeEscapeButton(cancel_);
    buttons->addWidget(cancel_);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        confirmStop(this, stopMessage(state_), [site = QPointer<PublishFlow>(environment_.flow)] {
            if (site) site->stopPublishing();
        });
    });
    setState(state);
}

void PublishingView::setState(const PublishingState& state) {
    state_ = state;
    const QString folder = qText(state.folder ? state.folder->name : state.request.name);
    const QString title = qText(state.request.details.title());
    title_->setFullText(title.isEmpty() ? folder : title);
    folder_->setFullText(folder);
    folder_->setVisible(!title.isEmpty());
    stage_->setText(stageTitle(state));
    percentage_->setText(percentageText(state));
    if (hasMeasuredStage(state)) {
        bar_->setRange(0, 1000);
        bar_->setValue(static_cast<int>(clampedFraction(*state.progress) * 1000));
    } else {
        bar_->setRange(0, 0);
    }
    detail_->setText(detailText(state));
    times_->setVisible(!state.isStopping);
    stageETA_->setText(timeLeftText(state.progress, state.progress ? state.progress->stageETA : std::nullopt));
    totalETA_->setText(timeLeftText(state.progress, state.progress ? state.progress->totalETA : std::nullopt));
    uploadLimit_->setEnabled(!state.isStopping);
    cancel_->setEnabled(!state.isStopping);
}

} // namespace Quarlo
