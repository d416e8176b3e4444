#include "vimeo/vimeo_view_support.h"
#include "common/text.h"

#include <QApplication>
#include <QPalette>
#include <QShortcut>

namespace Quarlo {

QColor vimeoGreen() { return QColor(0x28, 0xA7, 0x45); }
QColor vimeoRed() { return QColor(0xE0, 0x31, 0x2B); }
QColor vimeoYellow() { return QColor(0xE6, 0xB4, 0x00); }

QColor secondaryColor(const QWidget* widget) {
    return (widget ? widget->palette() : QApplication::palette()).color(QPalette::PlaceholderText);
}

QColor tertiaryColor(const QWidget* widget) {
    const QPalette palette = widget ? widget->palette() : QApplication::palette();
    QColor colour = palette.color(QPalette::PlaceholderText);
    const QColor base = palette.color(QPalette::Window);
    return QColor((colour.red() + base.red()) / 2, (colour.green() + base.green()) / 2, (colour.blue() + base.blue()) / 2);
}

void setTertiary(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, tertiaryColor(widget));
    palette.setColor(QPalette::Text, tertiaryColor(widget));
    widget->setPalette(palette);
}

void setCallout(QWidget* widget) {
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.95);
    widget->setFont(font);
}

void setCaption(QWidget* widget) {
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    widget->setFont(font);
}

void addReturnShortcut(QWidget* page, std::function<void()> action) {
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), page);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, page, action);
    }
}

void addEscapeShortcut(QWidget* page, std::function<void()> action) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), page);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, page, std::move(action));
}

QString movieFileFilter() {
    return tr("Movies") + QStringLiteral(" (*.mov *.mp4 *.m4v *.mkv *.webm *.avi *.mpg *.mpeg *.mts *.m2ts *.ogv *.wmv)");
}

} // namespace Quarlo
