#include "widgets/radio_button.h"

#include <QKeyEvent>

#include <algorithm>

namespace Quarlo {

RadioButton::RadioButton(const QString& title, bool isSelected, std::function<void()> action, QWidget* parent)
    : QRadioButton(parent) {
    setAutoExclusive(false);
    setSizePolicy(QSizePolicy::Fixed, sizePolicy().verticalPolicy());
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The shown state is the model's; the click only asks for the action.
        setChecked(isSelected_);
        if (auto action = action_) action();
    });
    update(title, isSelected, std::move(action));
}

void RadioButton::update(const QString& title, bool isSelected, std::function<void()> action) {
    setText(title);
    isSelected_ = isSelected;
    setChecked(isSelected);
    action_ = std::move(action);
    updateTabStops();
}

std::vector<RadioButton*> RadioButton::group() const {
    std::vector<RadioButton*> buttons;
    if (!parentWidget()) return {const_cast<RadioButton*>(this)};
    for (RadioButton* button : parentWidget()->findChildren<RadioButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (!button->isHidden() && button->isEnabled()) buttons.push_back(button);
    std::stable_sort(buttons.begin(), buttons.end(), [](const RadioButton* a, const RadioButton* b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    return buttons;
}

void RadioButton::updateTabStops() const {
    if (!parentWidget()) return;
    const auto siblings = parentWidget()->findChildren<RadioButton*>(QString(), Qt::FindDirectChildrenOnly);
    // A selected button that cannot take the focus leaves the stop to each of the others.
    const bool anySelected = std::any_of(siblings.begin(), siblings.end(), [](const RadioButton* b) {
        return b->isSelected_ && !b->isHidden() && b->isEnabled();
    });
    for (RadioButton* button : siblings)
        button->setFocusPolicy(!anySelected || button->isSelected_ ? Qt::StrongFocus : Qt::ClickFocus);
}

bool RadioButton::event(QEvent* event) {
    // A button that joins or leaves the parent changes the group's stops.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::ShowToParent ||
        event->type() == QEvent::HideToParent || event->type() == QEvent::EnabledChange)
        updateTabStops();
    return QRadioButton::event(event);
}

void RadioButton::keyPressEvent(QKeyEvent* event) {
    int move = 0;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left: move = -1; break;
    case Qt::Key_Down:
    case Qt::Key_Right: move = 1; break;
    default: QRadioButton::keyPressEvent(event); return;
    }
    if ((event->modifiers() | Qt::KeypadModifier) != Qt::KeypadModifier) {
        QRadioButton::keyPressEvent(event);
        return;
    }
    const auto buttons = group();
    const auto at = std::find(buttons.begin(), buttons.end(), this);
    if (at == buttons.end() || buttons.size() < 2) return;
    const auto index =
        (static_cast<std::ptrdiff_t>(at - buttons.begin()) + move + static_cast<std::ptrdiff_t>(buttons.size())) %
        static_cast<std::ptrdiff_t>(buttons.size());
    RadioButton* next = buttons[static_cast<std::size_t>(index)];
    // As in the platform's radio groups, the arrow chooses the button it moves to.
    next->setFocus(Qt::TabFocusReason);
    next->click();
}

} // namespace Quarlo
