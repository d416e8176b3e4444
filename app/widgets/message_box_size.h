// Message boxes sized to their texts: the window's title fits its title bar, a short message
// stays on one line, a long one wraps at a width that reads well.
#pragma once

#include <QMessageBox>

namespace Quarlo {

// The width that the title bar of a window needs for the whole of `title`: the text in the
// title bars' bold font and the room of the window's buttons.
int titleBarWidth(const QString& title);

// Gives the box the alert style and its labels the minimum widths that its texts need; call it
// once its icon, title, text and informative text are set (again after they change).
void sizeToText(QMessageBox* box);

} // namespace Quarlo
