#include "widgets/drop_target.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

namespace Quarlo {

DropTarget::DropTarget(QWidget* widget, Highlight highlight, Take take)
    : QObject(widget), highlight_(std::move(highlight)), take_(std::move(take)) {
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
}

bool DropTarget::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* enter = static_cast<QDragEnterEvent*>(event);
        if (!enter->mimeData()->hasUrls()) {
            enter->ignore();
            return true;
        }
        enter->acceptProposedAction();
        highlight_(true);
        return true;
    }
    case QEvent::DragLeave: highlight_(false); return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        highlight_(false);
        const QList<QUrl> urls = drop->mimeData()->urls();
        if (take_(std::vector<QUrl>(urls.begin(), urls.end())))
            drop->acceptProposedAction();
        else
            drop->ignore();
        return true;
    }
    default: return QObject::eventFilter(watched, event);
    }
}

DropOutline::DropOutline(QWidget* parent, qreal cornerRadius) : QWidget(parent), cornerRadius_(cornerRadius) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    hide();
}

bool DropOutline::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void DropOutline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Stroked along the middle of the line, so that the line lies 8 points inside the edges.
    constexpr qreal line = 3;
    const QRectF shape = QRectF(rect()).adjusted(8 + line / 2, 8 + line / 2, -8 - line / 2, -8 - line / 2);
    QPainterPath path;
    path.addRoundedRect(shape, cornerRadius_, cornerRadius_);
    painter.setPen(QPen(palette().color(QPalette::Highlight), line));
    painter.drawPath(path);
}

} // namespace Quarlo
