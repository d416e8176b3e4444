#include "widgets/destructive_button.h"

#include "widgets/palette_contrast.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace Quarlo {

DestructiveButton::DestructiveButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

void DestructiveButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // A disabled button keeps the palette's disabled text.
    if (isEnabled()) option.palette.setColor(QPalette::ButtonText, destructiveTextColor(option.palette));
    painter.drawControl(QStyle::CE_PushButton, option);
}

} // namespace Quarlo
