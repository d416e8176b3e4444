// The one look of the application's message boxes and of its sheets that show a symbol beside
// their heading: the symbol at the top left, 32 points; beside it the heading in bold at the
// text's size, and under the heading the message and the sheet's controls; the buttons in a row at
// the bottom right; the same margins and spacing in each.
#pragma once

#include <QColor>
#include <QString>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QMessageBox;
class QVBoxLayout;
class QWidget;

namespace Quarlo {

namespace AlertStyle {
inline constexpr int symbolSize = 32;
inline constexpr int margin = 20;
// Between the symbol's column and the texts' column.
inline constexpr int symbolGap = 16;
// Between the heading, the rows under it and the buttons.
inline constexpr int rowSpacing = 12;
inline constexpr int buttonSpacing = 8;
// The width of a sheet whose texts' column is `columnWidth` wide.
constexpr int sheetWidth(int columnWidth) { return 2 * margin + symbolSize + symbolGap + columnWidth; }
} // namespace AlertStyle

// The parts of a sheet laid out in the alert style.
struct AlertParts {
    QLabel* symbol = nullptr;
    QLabel* heading = nullptr;
    // Under the heading, beside the symbol's column.
    QVBoxLayout* column = nullptr;
    // At the bottom right, under both columns.
    QHBoxLayout* buttons = nullptr;
};

// Lays `sheet` out in the alert style: the symbol in `color` (the palette's text colour without
// one) and the heading, with a column for the sheet's rows and a row for its buttons.
AlertParts layOutAsAlert(QWidget* sheet, const QString& symbol, const QColor& color, const QString& heading);

// Gives the box the alert style: the symbol of its icon (a warning's orange triangle, a critical
// box's red octagon, an information's or a question's circle in the accent colour), the margins,
// the spacing and the button row of the sheets, and its heading in bold. Call it once its icon is
// set; it lays the box out again.
void styleAlert(QMessageBox* box);

} // namespace Quarlo
