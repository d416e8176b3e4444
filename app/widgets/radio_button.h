// A radio button driven by its model.
#pragma once

#include <QRadioButton>
#include <QString>

#include <functional>

namespace Quarlo {

// One radio button whose state follows `isSelected` at each update; a click runs the action.
// Buttons of a choice list do not exclude each other by themselves: the model decides.
class RadioButton : public QRadioButton {
public:
    RadioButton(const QString& title, bool isSelected, std::function<void()> action, QWidget* parent = nullptr);
    void update(const QString& title, bool isSelected, std::function<void()> action);

private:
    std::function<void()> action_;
    bool isSelected_ = false;
};

} // namespace Quarlo
