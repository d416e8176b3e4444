#include "widgets/elided_label.h"

#include <QResizeEvent>

#include <algorithm>

namespace Quarlo {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
    fullText_ = text;
    setToolTip(text);
    elide();
}

QSize ElidedLabel::minimumSizeHint() const { return QSize(40, QLabel::minimumSizeHint().height()); }

QSize ElidedLabel::sizeHint() const {
    return QSize(fontMetrics().horizontalAdvance(fullText_) + 4, QLabel::sizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::setLink(bool link) {
    link_ = link;
    setTextFormat(link ? Qt::RichText : Qt::AutoText);
    setTextInteractionFlags(link ? Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard
                                 : Qt::TextInteractionFlags(Qt::NoTextInteraction));
    elide();
}

void ElidedLabel::elide() {
    const QString shown = fontMetrics().elidedText(fullText_, Qt::ElideMiddle, std::max(width(), 40));
    if (!link_) return setText(shown);
    setText(QStringLiteral("<a href=\"%1\" style=\"text-decoration: none\">%2</a>")
                .arg(fullText_.toHtmlEscaped(), shown.toHtmlEscaped()));
}

} // namespace Quarlo
