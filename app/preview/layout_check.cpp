#include "preview/layout_check.h"

#include "widgets/elided_label.h"
#include "widgets/menu_button.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>

namespace Quarlo {

namespace {

// A pixel of rounding either way is no fault.
constexpr int slack = 1;

std::string describe(const QWidget* widget, const QString& text) {
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty()) name += QLatin1Char('#') + widget->objectName();
    QString shown = text.simplified();
    if (shown.size() > 60) shown = shown.left(57) + QStringLiteral("\u2026");
    return (name + QStringLiteral(" \u201c") + shown + QStringLiteral("\u201d")).toStdString();
}

QString plainText(const QLabel* label) {
    const Qt::TextFormat format = label->textFormat();
    const bool rich = format == Qt::RichText || format == Qt::MarkdownText ||
                      (format == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rich) return label->text();
    QTextDocument document;
    if (format == Qt::MarkdownText)
        document.setMarkdown(label->text());
    else
        document.setHtml(label->text());
    return document.toPlainText();
}

// The ancestor between the widget and the root whose edge cuts the widget off at the side, if any.
const QWidget* sidewaysClipper(const QWidget* widget, const QWidget* root) {
    for (const QWidget* ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        // Inside a strip made to scroll sideways, what lies beyond its ends is no fault.
        if (const auto* area = qobject_cast<const QScrollArea*>(ancestor->parentWidget());
            area && area->viewport() == ancestor && area->property(scrollsSidewaysProperty).toBool())
            return nullptr;
        const QRect inside(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
        if (inside.left() < -slack || inside.right() > ancestor->width() - 1 + slack) return ancestor;
        if (ancestor == root || ancestor->isWindow()) break;
    }
    return nullptr;
}

// The width a button's text, symbol and menu arrow need.
int neededWidth(const QAbstractButton* button) {
    const int hint = button->sizeHint().width();
    const auto* push = qobject_cast<const QPushButton*>(button);
    if (!push) return hint;
    // The style gives a push button with a short text a width of its own; the text needs less.
    const QFontMetrics metrics(button->font());
    QString text = button->text();
    text.remove(QLatin1Char('&'));
    int width = metrics.horizontalAdvance(text);
    if (!button->icon().isNull()) width += button->iconSize().width() + 4;
    if (push->menu()) width += button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, button);
    const int margins = push->isFlat() ? 4 : 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    return std::min(hint, width + margins);
}

void checkLabel(const QLabel* label, std::vector<std::string>& faults) {
    if (qobject_cast<const ElidedLabel*>(label) || label->text().isEmpty()) return;
    const QString text = plainText(label);
    if (text.trimmed().isEmpty()) return;
    if (label->wordWrap()) {
        const int height = label->heightForWidth(label->width());
        if (height > label->height() + slack)
            faults.push_back(describe(label, text) + ": needs " + std::to_string(height) + " px of height, has " +
                             std::to_string(label->height()));
        return;
    }
    const QSize needed = label->sizeHint();
    if (needed.width() > label->width() + slack)
        faults.push_back(describe(label, text) + ": needs " + std::to_string(needed.width()) + " px, has " +
                         std::to_string(label->width()));
    else if (needed.height() > label->height() + slack)
        faults.push_back(describe(label, text) + ": needs " + std::to_string(needed.height()) + " px of height, has " +
                         std::to_string(label->height()));
}

void checkButton(const QAbstractButton* button, std::vector<std::string>& faults) {
    const bool arrow = [&] {
        const auto* tool = qobject_cast<const QToolButton*>(button);
        return tool && (tool->menu() || tool->popupMode() == QToolButton::InstantPopup) &&
               tool->toolButtonStyle() != Qt::ToolButtonIconOnly;
    }();
    if (button->text().isEmpty() && !arrow) return;
    // Qt's tool button draws an instant menu's arrow over the corner of its text.
    if (arrow && !button->text().isEmpty() && !qobject_cast<const MenuButton*>(button)) {
        faults.push_back(describe(button, button->text()) + ": draws its menu arrow over its text");
        return;
    }
    const int needed = neededWidth(button);
    if (needed > button->width() + slack)
        faults.push_back(describe(button, button->text()) + ": needs " + std::to_string(needed) + " px, has " +
                         std::to_string(button->width()));
}

void checkField(const QLineEdit* field, std::vector<std::string>& faults) {
    if (field->text().isEmpty() || field->echoMode() != QLineEdit::Normal || field->hasFocus()) return;
    const QFontMetrics metrics(field->font());
    const QMargins margins = field->textMargins();
    // The frame and the field's own inner margin, as QLineEdit lays out its text.
    const int frame = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, field) : 0;
    const int room = field->width() - 2 * frame - 4 - margins.left() - margins.right();
    const int needed = metrics.horizontalAdvance(field->text());
    if (needed > room + slack)
        faults.push_back(describe(field, field->text()) + ": needs " + std::to_string(needed) + " px, has " +
                         std::to_string(room));
}

void checkPicker(const QComboBox* picker, std::vector<std::string>& faults) {
    if (picker->isEditable() || picker->currentText().isEmpty()) return;
    QStyleOptionComboBox option;
    option.initFrom(picker);
    option.currentText = picker->currentText();
    option.currentIcon = picker->itemIcon(picker->currentIndex());
    option.iconSize = picker->iconSize();
    option.frame = picker->hasFrame();
    const QRect room =
        picker->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, picker);
    int needed = QFontMetrics(picker->font()).horizontalAdvance(picker->currentText());
    if (!option.currentIcon.isNull()) needed += picker->iconSize().width() + 4;
    if (needed > room.width() + slack)
        faults.push_back(describe(picker, picker->currentText()) + ": needs " + std::to_string(needed) + " px, has " +
                         std::to_string(room.width()));
}

} // namespace

std::vector<std::string> layoutFaults(QWidget* root) {
    std::vector<std::string> faults;
    if (!root) return faults;
    const auto shown = [root](const QWidget* widget) {
        return widget->isVisible() && widget->window() == root->window() && !widget->visibleRegion().isEmpty();
    };
    for (const QScrollArea* area : root->findChildren<QScrollArea*>()) {
        if (!shown(area) || area->property(scrollsSidewaysProperty).toBool()) continue;
        const QScrollBar* bar = area->horizontalScrollBar();
        if (bar->maximum() > 0)
            faults.push_back(describe(area, {}) + ": scrolls sideways by " + std::to_string(bar->maximum()) + " px");
    }
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!shown(widget)) continue;
        const std::size_t before = faults.size();
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            checkLabel(label, faults);
        else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            checkButton(button, faults);
        else if (const auto* field = qobject_cast<const QLineEdit*>(widget))
            checkField(field, faults);
        else if (const auto* picker = qobject_cast<const QComboBox*>(widget))
            checkPicker(picker, faults);
        else
            continue;
        if (faults.size() != before) continue;
        const bool hasText = [&] {
            if (const auto* label = qobject_cast<const QLabel*>(widget))
                return !label->text().isEmpty() && !qobject_cast<const ElidedLabel*>(label);
            if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return !button->text().isEmpty();
            return true;
        }();
        if (!hasText) continue;
        if (const QWidget* clipper = sidewaysClipper(widget, root))
            faults.push_back(describe(widget, widget->property("text").toString()) + ": cut off at the side by " +
                             describe(clipper, {}));
    }
    return faults;
}

} // namespace Quarlo
