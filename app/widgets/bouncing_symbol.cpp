#include "widgets/bouncing_symbol.h"

#include "widgets/symbols.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace Quarlo {

BouncingSymbol::BouncingSymbol(QWidget* parent) : QLabel(parent), animation_(new QVariantAnimation(this)) {
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QString());
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(durationMilliseconds);
    // Quick to give, slower to come back.
    animation_->setEasingCurve(QEasingCurve::OutQuad);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double progress = value.toDouble();
        // A half sine: the symbol is whole at both ends, and exactly whole once the bounce is over.
        scale_ = progress >= 1 ? 1.0 : 1.0 - depth * std::sin(std::numbers::pi * progress);
        update();
    });
    connect(animation_, &QAbstractAnimation::finished, this, [this] {
        scale_ = 1;
        update();
    });
}

BouncingSymbol::BouncingSymbol(const QString& name, int size, const QColor& color, QWidget* parent)
    : BouncingSymbol(parent) {
    setPixmap(symbolPixmap(name, size, color));
}

void BouncingSymbol::bounce() {
    animation_->stop();
    animation_->start();
}

void BouncingSymbol::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    if (!bounceOnShow_) return;
    bounceOnShow_ = false;
    bounce();
}

void BouncingSymbol::paintEvent(QPaintEvent* event) {
    const QPixmap symbol = pixmap();
    if (scale_ == 1 || symbol.isNull()) return QLabel::paintEvent(event);
    // Drawn smaller about the point where it stands at rest.
    const QSizeF size = symbol.deviceIndependentSize() * scale_;
    const QRect whole = contentsRect();
    const QRectF place(whole.center().x() + 0.5 - size.width() / 2, whole.center().y() + 0.5 - size.height() / 2,
                       size.width(), size.height());
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(place, symbol, QRectF(symbol.rect()));
}

} // namespace Quarlo
