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
// light ones, with a contrast of at least 4.5 against the palette's button colour and, on a dark button, the
// lighter shade the style paints its face in.
QColor destructiveTextColor(const QPalette& palette);
// A coloured text (a warning's orange, a success's green, a failure's red) in a shade that reads
// at 4.5:1 on the palette's window and base: the colour itself where it does, else moved towards
// the palette's text until it does. Symbols beside it keep the colour itself.
QColor readableTextColor(const QColor& colour, const QPalette& palette);

} // namespace Quarlo
