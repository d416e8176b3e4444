#include "publish/frame_chooser_view.h"
#include "widgets/button_row.h"
#include "common/text.h"

#include "widgets/elided_label.h"
#include "widgets/form_section.h"
#include "widgets/symbols.h"
#include "publish/poster_image_view.h"
#include "common/formatting.h"

#include <QCoreApplication>
#include "widgets/file_choosers.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

namespace Quarlo {

namespace {

QString frameTime(double seconds) { return qText(formatFrameTime(seconds, currentLocaleName())); }

} // namespace

FrameChooserView::FrameChooserView(FrameChooserModel* chooser, bool offersImageFile,
                                   std::function<void(PosterImage)> onChoose, QWidget* parent)
    : QDialog(parent), chooser_(chooser), offersImageFile_(offersImageFile), onChoose_(std::move(onChoose)) {
    chooser_->setParent(this);
    setMinimumSize(640, 540);
    resize(720, 600);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    title_ = new QLabel(offersImageFile ? tr("Choose a Poster") : tr("Choose a Frame"));
    setFontSize(title_, title_->font().pointSizeF() + 1, true);
    column->addWidget(title_, 0, Qt::AlignHCenter);
    setWindowTitle(title_->text());

    previewArea_ = new QWidget;
    previewArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* previewLayout = new QVBoxLayout(previewArea_);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(previewArea_, 1);

    auto* timeRow = new QHBoxLayout;
    timeLabel_ = secondaryLabel(QString(), false);
    timeLabel_->setMinimumWidth(64);
    timeRow->addWidget(timeLabel_);
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setAccessibleName(tr("Time"));
    slider_->setRange(0, static_cast<int>(std::lround(std::max(chooser_->duration(), 0.01) * sliderSteps)));
    timeRow->addWidget(slider_, 1);
    column->addLayout(timeRow);
    connect(slider_, &QSlider::valueChanged, this,
            [this](int value) { chooser_->setTime(static_cast<double>(value) / sliderSteps); });

    strip_ = new QScrollArea;
    strip_->setFixedHeight(78);
    strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setFrameShape(QFrame::NoFrame);
    auto* thumbnails = new QWidget;
    auto* row = new QHBoxLayout(thumbnails);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(8);
    const auto& times = chooser_->sampleTimes();
    for (std::size_t index = 0; index < times.size(); ++index) {
        auto* button = new QPushButton;
        button->setFlat(true);
        button->setFixedSize(100, 72);
        button->setToolTip(tr("Show the frame at %1").arg(frameTime(times[index])));
        auto* content = new QVBoxLayout(button);
        content->setContentsMargins(2, 2, 2, 2);
        content->setSpacing(3);
        auto* image = new PosterImageView(PosterImage{}, 240);
        image->setFixedSize(96, 54);
        image->setCornerRadius(5);
        image->setAttribute(Qt::WA_TransparentForMouseEvents);
        content->addWidget(image);
        auto* caption = new QLabel(frameTime(times[index]));
        setFontSize(caption, caption->font().pointSizeF() - 2);
        caption->setAlignment(Qt::AlignHCenter);
        caption->setAttribute(Qt::WA_TransparentForMouseEvents);
        content->addWidget(caption);
        connect(button, &QPushButton::clicked, this, [this, index] { chooser_->selectSample(index); });
        row->addWidget(button);
        thumbnails_.push_back(button);
        thumbnailImages_.push_back(image);
    }
    row->addStretch();
    strip_->setWidget(thumbnails);
    strip_->setWidgetResizable(true);
    column->addWidget(strip_);

    failureRow_ = symbolLine("exclamationmark.triangle.fill", orange(), QString(), &failure_);
    column->addWidget(failureRow_);

    auto* buttons = new QHBoxLayout;
    if (offersImageFile) {
        useImage_ = new QPushButton(symbolIcon("photo"), tr("Use Image\u2026"));
        useImage_->setToolTip(tr("Use an image file as the poster"));
        buttons->addWidget(useImage_);
        auto* spinner = new QProgressBar;
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(24, 10);
        readingSpinner_ = spinner;
        buttons->addWidget(readingSpinner_);
        connect(useImage_, &QPushButton::clicked, this, &FrameChooserView::chooseImageFile);
    }
    auto* closing = new ButtonRow(tr("Use This Frame"));
    buttons->addWidget(closing);
    cancel_ = closing->cancel();
    useFrame_ = closing->primary();
    useFrame_->setAutoDefault(true);
    column->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(useFrame_, &QPushButton::clicked, this, &FrameChooserView::chooseFrame);

    for (auto signal : {&FrameChooserModel::timeChanged, &FrameChooserModel::frameChanged,
                        &FrameChooserModel::previewChanged, &FrameChooserModel::isLoadingChanged,
                        &FrameChooserModel::failureChanged, &FrameChooserModel::isReadingImageChanged})
        connect(chooser_, signal, this, &FrameChooserView::refresh);
    connect(chooser_, &FrameChooserModel::thumbnailsChanged, this, &FrameChooserView::refreshThumbnails);
    refresh();
    refreshThumbnails();
}

FrameChooserView::~FrameChooserView() { chooser_->stop(); }

void FrameChooserView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (started_) return;
    started_ = true;
    chooser_->start();
    chooser_->loadThumbnails();
    // The strip starts at its centre.
    QScrollBar* bar = strip_->horizontalScrollBar();
    bar->setValue((bar->minimum() + bar->maximum()) / 2);
}

void FrameChooserView::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    chooser_->stop();
    chooser_->stopThumbnails();
}

void FrameChooserView::refresh() {
    const std::optional<PosterImage>& shown = chooser_->preview() ? chooser_->preview() : chooser_->frame();
    if (shown) {
        if (!preview_) {
            preview_ = new PosterImageView(*shown, std::nullopt);
            preview_->setCornerRadius(8);
            previewArea_->layout()->addWidget(preview_);
        } else {
            preview_->setPoster(*shown);
        }
    }
    if (preview_) preview_->setVisible(shown.has_value());
    const double shownTime =
        chooser_->isLoading() ? chooser_->time() : (chooser_->frame() && chooser_->frame()->time ? *chooser_->frame()->time : chooser_->time());
    timeLabel_->setText(frameTime(shownTime));
    {
        const QSignalBlocker blocker(slider_);
        slider_->setValue(static_cast<int>(std::lround(chooser_->time() * sliderSteps)));
    }
    failure_->setText(chooser_->failure() ? qText(*chooser_->failure()) : QString());
    failureRow_->setVisible(chooser_->failure().has_value());
    if (readingSpinner_) readingSpinner_->setVisible(chooser_->isReadingImage());
    useFrame_->setEnabled(!chooser_->isLoading() && chooser_->frame() && !chooser_->isReadingImage());
    refreshThumbnails();
    update();
}

void FrameChooserView::refreshThumbnails() {
    const std::optional<std::size_t> selected = chooser_->selectedSample();
    for (std::size_t index = 0; index < thumbnails_.size(); ++index) {
        const auto found = chooser_->thumbnails().find(index);
        if (found != chooser_->thumbnails().end()) thumbnailImages_[index]->setPoster(found->second);
        const bool isSelected = selected == index;
        thumbnails_[index]->setProperty("selected", isSelected);
        thumbnails_[index]->setStyleSheet(isSelected ? QStringLiteral("QPushButton { border: 2px solid palette(highlight); border-radius: 5px; }")
                                                     : QString());
    }
    if (selected && selected != lastSelected_) strip_->ensureWidgetVisible(thumbnails_[*selected], 200, 0);
    lastSelected_ = selected;
}

void FrameChooserView::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    const bool hasImage = preview_ && preview_->isVisible();
    if (hasImage && !chooser_->isLoading()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = previewArea_->geometry();
    if (!hasImage) PosterImageView::paintPlaceholder(painter, palette(), area, 8);
}

void FrameChooserView::chooseFrame() {
    if (chooser_->isLoading() || !chooser_->frame()) return;
    const PosterImage chosen = *chooser_->frame();
    if (onChoose_) onChoose_(chosen);
    accept();
}

void FrameChooserView::chooseImageFile() {
    // Window-modal, so that the event loop runs on while the user looks for the file.
    QFileDialog* panel = makeFileChooser(this, tr("Use Image\u2026"), ChosenFileKind::image);
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString& file) {
        chooser_->readImage(file.toStdString(), [this](std::optional<PosterImage> image) {
            if (!image) return;
            if (onChoose_) onChoose_(*image);
            accept();
        });
    });
    panel->open();
}

} // namespace Quarlo
