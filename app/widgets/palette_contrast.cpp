#include "widgets/palette_contrast.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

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

namespace {

// The colour moved towards `towards` in tenths until every ground reads it at 4.5:1.
QColor movedUntilReadable(const QColor& colour, const QColor& towards, std::initializer_list<QColor> grounds) {
    const auto weakest = [&grounds](const QColor& text) {
        double ratio = 21;
        for (const QColor& ground : grounds) ratio = std::min(ratio, contrastRatio(text, ground));
        return ratio;
    };
    QColor moved = colour;
    for (int step = 1; step <= 10 && weakest(moved) < 4.5; ++step) {
        const float t = static_cast<float>(step) / 10.0f;
        moved = QColor::fromRgbF(colour.redF() * (1 - t) + towards.redF() * t,
                                 colour.greenF() * (1 - t) + towards.greenF() * t,
                                 colour.blueF() * (1 - t) + towards.blueF() * t);
    }
    return moved;
}

} // namespace

QColor destructiveTextColor(const QPalette& palette) {
    const QColor button = palette.color(QPalette::Button);
    // The reds of light and of dark appearances; the light one deep enough that the thin strokes
    // of a small text still read on a grey button.
    const QColor base = isDark(button) ? QColor(0xFF, 0x6B, 0x6B) : QColor(0xB0, 0x00, 0x12);
    // The style paints the face of a dark button a little lighter than the palette's colour: the
    // red reads on that too. On an unusual button colour the red moves towards the button text
    // until it reads.
    return movedUntilReadable(base, palette.color(QPalette::ButtonText),
                              {button, isDark(button) ? button.lighter(130) : button});
}

QColor readableTextColor(const QColor& colour, const QPalette& palette) {
    return movedUntilReadable(colour, palette.color(QPalette::WindowText),
                              {palette.color(QPalette::Window), palette.color(QPalette::Base)});
}

} // namespace Quarlo
