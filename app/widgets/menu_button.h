// A tool button that opens its menu at once and shows the menu's arrow whole beside its text.
#pragma once

#include <QToolButton>

namespace Quarlo {

// Qt's own button draws the arrow of an instant menu over the corner of its text; this one
// keeps room for it after the text.
class MenuButton : public QToolButton {
    Q_OBJECT
public:
    explicit MenuButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The arrow's place, at the trailing edge.
    QRect arrowRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int arrowWidth() const;
};

} // namespace Quarlo
