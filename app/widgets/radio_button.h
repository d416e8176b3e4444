// A radio button driven by its model.
#pragma once

#include <QRadioButton>
#include <QString>

#include <functional>
#include <vector>

namespace Quarlo {

// One radio button whose state follows `isSelected` at each update; a click runs the action.
// Buttons of a choice list do not exclude each other by themselves: the model decides. The
// radio buttons of one parent are one stop of the Tab chain, the selected one (any of them
// while none is), and the arrow keys move the focus and the choice among them.
class RadioButton : public QRadioButton {
public:
    RadioButton(const QString& title, bool isSelected, std::function<void()> action, QWidget* parent = nullptr);
    void update(const QString& title, bool isSelected, std::function<void()> action);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The radio buttons of this one's choice: its shown siblings, in their order on the screen.
    std::vector<RadioButton*> group() const;
    // Gives the Tab stop of the group to its selected button.
    void updateTabStops() const;

    std::function<void()> action_;
    bool isSelected_ = false;
};

} // namespace Quarlo
