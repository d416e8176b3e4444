// A style that paints through the widget's own style in horizontal bands of a few dozen lines.
//
// Qt's raster engine splits a fill of more than about a hundred lines that is not a plain
// opaque colour (a gradient, a translucent colour, a long line) into parts for its global
// thread pool and waits for them; on the main thread such a paint waits for other threads,
// and for a processor for each of them when the machine is busy. The same fill clipped to a
// band of fewer lines is made in place. Fusion's scroll bars and progress bars are such
// fills: a long list's scroll bar paints its groove at every step of a scroll.
#pragma once

#include <QProxyStyle>

class QWidget;

namespace Quarlo {

class BandedStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Fewer lines than Qt's raster engine splits across its pool.
    static constexpr int bandHeight = 64;

    // Sets a banded form of the application's style on `widget`, owned by it.
    static void apply(QWidget* widget);

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

private:
    BandedStyle();
};

} // namespace Quarlo
