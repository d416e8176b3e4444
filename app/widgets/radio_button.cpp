#include "widgets/radio_button.h"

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
}

} // namespace Quarlo
