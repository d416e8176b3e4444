#include "vimeo/vimeo_view_support.h"

#include "common/text.h"
#include "widgets/palette_contrast.h"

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
    const QColor colour = palette.color(QPalette::PlaceholderText);
    const QColor base = palette.color(QPalette::Window);
    // Fainter than the secondary text, towards the window's colour, as far as it still reads on
    // the window and on the list's rows (4.5:1): halfway went down to 2.2:1 in a dark palette.
    const QColor rows = palette.color(QPalette::Base);
    QColor faint = colour;
    for (int step = 1; step <= 10; ++step) {
        const float t = static_cast<float>(step) / 20.0f;
        const QColor next =
            QColor::fromRgbF(colour.redF() * (1 - t) + base.redF() * t, colour.greenF() * (1 - t) + base.greenF() * t,
                             colour.blueF() * (1 - t) + base.blueF() * t);
        if (contrastRatio(next, base) < 4.5 || contrastRatio(next, rows) < 4.5) break;
        faint = next;
    }
    return faint;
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
    return tr("Movies") +
           QStringLiteral(" (*.mov *.mp4 *.m4v *.mkv *.webm *.avi *.mpg *.mpeg *.mts *.m2ts *.ogv *.wmv)");
}

} // namespace Quarlo
