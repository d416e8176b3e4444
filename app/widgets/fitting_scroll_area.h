// The content of a window that takes its content's size: as large as the content wants where
// the screen has room for it, and no larger than the room where it has not, the content then
// scrolling. It follows the content's size as the content changes (a page that fills in once its
// data arrives), so that a window of fixed size never grows past its screen, and a window that
// grew is moved back onto the screen whole.
#pragma once

#include <QScrollArea>

#include <functional>

namespace Quarlo {

class FittingScrollArea : public QScrollArea {
    Q_OBJECT
public:
    // `room`: the largest size the area may take now (the screen's room for its window).
    FittingScrollArea(QWidget* content, std::function<QSize()> room, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::function<QSize()> room_;
    mutable QSize lastRoom_; // the room the size was last given in
};

} // namespace Quarlo
