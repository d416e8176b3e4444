#include "widgets/keyboard_access.h"
#include "widgets/palette_contrast.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolButton>

#include <vector>

namespace Quarlo {

namespace {

// The application's style, over the platform's: marks of the keyboard focus and outlines that
// stand out from the palette.
class KeyboardStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element == PE_PanelButtonCommand && (option->state & State_HasFocus) &&
            (option->state & State_Enabled)) {
            // The focus ring lies inside the outline, which the platform's style already uses
            // for the default button.
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            QColor ring = option->palette.color(QPalette::Highlight);
            ring.setAlpha(200);
            painter->setPen(QPen(ring, 1.5));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(option->rect).adjusted(3.5, 3.5, -3.5, -3.5), 2, 2);
            painter->restore();
        }
        if (element == PE_FrameLineEdit && needsOutline(option->palette) && !(option->state & State_HasFocus)) {
            // A field's edge, which would vanish between the dark field and the dark window.
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(outline(option->palette), 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
            painter->restore();
        }
        if ((element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton) && needsOutline(option->palette)) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(outline(option->palette), 1));
            painter->setBrush(Qt::NoBrush);
            const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
            if (element == PE_IndicatorRadioButton) painter->drawEllipse(box);
            else painter->drawRoundedRect(box, 2, 2);
            painter->restore();
        }
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        QProxyStyle::drawControl(element, option, painter, widget);
        // A flat button draws no panel, so its focus ring is drawn here.
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (element == CE_PushButtonBevel && button && (button->features & QStyleOptionButton::Flat) &&
            (option->state & State_HasFocus) && (option->state & State_Enabled)) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(option->palette.color(QPalette::Highlight), 1.5));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), 3, 3);
            painter->restore();
        }
    }

private:
    // The platform's style draws the outline of an indicator a little darker than the window:
    // in a dark palette that is nearly the colour of the box and of the rows it lies on.
    static bool needsOutline(const QPalette& palette) {
        const QColor styleOutline = palette.color(QPalette::Window).darker(140);
        return contrastRatio(styleOutline, palette.color(QPalette::Base)) < 1.6 ||
               contrastRatio(styleOutline, palette.color(QPalette::Window)) < 1.3;
    }
    // Halfway between the text and the base: it stands out from both.
    static QColor outline(const QPalette& palette) {
        const QColor text = palette.color(QPalette::Text);
        const QColor base = palette.color(QPalette::Base);
        return QColor::fromRgbF((text.redF() + base.redF()) / 2, (text.greenF() + base.greenF()) / 2,
                                (text.blueF() + base.blueF()) / 2);
    }
};

bool isPlainReturn(const QKeyEvent* key) {
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() | Qt::KeypadModifier) == Qt::KeypadModifier;
}

class KeyboardFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (isPlainReturn(key)) {
                // A focused push or tool button clicks, as it does on Space; check boxes and
                // radio buttons leave Return to the default button of their dialog.
                auto* button = qobject_cast<QAbstractButton*>(watched);
                if (button && button->hasFocus() &&
                    (qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button))) {
                    if (button->isEnabled() && !key->isAutoRepeat()) button->animateClick();
                    return true;
                }
            }
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
                if (auto* label = qobject_cast<QLabel*>(watched); label && label->hasFocus() &&
                                                                  label->text().count(QLatin1String("<a ")) == 1) {
                    // A label with one link would keep the focus on its link: Tab goes on.
                    const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
                    for (QWidget* next = forward ? label->nextInFocusChain() : label->previousInFocusChain();
                         next && next != label; next = forward ? next->nextInFocusChain() : next->previousInFocusChain())
                        if (next->window() == label->window() && !next->isWindow() && next->isVisible() &&
                            next->isEnabled() && (next->focusPolicy() & Qt::TabFocus) && !next->focusProxy()) {
                            next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                            return true;
                        }
                }
            if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::NoModifier) {
                auto* widget = qobject_cast<QWidget*>(watched);
                if (QMenuBar* bar = widget ? widget->window()->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly)
                                           : nullptr;
                    bar && bar->isVisible()) {
                    for (QAction* action : bar->actions())
                        if (action->isEnabled() && action->isVisible() && !action->isSeparator()) {
                            bar->setActiveAction(action);
                            return true;
                        }
                }
            }
            break;
        }
        case QEvent::Show:
            if (auto* button = qobject_cast<QPushButton*>(watched); button && !button->text().isEmpty() &&
                                                                      mnemonicOf(button->text()).isNull())
                assignMnemonics(button->window());
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

QChar mnemonicOf(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return {};
}

QString withMnemonic(const QString& text, const std::set<QChar>& taken) {
    if (!mnemonicOf(text).isNull()) return text;
    const auto freeAt = [&](qsizetype i) { return text[i].isLetterOrNumber() && !taken.contains(text[i].toLower()); };
    qsizetype chosen = -1;
    for (qsizetype i = 0; i < text.size() && chosen < 0; ++i)
        if ((i == 0 || text[i - 1].isSpace()) && freeAt(i)) chosen = i;
    for (qsizetype i = 0; i < text.size() && chosen < 0; ++i)
        if (freeAt(i)) chosen = i;
    if (chosen < 0) return text;
    // The text's own ampersands are doubled already ("&&"), so a letter never follows one.
    QString marked = text;
    marked.insert(chosen, QLatin1Char('&'));
    return marked;
}

void assignMnemonics(QWidget* window) {
    std::set<QChar> taken;
    std::vector<QPushButton*> unmarked;
    const auto note = [&taken](const QString& text) {
        if (const QChar letter = mnemonicOf(text); !letter.isNull()) taken.insert(letter);
    };
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->window() != window) continue;
        if (auto* bar = qobject_cast<QMenuBar*>(widget))
            for (QAction* action : bar->actions()) note(action->text());
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->buddy()) note(label->text());
        auto* button = qobject_cast<QAbstractButton*>(widget);
        if (!button) continue;
        if (!mnemonicOf(button->text()).isNull()) note(button->text());
        else if (auto* push = qobject_cast<QPushButton*>(button); push && push->isVisibleTo(window) && !push->text().isEmpty())
            unmarked.push_back(push);
    }
    for (QPushButton* button : unmarked) {
        const QString marked = withMnemonic(button->text(), taken);
        if (marked == button->text()) continue;
        note(marked);
        button->setText(marked);
    }
}

QStyle* makeKeyboardStyle(QStyle* base) { return new KeyboardStyle(base); }

QObject* makeKeyboardFilter(QObject* parent) { return new KeyboardFilter(parent); }

void installKeyboardAccess(QApplication& application) {
    QApplication::setStyle(makeKeyboardStyle(QStyleFactory::create(QApplication::style()->name())));
    application.installEventFilter(makeKeyboardFilter(&application));
}

} // namespace Quarlo
