// A font whose digits all have the same width, for counts and times that change while shown.
#pragma once

#include <QFont>

namespace Quarlo {

// Qt 6.4 has no switch for tabular figures; the desktop's monospace face, at the given font's size
// and weight, keeps changing digits from shifting the text around them.
inline QFont monospacedDigits(QFont font) {
    font.setStyleHint(QFont::Monospace);
    font.setFamily(QStringLiteral("monospace"));
    return font;
}

} // namespace Quarlo
