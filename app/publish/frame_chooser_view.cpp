#include "publish/frame_chooser_view.h"

#include "common/formatting.h"
#include "common/text.h"
#include "publish/poster_image_view.h"
#include "widgets/busy_indicator.h"
#include "widgets/button_row.h"
#include "widgets/digit_font.h"
#include "widgets/file_choosers.h"
#include "widgets/form_section.h"
#include "widgets/symbols.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Quarlo {

namespace {

QString frameTime(double seconds) { return qText(formatFrameTime(seconds, currentLocaleName())); }

QFont scaledFont(QFont font, double scale) {
    font.setPointSizeF(font.pointSizeF() * scale);
    return font;
}

// The callout and the second caption size of the body font.
constexpr double calloutScale = 0.92;
constexpr double captionScale = 0.85;
constexpr double thumbnailCornerRadius = 5;

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QColor separatorColour(const QPalette& palette) {
    QColor separator = palette.color(QPalette::Text);
    separator.setAlphaF(0.18);
    return separator;
}

// The box of a thumbnail: faint until the thumbnail covers it.
class ThumbnailBox : public QWidget {
public:
    ThumbnailBox() { setFixedSize(SampleThumbnail::boxWidth, SampleThumbnail::boxHeight); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PosterImageView::placeholderColor(palette()));
        painter.drawRoundedRect(QRectF(rect()), thumbnailCornerRadius, thumbnailCornerRadius);
    }
};

// The edge of a thumbnail's box, drawn inside its rounded outline over the image.
class ThumbnailBorder : public QWidget {
public:
    explicit ThumbnailBorder(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    void setSelected(bool selected) {
        selected_ = selected;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double width = selected_ ? 2.5 : 0.5;
        painter.setPen(QPen(selected_ ? palette().color(QPalette::Highlight) : separatorColour(palette()), width));
        painter.setBrush(Qt::NoBrush);
        const double inset = width / 2;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), thumbnailCornerRadius - inset,
                                thumbnailCornerRadius - inset);
    }

private:
    bool selected_ = false;
};

// The large frame, or while there is none a faint 16:9 shape, with the spinner over its middle.
class FramePreview : public QWidget {
public:
    FramePreview() { setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding); }
    void setImage(PosterImageView* image) {
        image_ = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (image_ && image_->isVisible()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        PosterImageView::paintPlaceholder(painter, palette(), rect(), 8);
    }

private:
    PosterImageView* image_ = nullptr;
};

} // namespace

SampleThumbnail::SampleThumbnail(double time, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    box_ = new ThumbnailBox;
    auto* layers = new QGridLayout(box_);
    layers->setContentsMargins(0, 0, 0, 0);
    spinner_ = miniBusyIndicator();
    spinner_->setVisible(true);
    layers->addWidget(spinner_, 0, 0, Qt::AlignCenter);
    border_ = new ThumbnailBorder(box_);
    layers->addWidget(border_, 0, 0);
    column->addWidget(box_);
    caption_ = new QLabel(frameTime(time));
    caption_->setFont(monospacedDigits(scaledFont(caption_->font(), captionScale)));
    caption_->setAlignment(Qt::AlignHCenter);
    // In the button the label would take the button's text colour.
    caption_->setForegroundRole(QPalette::WindowText);
    column->addWidget(caption_);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSelected(false);
}

void SampleThumbnail::setFrame(const PosterImage& frame) {
    if (!image_) {
        image_ = new PosterImageView(frame, 240);
        image_->setCornerRadius(thumbnailCornerRadius);
        static_cast<QGridLayout*>(box_->layout())->addWidget(image_, 0, 0);
        border_->raise();
        spinner_->hide();
        image_->show();
    } else {
        image_->setPoster(frame);
    }
}

void SampleThumbnail::setSelected(bool selected) {
    selected_ = selected;
    static_cast<ThumbnailBorder*>(border_)->setSelected(selected);
    setTextColour(caption_, palette().color(selected ? QPalette::Highlight : QPalette::PlaceholderText));
}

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

    previewArea_ = new FramePreview;
    auto* previewLayers = new QGridLayout(previewArea_);
    previewLayers->setContentsMargins(0, 0, 0, 0);
    loading_ = new BusyPanel(14, 10);
    previewLayers->addWidget(loading_, 0, 0, Qt::AlignCenter);
    column->addWidget(previewArea_, 1);

    auto* timeRow = new QHBoxLayout;
    timeRow->setSpacing(12);
    timeLabel_ = secondaryLabel(QString(), false);
    timeLabel_->setFont(monospacedDigits(scaledFont(timeLabel_->font(), calloutScale)));
    timeLabel_->setMinimumWidth(64);
    timeLabel_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    timeRow->addWidget(timeLabel_);
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setAccessibleName(tr("Time"));
    slider_->setRange(0, static_cast<int>(std::lround(std::max(chooser_->duration(), 0.01) * sliderSteps)));
    timeRow->addWidget(slider_, 1);
    column->addLayout(timeRow);
    connect(slider_, &QSlider::valueChanged, this,
            [this](int value) { chooser_->setTime(static_cast<double>(value) / sliderSteps); });

    strip_ = new QScrollArea;
    // A strip of frames, made to scroll sideways: the frames at its ends show in part.
    strip_->setProperty("scrollsSideways", true);
    strip_->setFixedHeight(78);
    strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setFrameShape(QFrame::NoFrame);
    // Tab goes to the frames themselves.
    strip_->setFocusPolicy(Qt::NoFocus);
    stripScroll_ = new QPropertyAnimation(strip_->horizontalScrollBar(), "value", this);
    stripScroll_->setDuration(250);
    stripScroll_->setEasingCurve(QEasingCurve::InOutQuad);
    auto* thumbnails = new QWidget;
    auto* row = new QHBoxLayout(thumbnails);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(8);
    const auto& times = chooser_->sampleTimes();
    for (std::size_t index = 0; index < times.size(); ++index) {
        auto* button = new QPushButton;
        button->setFlat(true);
        // Return belongs to "Use This Frame", also after a thumbnail took the focus.
        button->setAutoDefault(false);
        button->setToolTip(tr("Show the frame at %1").arg(frameTime(times[index])));
        auto* content = new QVBoxLayout(button);
        content->setContentsMargins(0, 0, 0, 0);
        auto* thumbnail = new SampleThumbnail(times[index]);
        content->addWidget(thumbnail);
        button->setFixedSize(thumbnail->sizeHint());
        connect(button, &QPushButton::clicked, this, [this, index] { chooser_->selectSample(index); });
        row->addWidget(button);
        thumbnails_.push_back(button);
        sampleThumbnails_.push_back(thumbnail);
    }
    row->addStretch();
    strip_->setWidget(thumbnails);
    strip_->setWidgetResizable(true);
    column->addWidget(strip_);

    failureRow_ = symbolLine("exclamationmark.triangle.fill", orange(), QString(), &failure_);
    failure_->setTextFormat(Qt::PlainText);
    failure_->setFont(scaledFont(failure_->font(), calloutScale));
    setSecondary(failure_);
    column->addWidget(failureRow_);

    auto* buttons = new QHBoxLayout;
    if (offersImageFile) {
        useImage_ = new QPushButton(symbolIcon("photo"), tr("Use Image\u2026"));
        useImage_->setToolTip(tr("Use an image file as the poster"));
        useImage_->setAutoDefault(false);
        buttons->addWidget(useImage_);
        readingSpinner_ = smallBusyIndicator();
        buttons->addWidget(readingSpinner_);
        connect(useImage_, &QPushButton::clicked, this, &FrameChooserView::chooseImageFile);
    }
    auto* closing = new ButtonRow(tr("Use This Frame"));
    buttons->addWidget(closing);
    cancel_ = closing->cancel();
    useFrame_ = closing->primary();
    column->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(useFrame_, &QPushButton::clicked, this, &FrameChooserView::chooseFrame);

    for (auto signal : {&FrameChooserModel::timeChanged, &FrameChooserModel::frameChanged,
                        &FrameChooserModel::previewChanged, &FrameChooserModel::isLoadingChanged,
                        &FrameChooserModel::failureChanged, &FrameChooserModel::isReadingImageChanged})
        connect(chooser_, signal, this, &FrameChooserView::refresh);
    connect(chooser_, &FrameChooserModel::thumbnailsChanged, this, &FrameChooserView::refreshThumbnails);
    refresh();
}

FrameChooserView::~FrameChooserView() { chooser_->stop(); }

QWidget* FrameChooserView::loadingSpinner() const { return loading_; }

bool FrameChooserView::isScrollingStrip() const { return stripScroll_->state() == QAbstractAnimation::Running; }

void FrameChooserView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (started_) return;
    started_ = true;
    // The strip starts at its centre; the selection that the first load makes is then centred.
    QScrollBar* bar = strip_->horizontalScrollBar();
    bar->setValue((bar->minimum() + bar->maximum()) / 2);
    lastSelected_.reset();
    chooser_->start();
    chooser_->loadThumbnails();
    refresh();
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
            static_cast<QGridLayout*>(previewArea_->layout())->addWidget(preview_, 0, 0);
            static_cast<FramePreview*>(previewArea_)->setImage(preview_);
            loading_->raise();
        } else {
            preview_->setPoster(*shown);
        }
    }
    if (preview_) preview_->setVisible(shown.has_value());
    previewArea_->update();
    loading_->setVisible(chooser_->isLoading());
    const double shownTime =
        chooser_->isLoading()
            ? chooser_->time()
            : (chooser_->frame() && chooser_->frame()->time ? *chooser_->frame()->time : chooser_->time());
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
}

void FrameChooserView::refreshThumbnails() {
    const std::optional<std::size_t> selected = chooser_->selectedSample();
    for (std::size_t index = 0; index < sampleThumbnails_.size(); ++index) {
        const auto found = chooser_->thumbnails().find(index);
        if (found != chooser_->thumbnails().end()) sampleThumbnails_[index]->setFrame(found->second);
        sampleThumbnails_[index]->setSelected(selected == index);
    }
    // Until the sheet shows, the strip has no width to centre in; showing it centres the selection.
    if (!started_ || selected == lastSelected_) return;
    lastSelected_ = selected;
    if (selected) centreThumbnail(*selected);
}

void FrameChooserView::centreThumbnail(std::size_t index) {
    QScrollBar* bar = strip_->horizontalScrollBar();
    const int centre = thumbnails_[index]->geometry().center().x();
    const int target = std::clamp(centre - strip_->viewport()->width() / 2, bar->minimum(), bar->maximum());
    stripScroll_->stop();
    if (bar->value() == target) return;
    stripScroll_->setStartValue(bar->value());
    stripScroll_->setEndValue(target);
    stripScroll_->start();
}

void FrameChooserView::chooseFrame() {
    if (chooser_->isLoading() || !chooser_->frame()) return;
    const PosterImage chosen = *chooser_->frame();
    if (onChoose_) onChoose_(chosen);
    accept();
}

void FrameChooserView::chooseImageFile() {
    openImageFileChooser(this, tr("Use Image\u2026"),
                         [this](const std::filesystem::path& file) { useImageFile(file); });
}

void FrameChooserView::useImageFile(const std::filesystem::path& file) {
    QPointer<FrameChooserView> self(this);
    chooser_->readImage(file, [self](std::optional<PosterImage> image) {
        if (!self || !image) return;
        if (self->onChoose_) self->onChoose_(*image);
        self->accept();
    });
}

} // namespace Quarlo
