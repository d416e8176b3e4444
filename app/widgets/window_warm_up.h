// What every process pays once, the first time a window uses it, done at start-up before the
// first window is built: so that the first window of a process is built, shown and painted in
// about the time of any later one.
#pragma once

namespace Quarlo {

// Reads the system's fonts (fontconfig's configuration and caches) and loads the faces, sizes
// and weights the windows write in, with their glyphs of common text; draws the style's clear
// button of a search field and a symbol of the shipped set (loading the image readers and the
// SVG renderer, and reading the icon theme); formats a number and a date in the user's locale
// (loading ICU's data). On the main thread, after the QApplication and its style are made;
// later calls do nothing.
void warmUpForWindows();

} // namespace Quarlo
