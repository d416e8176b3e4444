// What the application adds to its widgets for people who use the keyboard: Return and Enter
// click the focused push or tool button as Space does (before any shortcut of the window, such
// as a page's default action, can take them), Return in an open drop-down list chooses its item
// and runs no shortcut of the window, F10 opens the menu bar of the active
// window, push buttons and the tool buttons that show their text get mnemonics (Alt with the
// underlined letter), and the style marks a
// focused button inside its outline, so that a focused default button differs from one
// without the focus, and draws the outline of check boxes, radio buttons and fields where the
// palette's own would not stand out.
#pragma once

#include <QString>

#include <functional>
#include <set>

class QAbstractButton;
class QAbstractItemView;
class QKeySequence;
class QMenu;
class QApplication;
class QObject;
class QStyle;
class QWidget;

namespace Quarlo {

// Installs the style and the key handling on the application; call once, after the
// application is made and before any window shows.
void installKeyboardAccess(QApplication& application);
// Its two parts: the style over `base` (which it takes), and the key handling to install as an
// event filter of the application.
QStyle* makeKeyboardStyle(QStyle* base);
// The application's whole style over `base` (which it takes): the keyboard's over the banded
// one (widgets/banded_style.h).
QStyle* makeApplicationStyle(QStyle* base);
QObject* makeKeyboardFilter(QObject* parent);

// The text (a button's, with its ampersands doubled) with a mnemonic on the first letter that
// `taken` does not hold (lower case), preferring the first letters of words; the text itself
// when it has one or no letter is free.
QString withMnemonic(const QString& text, const std::set<QChar>& taken);
// The mnemonic letter of a text (lower case), if it has one ("&&" is an ampersand).
QChar mnemonicOf(const QString& text);
// Makes a table or list one Tab stop whose rows the arrow keys move through: Tab leaves it
// rather than moving between its cells, and from the moment it takes the focus its current
// cell (the first row's, when there was none) shows the mark of the focus. A table that took
// no focus before takes it from Tab and a click. Call it once the view has its model.
void makeRowsKeyboardReachable(QAbstractItemView* view);
// Gives the rows of a view a menu that the context-menu key (Menu, or Shift+F10) opens on the
// current row, below the row's cell in `column`: the commands of the buttons that the row's cells
// draw, which the mouse alone would reach otherwise. `menuOf` makes the menu of a row with the
// given parent, or gives none (or an empty one) where the row offers nothing; the menu goes once
// it closes.
void openRowMenuOnKeys(QAbstractItemView* view, int column, std::function<QMenu*(int row, QWidget* parent)> menuOf);
// Rings the current row of a focused view across its width; a table calls it at the end of its
// paintEvent, so that a row whose first cell is small (a check box) shows plainly.
void paintCurrentRowMark(QAbstractItemView* view);

// Makes `key` click the button while it is shown and enabled, in the window it belongs to. Unlike
// the button's own shortcut, which every setText replaces with the mnemonic of the new text (so
// that a Cancel given "&Cancel" lost its Escape), this one stays whatever the text becomes.
void clickOnKey(QAbstractButton* button, const QKeySequence& key);
// Whether the shortcut is one that clickOnKey made: it clicks the button it belongs to.
bool clicksItsButton(const QObject* shortcut);
// Escape clicks the button (a Cancel, Back or Start Over), with or without a mnemonic.
void makeEscapeButton(QAbstractButton* button);
// Return and Enter click the button, unless the focus is on another button, which they press.
void makeReturnButton(QAbstractButton* button);

// Gives every shown push button of the window that has none a mnemonic no other control of the
// window uses, then every shown tool button that shows its text (a toolbar's; on a button with a
// default action, the action's icon text carries it).
void assignMnemonics(QWidget* window);
// Gives the button a new text that keeps the mnemonic letter it had where the text holds that
// letter (a count that changes, "Import 3 Videos" after "Import 1 Video"), and one that is free in
// its window otherwise.
void setTextKeepingMnemonic(QAbstractButton* button, const QString& text);
// The focus of a page that has just shown: its first field, unless one of its fields has the
// focus already; on a page without a field, its first Tab stop where the focus is on nothing
// shown (the page it replaced had it). A page calls it once it shows, after the window or stack
// that showed it has moved the focus (a stack gives it to the page's first Tab stop, a Back).
// Whether the page has a field with the focus now: a page whose fields come later calls it
// again as they come.
bool takeFirstFocus(QWidget* page);
// Gives every item of the menu that has none a mnemonic no other item of the menu uses.
void assignMenuMnemonics(QMenu* menu);

} // namespace Quarlo
