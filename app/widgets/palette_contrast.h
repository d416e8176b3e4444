// Colours measured against the palette they are shown on: the contrast of two colours as the
// accessibility guidelines define it, and the colours of this application that are not the
// palette's own (the red of a destructive button) chosen to stand out in light and dark palettes.
#pragma once

#include <QColor>
#include <QPalette>

namespace Quarlo {

// The relative luminance of a colour (0 black, 1 white), its alpha ignored.
double relativeLuminance(const QColor& colour);
// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
double contrastRatio(const QColor& first, const QColor& second);
// Whether the colour is a dark one: dark palettes have dark windows and buttons.
bool isDark(const QColor& colour);

// The text of a button whose action destroys something: red, light on dark buttons and dark on
// light ones, with a contrast of at least 4.5 against the palette's button colour.
QColor destructiveTextColor(const QPalette& palette);

} // namespace Quarlo
