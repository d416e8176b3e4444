#include "publish/poster_image_view.h"

#include "common/decoded_image.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace Quarlo {

PosterImageView::PosterImageView(PosterImage poster, std::optional<int> maxPixelSize, QWidget* parent)
    : QWidget(parent), poster_(std::move(poster)), maxPixelSize_(maxPixelSize) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void PosterImageView::setPoster(PosterImage poster) {
    const bool renamed = poster.name != poster_.name;
    poster_ = std::move(poster);
    updateGeometry();
    if (renamed && isVisible()) decode();
    update();
}

double PosterImageView::aspectRatio(const PosterImage& poster) {
    const double width = static_cast<double>(std::max<std::int64_t>(poster.width, 1));
    const double height = static_cast<double>(std::max<std::int64_t>(poster.height, 1));
    return width / height;
}

QRect PosterImageView::fittedRect(const PosterImage& poster, const QRect& bounds) {
    const double ratio = aspectRatio(poster);
    double width = bounds.width();
    double height = width / ratio;
    if (height > bounds.height()) {
        height = bounds.height();
        width = height * ratio;
    }
    const QSize size(std::max(1, static_cast<int>(width)), std::max(1, static_cast<int>(height)));
    return QRect(
        QPoint(bounds.x() + (bounds.width() - size.width()) / 2, bounds.y() + (bounds.height() - size.height()) / 2),
        size);
}

QColor PosterImageView::placeholderColor(const QPalette& palette) {
    QColor fill = palette.color(QPalette::Mid);
    fill.setAlphaF(0.35);
    return fill;
}

void PosterImageView::paintPlaceholder(QPainter& painter, const QPalette& palette, const QRect& bounds, double radius) {
    PosterImage shape;
    shape.width = 16;
    shape.height = 9;
    painter.setBrush(placeholderColor(palette));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(fittedRect(shape, bounds), radius, radius);
}

int PosterImageView::heightForWidth(int width) const { return static_cast<int>(width / aspectRatio(poster_)); }

QSize PosterImageView::sizeHint() const { return QSize(320, heightForWidth(320)); }

void PosterImageView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (decodedName_ != poster_.name) decode();
}

void PosterImageView::decode() {
    decodedName_ = poster_.name;
    const int limit = maxPixelSize_.value_or(0);
    decoding_.start<std::optional<QImage>>(decodedImage(poster_.jpeg, limit, !maxPixelSize_),
                                           [this](Outcome<std::optional<QImage>> outcome) {
                                               // Undecodable bytes keep what is shown.
                                               if (!outcome.succeeded() || !*outcome.value) return;
                                               image_ = std::move(**outcome.value);
                                               update();
                                               Q_EMIT imageChanged();
                                           });
}

void PosterImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect frame = fittedRect(poster_, rect());
    QPainterPath clip;
    clip.addRoundedRect(frame, cornerRadius_, cornerRadius_);
    painter.setClipPath(clip);
    if (image_) {
        painter.drawImage(frame, *image_);
    } else {
        painter.fillRect(frame, placeholderColor(palette()));
    }
}

} // namespace Quarlo
