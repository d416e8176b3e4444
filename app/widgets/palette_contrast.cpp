#include "widgets/palette_contrast.h"

#include <algorithm>
#include <cmath>

namespace Quarlo {

namespace {

double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

double relativeLuminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contrastRatio(const QColor& first, const QColor& second) {
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

bool isDark(const QColor& colour) { return relativeLuminance(colour) < 0.18; }

QColor destructiveTextColor(const QPalette& palette) {
    const QColor button = palette.color(QPalette::Button);
    // The reds of light and of dark appearances; the light one deep enough that the thin strokes
    // of a small text still read on a grey button.
    const QColor base = isDark(button) ? QColor(0xFF, 0x6B, 0x6B) : QColor(0xB0, 0x00, 0x12);
    // An unusual button colour: the red moves towards the button text until it reads.
    const QColor text = palette.color(QPalette::ButtonText);
    QColor red = base;
    for (int step = 1; step <= 10 && contrastRatio(red, button) < 4.5; ++step) {
        const float t = static_cast<float>(step) / 10.0f;
        red = QColor::fromRgbF(base.redF() * (1 - t) + text.redF() * t, base.greenF() * (1 - t) + text.greenF() * t,
                               base.blueF() * (1 - t) + text.blueF() * t);
    }
    return red;
}

} // namespace Quarlo
