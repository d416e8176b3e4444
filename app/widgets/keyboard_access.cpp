#include "widgets/keyboard_access.h"

#include "widgets/banded_style.h"
#include "widgets/palette_contrast.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextCharFormat>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <utility>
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
        if (element == PE_FrameFocusRect) {
            // The platform's style draws the focus rectangle faintly, and only once a key has
            // moved the focus: a list's current row or a tab showed no mark.
            drawFocusRing(option, painter);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element == PE_PanelButtonCommand && (option->state & State_HasFocus) && (option->state & State_Enabled)) {
            // The focus ring lies inside the outline, which the platform's style already uses
            // for the default button.
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            QColor ring = option->palette.color(QPalette::Highlight);
            ring.setAlpha(200);
            painter->setPen(QPen(ring, 1.5));
            painter->setBrush(Qt::NoBrush);
            // A translucent ring, in bands so that Qt's raster engine makes it in place.
            const QRectF rect = QRectF(option->rect).adjusted(3.5, 3.5, -3.5, -3.5);
            paintInBands(painter, QRectF(option->rect), BandedStyle::fineBandHeight,
                         [&] { painter->drawRoundedRect(rect, 2, 2); });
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
        if ((element == PE_FrameMenu || element == PE_PanelMenu) && isDark(option->palette.color(QPalette::Window))) {
            // A popup menu's edge, which the platform's style draws in a shade of the dark window.
            painter->save();
            painter->setPen(QPen(outline(option->palette), 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
            painter->restore();
        }
        if ((element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton) && needsOutline(option->palette)) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(outline(option->palette), 1));
            painter->setBrush(Qt::NoBrush);
            const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
            if (element == PE_IndicatorRadioButton)
                painter->drawEllipse(box);
            else
                painter->drawRoundedRect(box, 2, 2);
            painter->restore();
        }
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* answer) const override {
        // The link that has the keyboard's focus shows selected, rather than inside a faint dotted
        // outline.
        if (hint == SH_TextControl_FocusIndicatorTextCharFormat)
            if (auto* format = qstyleoption_cast<QStyleHintReturnVariant*>(answer)) {
                const QPalette palette = option ? option->palette : QApplication::palette();
                QTextCharFormat selected;
                selected.setBackground(palette.color(QPalette::Highlight));
                selected.setForeground(palette.color(QPalette::HighlightedText));
                format->variant = selected;
                return 1;
            }
        return QProxyStyle::styleHint(hint, option, widget, answer);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        // A slider's handle shows the focus.
        if (control == CC_Slider && (option->state & State_HasFocus) && (option->state & State_Enabled)) {
            const QRect handle = subControlRect(CC_Slider, option, SC_SliderHandle, widget);
            drawRing(painter, QRectF(handle).adjusted(0.75, 0.75, -0.75, -0.75),
                     option->palette.color(QPalette::Highlight), 2);
        }
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        QProxyStyle::drawControl(element, option, painter, widget);
        // The current tab of a focused tab bar.
        if (element == CE_TabBarTabShape && (option->state & State_HasFocus))
            drawRing(painter, QRectF(option->rect).adjusted(2.5, 2.5, -2.5, -2.5),
                     option->palette.color(QPalette::Highlight), 2);
        // A text to read, which the keyboard selects in: its frame shows the focus.
        if (element == CE_ShapedFrame && (option->state & State_HasFocus) && isReadOnlyText(widget))
            drawRing(painter, QRectF(option->rect).adjusted(1, 1, -1, -1), option->palette.color(QPalette::Highlight),
                     2);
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
    static bool isReadOnlyText(const QWidget* widget) {
        if (const auto* text = qobject_cast<const QPlainTextEdit*>(widget)) return text->isReadOnly();
        if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return text->isReadOnly();
        return false;
    }

    static void drawRing(QPainter* painter, const QRectF& rect, const QColor& colour, qreal radius) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(colour, 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(rect, radius, radius);
        painter->restore();
    }

    static void drawFocusRing(const QStyleOption* option, QPainter* painter) {
        const auto* focus = qstyleoption_cast<const QStyleOptionFocusRect*>(option);
        const QColor under = focus && focus->backgroundColor.isValid() ? focus->backgroundColor
                                                                       : option->palette.color(QPalette::Window);
        // On a selected row, whose ground is the highlight colour, the ring takes the row's text colour.
        QColor ring = option->palette.color(QPalette::Highlight);
        if (contrastRatio(ring, under) < 1.5) ring = option->palette.color(QPalette::HighlightedText);
        drawRing(painter, QRectF(option->rect).adjusted(1, 1, -1, -1), ring, 2);
    }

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

// Asks the key handling for a mnemonic of the button that receives it.
QEvent::Type wantsMnemonicEvent() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Marks the shortcuts that click the button they belong to.
constexpr const char* clicksButtonProperty = "quarloClicksButton";

bool isPlainReturn(const QKeyEvent* key) {
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() | Qt::KeypadModifier) == Qt::KeypadModifier;
}

// Whether a tool button shows its text, which then takes a mnemonic as a push button's does.
bool showsText(const QToolButton* button) {
    if (button->text().isEmpty()) return false;
    Qt::ToolButtonStyle style = button->toolButtonStyle();
    if (style == Qt::ToolButtonFollowStyle)
        style =
            static_cast<Qt::ToolButtonStyle>(button->style()->styleHint(QStyle::SH_ToolButtonStyle, nullptr, button));
    // A button of an icon alone shows its text where it has no icon.
    return style != Qt::ToolButtonIconOnly || button->icon().isNull();
}

// A push button, or a tool button that shows its text, which has no mnemonic yet.
bool wantsMnemonic(QObject* watched) {
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || button->text().isEmpty() || !mnemonicOf(button->text()).isNull()) return false;
    if (qobject_cast<QPushButton*>(button)) return true;
    auto* tool = qobject_cast<QToolButton*>(button);
    return tool && showsText(tool);
}

// A focused push or tool button, which Return presses.
bool isFocusedClickButton(QObject* watched) {
    auto* button = qobject_cast<QAbstractButton*>(watched);
    return button && button->hasFocus() && (qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button));
}

class KeyboardFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Shortcuts come before the key reaches the focused widget: a window's Return
            // shortcut (a Save, a page's default action) would run instead of the focused
            // Revert or Back. The button claims the key, which then arrives as a key press.
            if (isPlainReturn(static_cast<QKeyEvent*>(event)) && isFocusedClickButton(watched)) {
                event->accept();
                return true;
            }
            // An open drop-down list chooses its item on Return, and closes as it does: a
            // window's Return shortcut would match once it is closed and run as well. The key
            // goes on to the list, taken from the shortcuts; the press that follows has nothing
            // left to do once the list has closed.
            if (isPlainReturn(static_cast<QKeyEvent*>(event)) && QApplication::activePopupWidget()) {
                returnInPopup_ = QApplication::activePopupWidget();
                returnGivenToPopup_ = true;
                event->accept();
                return false;
            }
            break;
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (isPlainReturn(key) && std::exchange(returnGivenToPopup_, false)) {
                const bool closed = !returnInPopup_ || QApplication::activePopupWidget() != returnInPopup_;
                returnInPopup_ = nullptr;
                if (closed) {
                    event->accept();
                    return true;
                }
            }
            if (isPlainReturn(key)) {
                // A focused push or tool button clicks, as it does on Space; check boxes and
                // radio buttons leave Return to the default button of their dialog.
                if (isFocusedClickButton(watched)) {
                    auto* button = static_cast<QAbstractButton*>(watched);
                    if (button->isEnabled() && !key->isAutoRepeat()) button->animateClick();
                    return true;
                }
            }
            if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && !selectingLink_)
                if (auto* label = qobject_cast<QLabel*>(watched);
                    label && label->hasFocus() && label->text().count(QLatin1String("<a ")) == 1) {
                    // A label with one link would keep the focus on its link: Tab goes on.
                    const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
                    for (QWidget* next = forward ? label->nextInFocusChain() : label->previousInFocusChain();
                         next && next != label;
                         next = forward ? next->nextInFocusChain() : next->previousInFocusChain())
                        if (next->window() == label->window() && !next->isWindow() && next->isVisible() &&
                            next->isEnabled() && (next->focusPolicy() & Qt::TabFocus) && !next->focusProxy()) {
                            next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                            return true;
                        }
                }
            if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::NoModifier) {
                auto* widget = qobject_cast<QWidget*>(watched);
                if (QMenuBar* bar = widget
                                        ? widget->window()->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly)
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
        case QEvent::FocusIn:
            if (auto* widget = qobject_cast<QWidget*>(watched)) {
                const auto reason = static_cast<QFocusEvent*>(event)->reason();
                // A scroll area scrolls to a field that Tab reaches inside it, but not to one that
                // Tab reaches from outside it (from the window's buttons below it).
                if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
                    for (QWidget* parent = widget->parentWidget(); parent && !parent->isWindow();
                         parent = parent->parentWidget())
                        if (auto* area = qobject_cast<QScrollArea*>(parent);
                            area && area->widget() && area->widget()->isAncestorOf(widget))
                            area->ensureWidgetVisible(widget);
            }
            if (auto* label = qobject_cast<QLabel*>(watched); label && !selectingLink_ && hasKeyboardLinks(label)) {
                const auto reason = static_cast<QFocusEvent*>(event)->reason();
                if (reason != Qt::MouseFocusReason && reason != Qt::PopupFocusReason && !label->hasSelectedText()) {
                    // A label that the keyboard reaches shows its first link selected, which
                    // Return then opens; the label's own Tab handling selects it.
                    selectingLink_ = true;
                    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
                    QApplication::sendEvent(label, &tab);
                    selectingLink_ = false;
                }
            }
            break;
        case QEvent::Show:
            if (auto* menu = qobject_cast<QMenu*>(watched)) assignMenuMnemonics(menu);
            if (wantsMnemonic(watched)) assignMnemonics(static_cast<QWidget*>(watched)->window());
            break;
        default:
            if (event->type() == wantsMnemonicEvent())
                if (auto* button = qobject_cast<QAbstractButton*>(watched); button && button->isVisible())
                    assignMnemonics(button->window());
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static bool hasKeyboardLinks(const QLabel* label) {
        return (label->textInteractionFlags() & Qt::LinksAccessibleByKeyboard) &&
               label->textFormat() != Qt::PlainText && label->text().contains(QLatin1String("<a "));
    }

    bool selectingLink_ = false;
    // The popup that Return was last given to, until its key press comes.
    bool returnGivenToPopup_ = false;
    QPointer<QWidget> returnInPopup_;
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
    const auto wordStart = [&](qsizetype i) { return i == 0 || text[i - 1].isSpace(); };
    // The line under a J runs into its hook, so that the text seems to have no mnemonic: a J is
    // chosen only where no other letter is free.
    const auto shows = [&](qsizetype i) { return text[i].toLower() != QLatin1Char('j'); };
    qsizetype chosen = -1;
    for (const bool anyLetter : {false, true})
        for (const bool atWordStart : {true, false})
            for (qsizetype i = 0; i < text.size() && chosen < 0; ++i)
                if ((!atWordStart || wordStart(i)) && (anyLetter || shows(i)) && freeAt(i)) chosen = i;
    if (chosen < 0) return text;
    // The text's own ampersands are doubled already ("&&"), so a letter never follows one.
    QString marked = text;
    marked.insert(chosen, QLatin1Char('&'));
    return marked;
}

void clickOnKey(QAbstractButton* button, const QKeySequence& key) {
    // A shortcut of the button's is live only while the button is shown and enabled.
    auto* shortcut = new QShortcut(key, button);
    shortcut->setContext(Qt::WindowShortcut);
    shortcut->setProperty(clicksButtonProperty, true);
    QObject::connect(shortcut, &QShortcut::activated, button, [button] {
        if (button->isEnabled() && button->isVisible()) button->click();
    });
}

bool clicksItsButton(const QObject* shortcut) { return shortcut->property(clicksButtonProperty).toBool(); }

void makeEscapeButton(QAbstractButton* button) { clickOnKey(button, QKeySequence(Qt::Key_Escape)); }

void makeReturnButton(QAbstractButton* button) {
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) clickOnKey(button, QKeySequence(key));
}

void setTextKeepingMnemonic(QAbstractButton* button, const QString& text) {
    const QChar had = mnemonicOf(button->text());
    QString marked = text;
    if (!had.isNull() && mnemonicOf(text).isNull()) {
        // Every other letter of the text counts as taken, so that the one it had is chosen.
        std::set<QChar> others;
        for (const QChar letter : text)
            if (letter.toLower() != had) others.insert(letter.toLower());
        marked = withMnemonic(text, others);
    }
    button->setText(marked);
    // A text without a letter takes one that is free in its window, where the key handling is
    // installed (as a button that shows does).
    if (mnemonicOf(marked).isNull()) {
        QEvent wants(wantsMnemonicEvent());
        QCoreApplication::sendEvent(button, &wants);
    }
}

namespace {

// Scrolls each scroll area around the widget so that it shows, now and once the page's layout has
// settled on the next turn (a page that has just shown may not have its sizes yet).
void scrollIntoView(QWidget* widget) {
    const auto reveal = [widget = QPointer<QWidget>(widget)] {
        if (!widget) return;
        for (QWidget* parent = widget->parentWidget(); parent && !parent->isWindow(); parent = parent->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(parent);
                area && area->widget() && area->widget()->isAncestorOf(widget))
                area->ensureWidgetVisible(widget);
    };
    reveal();
    QTimer::singleShot(0, widget, reveal);
}

} // namespace

bool takeFirstFocus(QWidget* page) {
    const auto isStop = [page](const QWidget* widget) {
        return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
               widget->window() == page->window();
    };
    const auto isField = [](const QWidget* widget) {
        const auto* text = qobject_cast<const QTextEdit*>(widget);
        const auto* plain = qobject_cast<const QPlainTextEdit*>(widget);
        return qobject_cast<const QLineEdit*>(widget) || (text && !text->isReadOnly()) ||
               (plain && !plain->isReadOnly());
    };
    QWidget* focus = page->window()->focusWidget();
    if (focus && focus->focusProxy()) focus = focus->focusProxy();
    // A field of the page that is being typed into keeps the focus.
    if (focus && isStop(focus) && isField(focus) && page->isAncestorOf(focus)) return true;
    QWidget* first = nullptr;
    QWidget* field = nullptr;
    for (QWidget* widget = page->nextInFocusChain(); widget && widget != page && !field;
         widget = widget->nextInFocusChain()) {
        if (!page->isAncestorOf(widget) || !isStop(widget)) continue;
        if (isField(widget))
            field = widget;
        else if (!first)
            first = widget;
    }
    if (field) {
        field->setFocus(Qt::OtherFocusReason);
        // The field that the page gives the focus to shows, at any size of the text.
        scrollIntoView(field);
    } else if (first && !(focus && isStop(focus)))
        first->setFocus(Qt::OtherFocusReason);
    return field != nullptr;
}

void assignMenuMnemonics(QMenu* menu) {
    std::set<QChar> taken;
    for (const QAction* action : menu->actions())
        if (const QChar letter = mnemonicOf(action->text()); !letter.isNull()) taken.insert(letter);
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || action->text().isEmpty() || !mnemonicOf(action->text()).isNull()) continue;
        const QString marked = withMnemonic(action->text(), taken);
        if (const QChar letter = mnemonicOf(marked); !letter.isNull()) {
            taken.insert(letter);
            action->setText(marked);
        }
    }
}

void assignMnemonics(QWidget* window) {
    std::set<QChar> taken;
    std::vector<QAbstractButton*> unmarked, unmarkedTools;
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
        if (!mnemonicOf(button->text()).isNull())
            note(button->text());
        else if (!button->isVisibleTo(window) || button->text().isEmpty())
            continue;
        else if (qobject_cast<QPushButton*>(button))
            unmarked.push_back(button);
        else if (auto* tool = qobject_cast<QToolButton*>(button); tool && showsText(tool))
            unmarkedTools.push_back(button);
    }
    // The push buttons (a page's Cancel, its primary action) choose first, the tool buttons of
    // a bar from the letters left.
    unmarked.insert(unmarked.end(), unmarkedTools.begin(), unmarkedTools.end());
    for (QAbstractButton* button : unmarked) {
        const QString marked = withMnemonic(button->text(), taken);
        if (marked == button->text()) continue;
        note(marked);
        auto* tool = qobject_cast<QToolButton*>(button);
        if (QAction* action = tool ? tool->defaultAction() : nullptr)
            // The button takes its text from its action whenever the action changes.
            action->setIconText(marked);
        else
            button->setText(marked);
    }
}

namespace {

// Gives a view a current cell when it takes the focus.
class CurrentRowOnFocus : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The mark of the current row spans the view, past the cell that Qt repaints.
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            if (auto* view = qobject_cast<QAbstractItemView*>(watched)) view->viewport()->update();
        // Qt gives the first row on Tab, and none when that row is disabled (a video that cannot
        // be chosen): then the first enabled row, or the first.
        if (event->type() == QEvent::FocusIn)
            if (auto* view = qobject_cast<QAbstractItemView*>(watched);
                view && view->model() && view->selectionModel() && !view->currentIndex().isValid()) {
                const QAbstractItemModel* model = view->model();
                const int rows = model->rowCount(view->rootIndex());
                int row = 0;
                while (row < rows && !(model->flags(model->index(row, 0, view->rootIndex())) & Qt::ItemIsEnabled))
                    ++row;
                if (rows > 0)
                    view->selectionModel()->setCurrentIndex(model->index(row < rows ? row : 0, 0, view->rootIndex()),
                                                            QItemSelectionModel::NoUpdate);
            }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void makeRowsKeyboardReachable(QAbstractItemView* view) {
    view->setTabKeyNavigation(false);
    if ((view->focusPolicy() & Qt::StrongFocus) != Qt::StrongFocus) view->setFocusPolicy(Qt::StrongFocus);
    view->installEventFilter(new CurrentRowOnFocus(view));
    if (QItemSelectionModel* selection = view->selectionModel())
        QObject::connect(selection, &QItemSelectionModel::currentChanged, view, [view] { view->viewport()->update(); });
}

namespace {

// Opens the menu of a view's current row on the context-menu key.
class RowMenuOnKeys : public QObject {
public:
    RowMenuOnKeys(QAbstractItemView* view, int column, std::function<QMenu*(int, QWidget*)> menuOf)
        : QObject(view), view_(view), column_(column), menuOf_(std::move(menuOf)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != view_) return QObject::eventFilter(watched, event);
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
            if ((key->key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
                (key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier))
                return open();
        }
        // The window system may deliver the Menu key as a context menu of the focused widget,
        // at the mouse pointer: the keyboard's menu belongs to the current row all the same.
        if (event->type() == QEvent::ContextMenu &&
            static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard)
            return open();
        return QObject::eventFilter(watched, event);
    }

private:
    bool open() {
        // One key may arrive both as a key and as a context menu: one menu opens.
        if (menu_ && menu_->isVisible()) return true;
        const QModelIndex current = view_->currentIndex();
        if (!current.isValid() || !view_->model()) return true;
        QMenu* menu = menuOf_(current.row(), view_);
        if (!menu) return true;
        if (menu->isEmpty()) {
            delete menu;
            return true;
        }
        menu->setAttribute(Qt::WA_DeleteOnClose);
        const QModelIndex cell = view_->model()->index(current.row(), column_, current.parent());
        view_->scrollTo(cell);
        const QRect rect = view_->visualRect(cell);
        menu->popup(view_->viewport()->mapToGlobal(rect.isValid() ? rect.bottomLeft() : QPoint()));
        // As a menu that the keyboard opens elsewhere, it starts on its first item.
        for (QAction* action : menu->actions())
            if (action->isEnabled() && action->isVisible() && !action->isSeparator()) {
                menu->setActiveAction(action);
                break;
            }
        menu_ = menu;
        return true;
    }

    QAbstractItemView* view_;
    int column_;
    std::function<QMenu*(int, QWidget*)> menuOf_;
    QPointer<QMenu> menu_;
};

} // namespace

void openRowMenuOnKeys(QAbstractItemView* view, int column, std::function<QMenu*(int row, QWidget* parent)> menuOf) {
    view->installEventFilter(new RowMenuOnKeys(view, column, std::move(menuOf)));
}

void paintCurrentRowMark(QAbstractItemView* view) {
    const QModelIndex current = view->currentIndex();
    if (!view->hasFocus() || !current.isValid()) return;
    const QRect cell = view->visualRect(current);
    if (cell.isEmpty()) return;
    QPainter painter(view->viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(view->palette().color(QPalette::Highlight), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(0, cell.top(), view->viewport()->width(), cell.height()).adjusted(1, 1, -1, -1), 3,
                            3);
}

QStyle* makeKeyboardStyle(QStyle* base) { return new KeyboardStyle(base); }

QStyle* makeApplicationStyle(QStyle* base) { return makeKeyboardStyle(BandedStyle::around(base)); }

QObject* makeKeyboardFilter(QObject* parent) { return new KeyboardFilter(parent); }

void installKeyboardAccess(QApplication& application) {
    QApplication::setStyle(makeApplicationStyle(QStyleFactory::create(QApplication::style()->name())));
    application.installEventFilter(makeKeyboardFilter(&application));
}

} // namespace Quarlo
