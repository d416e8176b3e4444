// Paints that Qt's raster engine makes in place, on the thread that paints.
//
// The raster engine hands a fill to its GUI thread pool in parts, and waits for them, whenever
// one call of a blend gets 96 spans or more (a span is a run of pixels of one line) and the
// fill is not a plain opaque colour: a translucent colour, a horizontal gradient, a picture, a
// translucent line of 96 pixels or more, an antialiased shape of a translucent colour. On the
// main thread such a paint waits for other threads, and for a processor for each of them when
// the machine is busy. A plain opaque colour (antialiased edges included) and a vertical
// gradient are always made in place, and so is any fill clipped to a band of few enough lines.
#pragma once

#include <QElapsedTimer>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <vector>

class QStyleOptionHeader;
class QStyleOptionProgressBar;
class QTimer;
class QWidget;

namespace Quarlo {

// Runs `paint` once per band of `rect` of at most `lines` lines of the painter's device, each
// clipped to its band; once when the rectangle is no taller.
template <class F>
void paintInBands(QPainter* painter, const QRectF& rect, int lines, F paint) {
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const qreal band = std::max<qreal>(1.0, std::floor(lines / ratio));
    if (rect.height() <= band) {
        paint();
        return;
    }
    for (qreal top = std::floor(rect.top()); top < rect.bottom(); top += band) {
        painter->save();
        painter->setClipRect(QRectF(rect.left() - 1, top, rect.width() + 2, band), Qt::IntersectClip);
        paint();
        painter->restore();
    }
}

// A style that paints through another in such bands, and paints progress bars in opaque
// colours only (a busy bar's stripes move on a timer of its own). Over Fusion it paints a table
// header's sections itself, as Fusion does but on the painter it is given: Fusion paints them
// into a picture of its own, whose translucent top line its pool would take.
class BandedStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Fewer lines than Qt's raster engine splits across its pool, for a fill of at most one
    // span per line (a scroll bar's groove and handle).
    static constexpr int bandHeight = 64;
    // The same for fills of several spans per line: antialiased outlines and rounded shapes,
    // and pictures under a clip of several rectangles.
    static constexpr int fineBandHeight = 8;

    // Sets a banded form of the application's style on `widget`, owned by it: all it paints is
    // painted in bands.
    static void apply(QWidget* widget);

    // The application's style: `base` (owned by it) with its scroll bars painted in bands and
    // its progress bars in opaque colours.
    static QStyle* around(QStyle* base);

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

    // The place of a busy bar's stripes, in points: it moves on while busy bars show.
    int busyStep() const;

private:
    BandedStyle(QStyle* base, bool bandsAll);

    void paintProgressGroove(const QStyleOption& option, QPainter* painter) const;
    void paintHeaderSection(const QStyleOptionHeader& option, QPainter* painter) const;
    void paintProgressContents(const QStyleOptionProgressBar& option, QPainter* painter, const QWidget* widget) const;
    // Keeps `widget`, a busy bar just painted, moving while it shows.
    void animate(const QWidget* widget) const;
    void advanceBusyBars() const;

    bool bandsAll_;
    bool overFusion_;
    QTimer* busyTimer_ = nullptr;
    QElapsedTimer busyClock_;
    mutable std::vector<QPointer<QWidget>> busyBars_;
};

} // namespace Quarlo
