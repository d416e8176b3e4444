#include "widgets/banded_style.h"

#include <QApplication>
#include <QProgressBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTimer>
#include <QWidget>

#include <cstring>

namespace Quarlo {

namespace {

// Runs `paint` in bands of `BandedStyle::bandHeight` lines of `rect`.
template <class F>
void inBands(QPainter* painter, const QRect& rect, F paint) {
    paintInBands(painter, QRectF(rect), BandedStyle::bandHeight, paint);
}

// `over` at `amount` of its strength on `under`, as one opaque colour.
QColor mixed(const QColor& under, const QColor& over, double amount) {
    const auto part = [&](double a, double b) { return static_cast<int>(std::lround(a + (b - a) * amount)); };
    return QColor(part(under.red(), over.red()), part(under.green(), over.green()), part(under.blue(), over.blue()));
}

// A colour of the palette made opaque on the window's colour.
QColor opaque(const QPalette& palette, QPalette::ColorRole role) {
    const QColor colour = palette.color(role);
    if (colour.alpha() == 255) return colour;
    return mixed(palette.color(QPalette::Window), colour, colour.alphaF());
}

QColor outlineOf(const QPalette& palette) { return opaque(palette, QPalette::Window).darker(140); }

bool isBusy(const QStyleOptionProgressBar& option) { return option.minimum == 0 && option.maximum == 0; }

// The stripes of a busy bar are this far apart, in points.
constexpr int stripeSpacing = 22;

// `a` with `percent` of each of its channels and the rest of `b`'s, as Fusion mixes them.
QColor merged(const QColor& a, const QColor& b, int percent) {
    QColor colour = a;
    const auto part = [&](int x, int y) { return x * percent / 100 + y * (100 - percent) / 100; };
    colour.setRgb(part(a.red(), b.red()), part(a.green(), b.green()), part(a.blue(), b.blue()), a.alpha());
    return colour;
}

// Fusion's colour of buttons and header sections: the palette's, lightened the more the darker
// it is, at three quarters of its saturation.
QColor fusionButton(const QPalette& palette) {
    QColor colour = palette.button().color();
    colour = colour.lighter(100 + std::max(1, (180 - qGray(colour.rgb())) / 6));
    colour.setHsv(colour.hue(), static_cast<int>(colour.saturation() * 0.75), colour.value());
    return colour;
}

// Fusion's outline of frames.
QColor fusionOutline(const QPalette& palette) {
    if (palette.window().style() == Qt::TexturePattern) return QColor(0, 0, 0, 160);
    return palette.window().color().darker(140);
}

// The faint light line along the inner edge of Fusion's sections.
const QColor innerLight(255, 255, 255, 30);

} // namespace

BandedStyle::BandedStyle(QStyle* base, bool bandsAll)
    : QProxyStyle(base), bandsAll_(bandsAll),
      overFusion_(std::strcmp(baseStyle()->metaObject()->className(), "QFusionStyle") == 0) {
    busyClock_.start();
    busyTimer_ = new QTimer(this);
    busyTimer_->setInterval(40);
    connect(busyTimer_, &QTimer::timeout, this, [this] { advanceBusyBars(); });
}

void BandedStyle::apply(QWidget* widget) {
    auto* style = new BandedStyle(QStyleFactory::create(QApplication::style()->name()), true);
    style->setParent(widget);
    widget->setStyle(style);
}

QStyle* BandedStyle::around(QStyle* base) { return new BandedStyle(base, false); }

void BandedStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                     const QWidget* widget) const {
    if (!bandsAll_ && control != CC_ScrollBar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    inBands(painter, option->rect, [&] { QProxyStyle::drawComplexControl(control, option, painter, widget); });
}

void BandedStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
    if (element == CE_ProgressBarGroove) {
        paintProgressGroove(*option, painter);
        return;
    }
    if (element == CE_ProgressBarContents) {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option)) {
            paintProgressContents(*bar, painter, widget);
            return;
        }
    }
    if (element == CE_HeaderSection && overFusion_) {
        if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option)) {
            paintHeaderSection(*header, painter);
            return;
        }
    }
    if (!bandsAll_) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    inBands(painter, option->rect, [&] { QProxyStyle::drawControl(element, option, painter, widget); });
}

void BandedStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    if (!bandsAll_) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    inBands(painter, option->rect, [&] { QProxyStyle::drawPrimitive(element, option, painter, widget); });
}

int BandedStyle::busyStep() const {
    // 25 points a second.
    return static_cast<int>((busyClock_.elapsed() / 40) % stripeSpacing);
}

void BandedStyle::paintProgressGroove(const QStyleOption& option, QPainter* painter) const {
    const QPalette& palette = option.palette;
    const QColor base = opaque(palette, QPalette::Base);
    const QRectF rect = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(outlineOf(palette));
    painter->setBrush(base);
    painter->drawRoundedRect(rect, 2, 2);
    // The faint shadow under the top edge.
    painter->setPen(mixed(base, Qt::black, 18.0 / 255.0));
    painter->drawLine(QPointF(rect.left() + 2, rect.top() + 1), QPointF(rect.right() - 2, rect.top() + 1));
    painter->restore();
}

void BandedStyle::paintHeaderSection(const QStyleOptionHeader& option, QPainter* painter) const {
    // Fusion's look, painted straight on the painter: each line is a rectangle of a pixel's
    // width, filled in place (a translucent colour in a span per line, banded where tall).
    const QPalette& palette = option.palette;
    const auto* withTarget = qstyleoption_cast<const QStyleOptionHeaderV2*>(&option);
    QColor top = fusionButton(palette).lighter(104);
    QColor bottom = fusionButton(palette).darker(102);
    if (withTarget && withTarget->isSectionDragTarget) {
        top = top.darker(130);
        bottom = top;
    }
    const QRect rect = option.rect;
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft()); // vertical: made in place
    if (const QGradient* window = palette.window().gradient()) {
        gradient.setStops(window->stops());
    } else {
        gradient.setColorAt(0, top);
        gradient.setColorAt(0.5, merged(top, bottom, 60));
        gradient.setColorAt(0.501, merged(top, bottom, 40));
        gradient.setColorAt(0.92, bottom);
        gradient.setColorAt(1, bottom.darker(104));
    }
    const QColor outline = fusionOutline(palette);
    const bool horizontal = option.orientation == Qt::Horizontal;
    const bool divided = horizontal && option.position != QStyleOptionHeader::End &&
                         option.position != QStyleOptionHeader::OnlyOneSection;
    const auto column = [&](int x, int height) { return QRect(x, rect.top(), 1, height); };
    painter->save();
    inBands(painter, rect, [&] {
        painter->fillRect(rect, gradient);
        painter->fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), innerLight);
        painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), outline);
        if (divided) {
            // A shadow at the right edge, and a light line inside it.
            painter->fillRect(column(rect.right(), rect.height() - 1), QColor(0, 0, 0, 40));
            painter->fillRect(column(rect.right() - 1, rect.height() - 1), innerLight);
        } else if (!horizontal) {
            painter->fillRect(column(rect.right(), rect.height()), outline);
        }
    });
    painter->restore();
}

void BandedStyle::paintProgressContents(const QStyleOptionProgressBar& option, QPainter* painter,
                                        const QWidget* widget) const {
    const bool busy = isBusy(option);
    QRect rect = option.rect;
    painter->save();
    if (!(option.state & State_Horizontal)) {
        // A standing bar is painted as a lying one, turned.
        rect = QRect(rect.left(), rect.top(), rect.height(), rect.width());
        QTransform turn = QTransform::fromTranslate(rect.height() + option.rect.left() - 1, option.rect.top());
        turn.rotate(90.0);
        turn.translate(-option.rect.left(), -option.rect.top());
        painter->setTransform(turn, true);
    }
    QRectF filled;
    if (busy) {
        filled = QRectF(rect);
    } else {
        const double span = std::max<double>(1, double(option.maximum) - option.minimum);
        const double fraction = std::clamp((double(option.progress) - option.minimum) / span, 0.0, 1.0);
        const double width = std::round(rect.width() * fraction);
        const bool fromRight = option.invertedAppearance != (option.direction == Qt::RightToLeft);
        filled = QRectF(fromRight ? rect.right() + 1 - width : rect.left(), rect.top(), width, rect.height());
    }
    if (filled.width() < 1) {
        painter->restore();
        return;
    }
    const QPalette& palette = option.palette;
    const QColor highlight = opaque(palette, QPalette::Highlight);
    QColor outline = outlineOf(palette);
    if (qGray(outline.rgb()) > qGray(highlight.darker(140).rgb())) outline = highlight.darker(140);
    painter->setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(filled.topLeft(), filled.bottomLeft()); // vertical: made in place
    gradient.setColorAt(0, highlight.lighter(120));
    gradient.setColorAt(1, highlight);
    painter->setPen(outline);
    painter->setBrush(gradient);
    const QRectF frame = filled.adjusted(0.5, 0.5, -0.5, -0.5);
    painter->drawRoundedRect(frame, 2, 2);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(mixed(highlight.lighter(110), Qt::white, 50.0 / 255.0));
    painter->drawRoundedRect(frame.adjusted(1, 1, -1, -1), 1, 1);
    if (busy) {
        painter->setClipRect(filled.adjusted(1, 1, -1, -1), Qt::IntersectClip);
        painter->setPen(QPen(mixed(highlight.lighter(110), highlight.lighter(120), 120.0 / 255.0), 9.0));
        const int step = busyStep();
        const qreal height = filled.height();
        for (qreal x = filled.left() - height - stripeSpacing; x < filled.right() + stripeSpacing; x += stripeSpacing)
            painter->drawLine(QPointF(x + step, filled.bottom() + 1), QPointF(x + step + height, filled.top() - 2));
        if (widget) animate(widget);
    }
    painter->restore();
}

void BandedStyle::animate(const QWidget* widget) const {
    auto* bar = const_cast<QWidget*>(widget);
    if (std::find(busyBars_.begin(), busyBars_.end(), bar) == busyBars_.end()) busyBars_.emplace_back(bar);
    if (!busyTimer_->isActive()) busyTimer_->start();
}

void BandedStyle::advanceBusyBars() const {
    // A bar that is gone, hidden or no longer busy is let go; the timer stops with the last.
    std::erase_if(busyBars_, [](const QPointer<QWidget>& bar) {
        const auto* progress = qobject_cast<const QProgressBar*>(bar.data());
        return !progress || !progress->isVisible() || progress->minimum() != 0 || progress->maximum() != 0;
    });
    for (const auto& bar : busyBars_) bar->update();
    if (busyBars_.empty()) busyTimer_->stop();
}

} // namespace Quarlo
