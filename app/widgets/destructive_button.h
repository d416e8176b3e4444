// A push button whose action destroys something ("Revoke…", "Remove from This Computer…"):
// its text is red, in a red that reads on the palette's buttons, light or dark.
#pragma once

#include <QPushButton>

namespace Quarlo {

class DestructiveButton : public QPushButton {
public:
    explicit DestructiveButton(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace Quarlo
