// The drop handling that the windows taking files share: a drag that carries addresses is
// taken and turns the window's highlight on, leaving or dropping turns it off, and a drop hands
// its addresses over; and the outline drawn over a window while a drag is over it.
#pragma once

#include <QObject>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <vector>

namespace Quarlo {

class DropTarget : public QObject {
public:
    // Turns the highlight on or off.
    using Highlight = std::function<void(bool)>;
    // Takes the addresses of a drop; whether it took them.
    using Take = std::function<bool(const std::vector<QUrl>&)>;

    // Takes the drags over `widget` (which accepts drops from now on); owned by it.
    DropTarget(QWidget* widget, Highlight highlight, Take take);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Highlight highlight_;
    Take take_;
};

// A 3-point line in the accent colour, 8 points inside the parent's edges with corners of
// `cornerRadius`; it covers its parent and follows its size. Hidden until shown.
class DropOutline : public QWidget {
public:
    DropOutline(QWidget* parent, qreal cornerRadius);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    qreal cornerRadius_;
};

} // namespace Quarlo
