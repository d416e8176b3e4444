#include "widgets/fitting_scroll_area.h"

#include "widgets/window_utilities.h"

#include <QEvent>
#include <QScrollBar>
#include <QTimer>

namespace Quarlo {

FittingScrollArea::FittingScrollArea(QWidget* content, std::function<QSize()> room, QWidget* parent)
    : QScrollArea(parent), room_(std::move(room)) {
    setFrameShape(QFrame::NoFrame);
    // Not a stop of its own: Tab goes to the controls of the content.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setWidget(content);
    content->installEventFilter(this);
}

QSize FittingScrollArea::sizeHint() const {
    const QWidget* content = widget();
    if (!content) return QScrollArea::sizeHint();
    const QSize wanted = content->sizeHint().expandedTo(content->minimumSizeHint()).expandedTo(content->minimumSize());
    const QSize room = room_ ? room_() : wanted;
    lastRoom_ = room;
    if (wanted.width() <= room.width() && wanted.height() <= room.height()) return wanted;
    // Content that cannot shrink to the room (it has no scroll area of its own that gives way)
    // scrolls down, with a bar beside it.
    const QSize least = content->minimumSizeHint().expandedTo(content->minimumSize());
    const int bar = least.height() > room.height() ? verticalScrollBar()->sizeHint().width() : 0;
    return QSize(wanted.width() + bar, wanted.height()).boundedTo(room);
}

QSize FittingScrollArea::minimumSizeHint() const { return sizeHint(); }

void FittingScrollArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // Once the window has its new size: a window that grew downwards past the screen's edge
    // moves up.
    if (window()->isVisible())
        QTimer::singleShot(0, this, [this] {
            if (window()->isVisible()) placeWindow(window(), nullptr);
        });
}

void FittingScrollArea::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    window()->removeEventFilter(this);
    window()->installEventFilter(this);
}

bool FittingScrollArea::eventFilter(QObject* watched, QEvent* event) {
    // The content's layout asks again: its wanted size may have changed.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
    // The window manager framed the window, or it moved to another screen: the room changed.
    if (watched == window() && watched != this && room_ &&
        (event->type() == QEvent::Move || event->type() == QEvent::Show ||
         event->type() == QEvent::ScreenChangeInternal) &&
        room_() != lastRoom_)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

} // namespace Quarlo
