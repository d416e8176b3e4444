#include "widgets/message_box_size.h"

#include "widgets/alert_style.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QScreen>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace Quarlo {

namespace {

// The room a title bar keeps beside its title: the close, minimise and maximise buttons and the
// margins at both ends.
constexpr int titleBarChrome = 3 * 32 + 2 * 16;
// The width at which a paragraph wraps, in average characters of the font.
constexpr int readableCharacters = 60;

// The width of the label's longest line, unwrapped, in the label's own font (bold where the
// text is rich text that is bold throughout).
int naturalWidth(const QLabel* label) {
    if (!label || label->text().isEmpty()) return 0;
    if (label->textFormat() == Qt::PlainText ||
        (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text()))) {
        // Measured as the label wraps it, which takes a pixel more than the advance of a line.
        const QFontMetrics metrics(label->font());
        int widest = 0;
        for (const QString& line : label->text().split(QLatin1Char('\n')))
            widest = std::max(
                widest,
                metrics.boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), Qt::TextWordWrap, line).width());
        return widest;
    }
    QTextDocument document;
    document.setDefaultFont(label->font());
    document.setDocumentMargin(0);
    document.setHtml(label->text());
    return static_cast<int>(std::ceil(document.idealWidth()));
}

} // namespace

int titleBarWidth(const QString& title) {
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + titleBarChrome;
}

void sizeToText(QMessageBox* box) {
    // Every box has one look, that of the sheets with a symbol: its heading in bold above its
    // message, beside its symbol.
    styleAlert(box);
    auto* text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    auto* icon = box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
    if (!text) return;
    const int readable = QFontMetrics(box->font()).averageCharWidth() * readableCharacters;
    // What stands beside the texts in the box: its margins and the icon's column.
    int beside = 0;
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        const QMargins margins = grid->contentsMargins();
        beside += margins.left() + margins.right();
        if (icon && !box->iconPixmap().isNull()) beside += icon->sizeHint().width() + AlertStyle::symbolGap;
    }
    const int forTitle = titleBarWidth(box->windowTitle()) - beside;
    const int textWidth = naturalWidth(text), informativeWidth = naturalWidth(informative);
    int column = std::max({std::min(textWidth, readable), std::min(informativeWidth, readable), forTitle, 0});
    // The box lets a text wrap only when the box would be wider than half its screen (500 pixels
    // at most), and otherwise shows it on one line, cut where the column ends: a text longer
    // than the column makes the column just wide enough that the box wraps it.
    if (textWidth > column || informativeWidth > column) {
        const QScreen* screen = box->screen() ? box->screen() : QGuiApplication::primaryScreen();
        const int half = screen ? std::min(screen->availableGeometry().width() / 2, 500) : 500;
        column = std::max(column, half - beside + 1);
    }
    text->setMinimumWidth(column);
    if (informative) {
        informative->setWordWrap(true);
        informative->setMinimumWidth(column);
    }
}

} // namespace Quarlo
