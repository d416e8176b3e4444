#include "widgets/menu_button.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace Quarlo {

namespace {

constexpr int arrowGap = 4;

} // namespace

MenuButton::MenuButton(QWidget* parent) : QToolButton(parent) { setPopupMode(QToolButton::InstantPopup); }

int MenuButton::arrowWidth() const { return style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, this); }

QSize MenuButton::sizeHint() const {
    QSize size = QToolButton::sizeHint();
    size.rwidth() += arrowWidth() + arrowGap;
    return size;
}

QSize MenuButton::minimumSizeHint() const { return sizeHint(); }

QRect MenuButton::arrowRect() const {
    const int width = arrowWidth();
    const int margin = style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, this) / 2 + 2;
    QRect arrow(0, 0, width, width);
    arrow.moveCenter(rect().center());
    arrow.moveRight(rect().right() - margin);
    return QStyle::visualRect(layoutDirection(), rect(), arrow);
}

void MenuButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The style's own arrow would cover the text: the button is drawn without it, its label
    // in the room before the arrow, and the arrow after.
    option.features &= ~QStyleOptionToolButton::HasMenu;
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
    QStyleOption arrow;
    arrow.initFrom(this);
    arrow.rect = arrowRect();
    if (!isEnabled()) arrow.state &= ~QStyle::State_Enabled;
    painter.drawPrimitive(QStyle::PE_IndicatorArrowDown, arrow);
}

} // namespace Quarlo
