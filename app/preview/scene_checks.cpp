#include "preview/scene_checks.h"

#include "widgets/keyboard_access.h"
#include "widgets/palette_contrast.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyleOptionButton>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

namespace Quarlo {

namespace {

// A widget's name in a problem: its class, its object name and its text.
std::string describe(const QWidget* widget) {
    std::string name = widget->metaObject()->className();
    if (!widget->objectName().isEmpty()) name += " \"" + widget->objectName().toStdString() + "\"";
    QString text;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    else if (const auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text();
    else if (const auto* field = qobject_cast<const QLineEdit*>(widget))
        text = field->accessibleName();
    else if (widget->isWindow() && widget->accessibleName().isEmpty())
        text = widget->windowTitle();
    else
        text = widget->accessibleName();
    text.remove(QLatin1Char('&'));
    if (!text.isEmpty()) name += " (" + text.left(60).toStdString() + ")";
    return name;
}

// Whether the widget is one part of a control that another widget is (a combo box's field, a
// spin box's field, a tab bar's scroll buttons, a field's clear button).
bool isPartOfControl(const QWidget* widget) {
    for (const QWidget* parent = widget->parentWidget(); parent && !parent->isWindow(); parent = parent->parentWidget())
        if (qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent) ||
            qobject_cast<const QTabBar*>(parent) || qobject_cast<const QLineEdit*>(parent) ||
            qobject_cast<const QScrollBar*>(parent))
            return true;
    return false;
}

bool hasLink(const QLabel* label) {
    return label->text().contains(QLatin1String("<a ")) && label->textFormat() != Qt::PlainText;
}

// The widgets a person works with: what the keyboard must reach.
bool isControl(const QWidget* widget) {
    if (isPartOfControl(widget)) return false;
    // A list's header sorts with the mouse; the list itself takes the keys.
    if (qobject_cast<const QScrollBar*>(widget) || qobject_cast<const QHeaderView*>(widget)) return false;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return hasLink(label);
    if (const auto* text = qobject_cast<const QTextEdit*>(widget))
        return !text->isReadOnly() || (text->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(widget))
        return !text->isReadOnly() || (text->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    if (const auto* view = qobject_cast<const QAbstractItemView*>(widget))
        return view->model() && view->model()->rowCount(view->rootIndex()) > 0;
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QTabBar*>(widget);
}

// The window whose controls the keyboard works in: an alert or sheet open over the window, or
// the window itself.
QWidget* keyboardWindow(QWidget* window) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget != window && widget->isVisible() && qobject_cast<QDialog*>(widget) && widget->parentWidget() &&
            widget->parentWidget()->window() == window)
            return widget;
    return window;
}

void sendKey(QWidget* receiver, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(receiver, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(receiver, &release);
}

void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// The keyboard's window of the scene, active, with no menu open; none where the keys are not
// ours to check: Qt's own file dialog stands in for the desktop's, whose keyboard is the
// desktop's concern.
QWidget* activeKeyboardWindow(QWidget* shown) {
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    QWidget* window = keyboardWindow(shown);
    if (qobject_cast<QFileDialog*>(window)) return nullptr;
    window->activateWindow();
    QApplication::setActiveWindow(window);
    settle();
    return window;
}

// The enabled controls shown in the window.
std::vector<QWidget*> shownControls(QWidget* window) {
    std::vector<QWidget*> controls;
    for (QWidget* widget : window->findChildren<QWidget*>())
        if (widget->window() == window && widget->isVisibleTo(window) && widget->isEnabled() && isControl(widget))
            controls.push_back(widget);
    return controls;
}

} // namespace

std::vector<std::string> tabChainProblems(QWidget* shown) {
    // A field's cursor, which marks its focus, stays on rather than blinking.
    QApplication::setCursorFlashTime(0);
    std::vector<std::string> problems;
    QWidget* window = activeKeyboardWindow(shown);
    if (!window) return problems;
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != window) {
        sendKey(window, Qt::Key_Tab);
        focus = QApplication::focusWidget();
    }
    if (!focus || focus->window() != window) {
        if (!shownControls(window).empty()) problems.push_back("Tab reaches no control of the window");
        return problems;
    }
    // A window may hold the focus in a widget that is no Tab stop, so that no field shows it at
    // first: the walk starts where Tab goes from there.
    if (!(focus->focusPolicy() & Qt::TabFocus) && !focus->focusProxy()) {
        sendKey(focus, Qt::Key_Tab);
        settle();
        focus = QApplication::focusWidget();
        if (!focus || focus->window() != window) {
            problems.push_back("Tab reaches no control of the window");
            return problems;
        }
    }
    // A page may build its widgets again as the focus leaves a field: the stops are watched.
    std::vector<QPointer<QWidget>> stops;
    std::set<QWidget*> visited;
    for (int step = 0; step < 400 && focus; ++step) {
        stops.emplace_back(focus);
        visited.insert(focus);
        const QImage focused = focus->grab().toImage();
        QPointer<QWidget> left(focus);
        sendKey(focus, Qt::Key_Tab);
        settle();
        QWidget* next = QApplication::focusWidget();
        if (!next || next->window() != window) {
            problems.push_back("Tab leaves the window from " +
                               (left ? describe(left) : std::string("a removed widget")));
            break;
        }
        if (next == left) {
            // The one control of a window keeps the focus; any other control should have taken it.
            if (shownControls(window).size() > 1) problems.push_back("Tab stays in " + describe(next));
            break;
        }
        if (left && left->grab().toImage() == focused)
            problems.push_back(describe(left) + " shows no mark of the focus");
        if (visited.contains(next)) break;
        focus = next;
    }
    std::set<QWidget*> reached;
    for (QWidget* stop : stops) {
        if (!stop) continue;
        reached.insert(stop);
        bool ofControl = isControl(stop);
        for (QWidget* parent = stop->parentWidget(); parent && parent != window; parent = parent->parentWidget()) {
            if (isControl(parent) || stop == parent->focusProxy()) ofControl = true;
            reached.insert(parent);
        }
        if (!ofControl && !isPartOfControl(stop))
            problems.push_back("Tab stops at " + describe(stop) + ", which is no control");
    }
    for (QWidget* control : shownControls(window)) {
        if (reached.contains(control) || (control->focusProxy() && reached.contains(control->focusProxy()))) continue;
        // Radio buttons of one choice are one stop, and so are the buttons of an exclusive group
        // (a segmented control): the arrow keys move between them.
        const auto* grouped = qobject_cast<const QAbstractButton*>(control);
        const QButtonGroup* group =
            grouped && grouped->group() && grouped->group()->exclusive() ? grouped->group() : nullptr;
        if ((qobject_cast<QRadioButton*>(control) || group) &&
            std::any_of(stops.begin(), stops.end(), [control, group](const QPointer<QWidget>& stop) {
                if (group) {
                    const auto* button = qobject_cast<const QAbstractButton*>(stop.data());
                    return button && button->group() == group;
                }
                return qobject_cast<const QRadioButton*>(stop.data()) &&
                       stop->parentWidget() == control->parentWidget();
            }))
            continue;
        problems.push_back("Tab does not reach " + describe(control));
    }
    return problems;
}

namespace {

QColor pixel(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }

// The most frequent colour of the rectangle's pixels.
QColor dominantColour(const QImage& image, const QRect& rect) {
    std::map<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == counts.end() ? QColor() : QColor(most->first);
}

// The most frequent colour of a ring of `width` pixels around the rectangle.
QColor surroundingColour(const QImage& image, const QRect& rect, int width) {
    std::map<QRgb, int> counts;
    const QRect outer = rect.adjusted(-width, -width, width, width).intersected(image.rect());
    for (int y = outer.top(); y <= outer.bottom(); ++y)
        for (int x = outer.left(); x <= outer.right(); ++x)
            if (!rect.contains(x, y)) ++counts[image.pixel(x, y) | 0xFF000000u];
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == counts.end() ? QColor() : QColor(most->first);
}

// The largest contrast of a pixel of the rectangle with the colour.
double largestContrast(const QImage& image, const QRect& rect, const QColor& against) {
    double largest = 1;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            largest = std::max(largest, contrastRatio(pixel(image, x, y), against));
    return largest;
}

// Texts need 3:1 against their ground at their strongest pixels (anti-aliased edges are
// weaker); an outline needs to be seen at all beside what lies around it.
constexpr double textContrast = 3.0;
constexpr double outlineContrast = 1.5;

std::string ratio(double value) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

} // namespace

std::vector<std::string> contrastProblems(QWidget* shown) {
    QWidget* window = keyboardWindow(shown);
    const QImage picture = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal scale = picture.devicePixelRatio();
    std::vector<std::string> problems;
    const auto inPicture = [&](const QWidget* widget, const QRect& local) {
        const QRect visible = widget->visibleRegion().boundingRect().intersected(local);
        const QRect mapped(widget->mapTo(window, visible.topLeft()) * scale, visible.size() * scale);
        return mapped.intersected(picture.rect());
    };
    // The texts of labels, the secondary and fainter captions among them.
    for (QLabel* label : window->findChildren<QLabel*>()) {
        // A separator ("·") is no text to read.
        const QString text = label->text();
        if (label->window() != window || !label->isVisible() || !label->isEnabled() ||
            std::none_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); }))
            continue;
        const QRect area = inPicture(label, label->contentsRect());
        if (area.width() < 4 || area.height() < 4) continue;
        const QColor ground = dominantColour(picture, area);
        const double contrast = largestContrast(picture, area, ground);
        if (contrast < textContrast)
            problems.push_back("the text of " + describe(label) + " has a contrast of " + ratio(contrast) +
                               ":1 with its ground");
    }
    for (QWidget* control : shownControls(window)) {
        if (!control->isVisible()) continue;
        const QRect area = inPicture(control, control->rect());
        if (area.width() < 4 || area.height() < 4) continue;
        QString text;
        if (const auto* button = qobject_cast<const QAbstractButton*>(control))
            text = button->text();
        else if (const auto* field = qobject_cast<const QLineEdit*>(control))
            text = field->text();
        else if (const auto* combo = qobject_cast<const QComboBox*>(control))
            text = combo->currentText();
        if (auto* check = qobject_cast<QAbstractButton*>(control);
            check && (qobject_cast<QCheckBox*>(control) || qobject_cast<QRadioButton*>(control))) {
            QStyleOptionButton option;
            option.initFrom(check);
            const QRect indicator =
                inPicture(control, control->style()->subElementRect(qobject_cast<QCheckBox*>(control)
                                                                        ? QStyle::SE_CheckBoxIndicator
                                                                        : QStyle::SE_RadioButtonIndicator,
                                                                    &option, control));
            if (indicator.width() >= 4 && indicator.height() >= 4) {
                const QColor under = surroundingColour(picture, indicator, 2);
                const double contrast = largestContrast(picture, indicator, under);
                if (contrast < outlineContrast)
                    problems.push_back("the box of " + describe(control) + " stands out " + ratio(contrast) +
                                       ":1 from what lies under it");
            }
        }
        if (!text.isEmpty() && !qobject_cast<QLabel*>(control)) {
            const QColor ground = dominantColour(picture, area);
            const double contrast = largestContrast(picture, area, ground);
            if (contrast < textContrast)
                problems.push_back("the text of " + describe(control) + " has a contrast of " + ratio(contrast) +
                                   ":1 with its ground");
        } else if (qobject_cast<QLineEdit*>(control) || qobject_cast<QComboBox*>(control)) {
            const QColor under = surroundingColour(picture, area, 3);
            const double contrast = largestContrast(picture, area, under);
            if (contrast < outlineContrast)
                problems.push_back("the outline of " + describe(control) + " stands out " + ratio(contrast) +
                                   ":1 from what lies under it");
        }
        // The check boxes that item views draw in their rows.
        if (auto* view = qobject_cast<QAbstractItemView*>(control); view && view->model()) {
            QAbstractItemModel* model = view->model();
            for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
                for (int column = 0; column < model->columnCount(view->rootIndex()); ++column) {
                    const QModelIndex index = model->index(row, column, view->rootIndex());
                    if (!(model->flags(index) & Qt::ItemIsUserCheckable) || !index.data(Qt::CheckStateRole).isValid())
                        continue;
                    const QRect cell = view->visualRect(index);
                    if (!view->viewport()->rect().contains(cell)) continue;
                    QStyleOptionViewItem option;
                    option.initFrom(view);
                    option.rect = cell;
                    option.features = QStyleOptionViewItem::HasCheckIndicator;
                    const QRect box =
                        inPicture(view->viewport(),
                                  view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view));
                    if (box.width() < 4 || box.height() < 4) continue;
                    const QColor under = dominantColour(picture, inPicture(view->viewport(), cell));
                    const double contrast = largestContrast(picture, box, under);
                    if (contrast < outlineContrast)
                        problems.push_back("the check box of row " + std::to_string(row + 1) + " of " +
                                           describe(control) + " stands out " + ratio(contrast) + ":1 from its row");
                }
        }
    }
    return problems;
}

namespace {

// What the keys of the check ran: the buttons they clicked, the other shortcuts and the actions
// they triggered, the dialogs they closed and the boxes and menus they opened. While it lives,
// every button, shortcut, action and dialog of the application does nothing but tell it.
class KeyWatch : public QObject {
public:
    struct Ran {
        QPointer<QAbstractButton> button; // the button clicked, if one was
        QPointer<QAction> action;         // the action triggered, if one was
        std::string what;
    };

    KeyWatch() {
        for (QWidget* widget : QApplication::allWidgets()) {
            before_.insert(widget);
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                // A button with a menu shows it as it is pressed: that goes too.
                QObject::disconnect(button, &QAbstractButton::pressed, nullptr, nullptr);
                QObject::disconnect(button, &QAbstractButton::released, nullptr, nullptr);
                QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
                QObject::disconnect(button, &QAbstractButton::toggled, nullptr, nullptr);
                connect(button, &QAbstractButton::clicked, this, [this, button] {
                    ran_.push_back({button, nullptr, "clicks " + describe(button)});
                });
            }
            if (auto* dialog = qobject_cast<QDialog*>(widget)) {
                QObject::disconnect(dialog, &QDialog::finished, nullptr, nullptr);
                QObject::disconnect(dialog, &QDialog::accepted, nullptr, nullptr);
                QObject::disconnect(dialog, &QDialog::rejected, nullptr, nullptr);
                connect(dialog, &QDialog::finished, this, [this, dialog] {
                    ran_.push_back({nullptr, nullptr, "closes " + describe(dialog)});
                });
            }
            for (QAction* action : widget->actions()) {
                if (!actions_.insert(action).second) continue;
                QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
                connect(action, &QAction::triggered, this, [this, action] {
                    ran_.push_back(
                        {nullptr, action, "runs the command " + action->text().remove(QLatin1Char('&')).toStdString()});
                });
            }
            // A shortcut that clicks its button is seen in the click; any other runs an action
            // of its own.
            for (QShortcut* shortcut : widget->findChildren<QShortcut*>(Qt::FindDirectChildrenOnly)) {
                if (clicksItsButton(shortcut)) continue;
                QObject::disconnect(shortcut, &QShortcut::activated, nullptr, nullptr);
                QObject::disconnect(shortcut, &QShortcut::activatedAmbiguously, nullptr, nullptr);
                connect(shortcut, &QShortcut::activated, this, [this, shortcut, widget] {
                    ran_.push_back(
                        {nullptr, nullptr,
                         "runs the shortcut " + shortcut->key().toString().toStdString() + " of " + describe(widget)});
                });
            }
        }
        // A box or menu that opens all the same is closed as soon as it shows.
        guard_.setInterval(0);
        connect(&guard_, &QTimer::timeout, this, [this] {
            for (QWidget* opened : {QApplication::activePopupWidget(), QApplication::activeModalWidget()})
                if (opened && !before_.contains(opened)) {
                    ran_.push_back({nullptr, nullptr, "opens " + describe(opened)});
                    before_.insert(opened);
                    opened->hide();
                }
        });
        guard_.start();
    }

    // Presses the key in the widget, as the window system would deliver it, and waits for what it
    // ran: a button that the key pressed clicks as its press ends.
    std::vector<Ran> press(QWidget* receiver, Qt::Key key) {
        ran_.clear();
        QTest::keyClick(receiver, key);
        QElapsedTimer waited;
        waited.start();
        const auto anyDown = [] {
            const auto widgets = QApplication::allWidgets();
            return std::any_of(widgets.begin(), widgets.end(), [](QWidget* widget) {
                const auto* button = qobject_cast<const QAbstractButton*>(widget);
                return button && button->isDown();
            });
        };
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        } while (anyDown() && waited.elapsed() < 10000);
        settle();
        // A tool button's click runs its own action: that is the click's.
        std::vector<Ran> ran = std::exchange(ran_, {});
        std::set<const QAction*> ownActions;
        for (const Ran& one : ran)
            if (const auto* tool = qobject_cast<const QToolButton*>(one.button.data()); tool && tool->defaultAction())
                ownActions.insert(tool->defaultAction());
        std::erase_if(ran,
                      [&ownActions](const Ran& one) { return one.action && ownActions.contains(one.action.data()); });
        return ran;
    }

    // A window that the check itself opens (a drop-down's list), which the guard leaves open.
    void expect(QWidget* window) { before_.insert(window); }

private:
    std::set<QWidget*> before_;
    std::set<QAction*> actions_;
    std::vector<Ran> ran_;
    QTimer guard_;
};

std::string joined(const std::vector<KeyWatch::Ran>& ran) {
    std::string text;
    for (const auto& one : ran) text += (text.empty() ? "" : ", then ") + one.what;
    return text;
}

// The plain words of a button's text: no mnemonic, no ellipsis.
QString plainText(const QAbstractButton* button) {
    QString text = button->text();
    text.remove(QLatin1Char('&'));
    text.remove(QChar(0x2026));
    return text.trimmed();
}

} // namespace

std::vector<std::string> keyProblems(QWidget* shown) {
    std::vector<std::string> problems;
    QWidget* window = activeKeyboardWindow(shown);
    if (!window) return problems;
    QPointer<QWidget> start = QApplication::focusWidget();
    if (!start || start->window() != window) start = window;

    // Alt with a letter reaches one control: no two of the window share their mnemonic.
    std::map<QChar, std::vector<std::string>> mnemonics;
    if (auto* bar = window->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
        bar && bar->isVisibleTo(window))
        for (const QAction* action : bar->actions())
            if (const QChar letter = mnemonicOf(action->text()); !letter.isNull())
                mnemonics[letter].push_back("the menu " + action->text().remove(QLatin1Char('&')).toStdString());
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->window() != window || !widget->isVisibleTo(window)) continue;
        QString text;
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            text = button->text();
        else if (const auto* label = qobject_cast<const QLabel*>(widget); label && label->buddy())
            text = label->text();
        if (const QChar letter = mnemonicOf(text); !letter.isNull()) mnemonics[letter].push_back(describe(widget));
    }
    for (const auto& [letter, holders] : mnemonics)
        if (holders.size() > 1) {
            std::string names;
            for (const auto& holder : holders) names += (names.empty() ? "" : " and ") + holder;
            problems.push_back("Alt+" + QString(letter).toUpper().toStdString() + " is the mnemonic of " + names);
        }

    KeyWatch watch;

    std::vector<QPointer<QAbstractButton>> buttons, cancels;
    std::vector<QPointer<QComboBox>> dropDowns;
    for (QWidget* control : shownControls(window)) {
        if (auto* combo = qobject_cast<QComboBox*>(control); combo && !combo->isEditable() && combo->count() > 1)
            dropDowns.emplace_back(combo);
        auto* button = qobject_cast<QAbstractButton*>(control);
        if (!button || !(qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button))) continue;
        if (button->focusPolicy() & Qt::TabFocus) buttons.emplace_back(button);
        if (const QString text = plainText(button); text == QLatin1String("Cancel") || text == QLatin1String("Back"))
            cancels.emplace_back(button);
    }

    for (const QPointer<QAbstractButton>& button : buttons) {
        if (!button || !button->isVisible() || !button->isEnabled()) continue;
        button->setFocus(Qt::TabFocusReason);
        settle();
        if (QApplication::focusWidget() != button) continue;
        const auto ran = watch.press(button, Qt::Key_Return);
        if (ran.size() == 1 && ran.front().button == button) continue;
        problems.push_back("Return on " + describe(button) + (ran.empty() ? " does nothing" : " " + joined(ran)));
    }

    // Escape from where the focus stood as the scene showed.
    if (!cancels.empty()) {
        QWidget* from = start && start->isVisible() ? start.data() : window;
        from->setFocus(Qt::OtherFocusReason);
        settle();
        const auto ran = watch.press(QApplication::focusWidget() ? QApplication::focusWidget() : from, Qt::Key_Escape);
        const bool cancelled = ran.size() == 1 && std::any_of(cancels.begin(), cancels.end(),
                                                              [&](const QPointer<QAbstractButton>& cancel) {
                                                                  return cancel && cancel == ran.front().button;
                                                              });
        if (!cancelled)
            problems.push_back("Escape " + (ran.empty() ? std::string("does nothing") : joined(ran)) + " where " +
                               describe(cancels.front()) + " stands");
    }

    // Return in an open drop-down list chooses the item below the current one, and runs nothing
    // else: no default action of the window, no button, no box. Last, as each choice is kept.
    for (const QPointer<QComboBox>& combo : dropDowns) {
        if (!combo || !combo->isVisible() || !combo->isEnabled() || combo->window() != window) continue;
        QAbstractItemView* list = combo->view();
        watch.expect(list->window());
        combo->setFocus(Qt::TabFocusReason);
        combo->showPopup();
        settle();
        // Offscreen, the open list is the active window, and no window is once it has closed; a
        // window manager keeps the window active under its list, where its Return shortcuts are live.
        const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
        if (offscreen) {
            QApplication::setActiveWindow(window);
            settle();
        }
        if (!list->isVisible()) {
            problems.push_back("the list of " + describe(combo) + " does not open");
            continue;
        }
        int chosen = combo->currentIndex() + 1;
        while (chosen < combo->count() &&
               !(combo->model()->flags(combo->model()->index(chosen, combo->modelColumn(), combo->rootModelIndex())) &
                 Qt::ItemIsEnabled))
            ++chosen;
        if (chosen >= combo->count()) chosen = 0;
        list->setCurrentIndex(combo->model()->index(chosen, combo->modelColumn(), combo->rootModelIndex()));
        const QString item = combo->itemText(chosen);
        const std::string inList = "Return in the open list of " + describe(combo);
        int choices = 0;
        const QMetaObject::Connection counting =
            QObject::connect(combo, &QComboBox::activated, &watch, [&choices] { ++choices; });
        const auto ran = watch.press(list, Qt::Key_Return);
        QObject::disconnect(counting);
        if (offscreen) {
            QApplication::setActiveWindow(window);
            settle();
        }
        if (!ran.empty()) problems.push_back(inList + " " + joined(ran));
        // A choice may build its page anew, the drop-down with it: the choice was made.
        if (!combo) continue;
        if (list->isVisible()) {
            combo->hidePopup();
            settle();
            problems.push_back(inList + " leaves it open");
        } else if (choices != 1) {
            problems.push_back(inList + " does not choose \u201C" + item.toStdString() + "\u201D");
        }
    }
    return problems;
}

namespace {

struct ChecksRun {
    SceneChecks checks;
    std::string scene;
    bool ran = false;
    bool failed = false;
};

ChecksRun& checksRun() {
    static ChecksRun run;
    return run;
}

} // namespace

void chooseSceneChecks(SceneChecks checks, std::string scene) {
    checksRun().checks = checks;
    checksRun().scene = std::move(scene);
}

void runSceneChecks(QWidget* window) {
    ChecksRun& run = checksRun();
    if (run.ran || !window || (!run.checks.tabChain && !run.checks.contrast)) return;
    run.ran = true;
    std::vector<std::string> problems;
    // The contrast is measured before the focus moves, so that no focus ring stands in for a
    // text.
    if (run.checks.contrast) problems = contrastProblems(window);
    if (run.checks.tabChain) {
        const auto more = tabChainProblems(window);
        problems.insert(problems.end(), more.begin(), more.end());
        // Last: it leaves the buttons of the scene doing nothing.
        const auto keys = keyProblems(window);
        problems.insert(problems.end(), keys.begin(), keys.end());
    }
    for (const auto& problem : problems) std::fprintf(stderr, "%s: %s\n", run.scene.c_str(), problem.c_str());
    if (!problems.empty()) run.failed = true;
}

bool sceneChecksFailed() { return checksRun().failed; }

} // namespace Quarlo
