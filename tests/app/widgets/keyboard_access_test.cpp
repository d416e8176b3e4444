// The keyboard beyond the widgets' own handling: Return on a focused button, F10 for the menu
// bar, mnemonics for push buttons and for the tool buttons that show their text, one Tab stop
// for a choice of radio buttons, a visible focus mark on the default button and on every other
// kind of stop (a link, a list's current row, a slider, a tab, a text to read), Cancel of a
// button row as a stop of its own, tables that Tab leaves; and the red of destructive buttons
// against light and dark buttons.
#include "support/app/drop_down_keys.h"
#include "support/app/keyboard_access_scope.h"
#include "widgets/button_row.h"
#include "widgets/destructive_button.h"
#include "widgets/keyboard_access.h"
#include "widgets/palette_contrast.h"
#include "widgets/radio_button.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>
#include <vector>

using namespace Quarlo;

namespace {

// A shown, active window with the widgets in a column.
class KeyboardWindow : public ::testing::Test {
protected:
    void show() {
        window.resize(300, 300);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    template <class Widget, class... Arguments>
    Widget* add(Arguments&&... arguments) {
        auto* widget = new Widget(std::forward<Arguments>(arguments)...);
        column->addWidget(widget);
        return widget;
    }

    QuarloTest::KeyboardAccessScope access;
    QWidget window;
    QVBoxLayout* column = new QVBoxLayout(&window);
};

TEST_F(KeyboardWindow, ReturnAndSpaceClickTheFocusedButtonOutsideADialog) {
    auto* field = add<QLineEdit>();
    auto* choose = add<QPushButton>(QStringLiteral("Choose Video\u2026"));
    auto* tool = add<QToolButton>();
    tool->setFocusPolicy(Qt::StrongFocus);
    auto* box = add<QCheckBox>(QStringLiteral("Remember"));
    int chosen = 0, tooled = 0;
    QObject::connect(choose, &QPushButton::clicked, [&] { ++chosen; });
    QObject::connect(tool, &QToolButton::clicked, [&] { ++tooled; });
    show();

    choose->setFocus();
    QTest::keyClick(choose, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return chosen == 1; }));
    QTest::keyClick(choose, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return chosen == 2; }));
    QTest::keyClick(choose, Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return chosen == 3; }));
    // Return with a modifier, and Return in a field, click nothing.
    QTest::keyClick(choose, Qt::Key_Return, Qt::ControlModifier);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_EQ(chosen, 3);

    tool->setFocus();
    QTest::keyClick(tool, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tooled == 1; }));
    // A check box leaves Return alone.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_FALSE(box->isChecked());
}

TEST_F(KeyboardWindow, F10OpensTheFirstMenuOfTheMenuBar) {
    auto* bar = new QMenuBar(&window);
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("Open"));
    column->setMenuBar(bar);
    auto* field = add<QLineEdit>();
    show();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_F10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }));
    file->close();
}

TEST_F(KeyboardWindow, ShownButtonsGetMnemonicsThatNoOtherControlOfTheWindowUses) {
    auto* bar = new QMenuBar(&window);
    bar->addMenu(QStringLiteral("&File"));
    column->setMenuBar(bar);
    auto* marked = add<QPushButton>(QStringLiteral("&Publish"));
    auto* find = add<QPushButton>(QStringLiteral("Find Videos"));
    auto* fetch = add<QPushButton>(QStringLiteral("Fetch"));
    auto* prepare = add<QPushButton>(QStringLiteral("Play && Pause"));
    show();
    EXPECT_EQ(marked->text(), "&Publish");
    // "F" is the File menu's: the next word's first letter, then any free letter.
    EXPECT_EQ(find->text(), "Find &Videos");
    EXPECT_EQ(fetch->text(), "F&etch");
    EXPECT_EQ(prepare->text(), "P&lay && Pause");
    int fetched = 0;
    QObject::connect(fetch, &QPushButton::clicked, [&] { ++fetched; });
    QTest::keyClick(&window, Qt::Key_E, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fetched == 1; }));
}

TEST_F(KeyboardWindow, ToolButtonsThatShowTheirTextTakeTheLettersThePushButtonsLeave) {
    auto* bar = new QMenuBar(&window);
    bar->addMenu(QStringLiteral("&File"));
    column->setMenuBar(bar);
    const auto tool = [&](const QString& text, Qt::ToolButtonStyle style, bool withIcon) {
        auto* button = add<QToolButton>();
        button->setText(text);
        button->setToolButtonStyle(style);
        if (withIcon) button->setIcon(QIcon(QPixmap(16, 16)));
        return button;
    };
    QToolButton* filter = tool(QStringLiteral("Filter"), Qt::ToolButtonTextBesideIcon, true);
    QToolButton* tiles = tool(QStringLiteral("Tiles"), Qt::ToolButtonIconOnly, false);
    QToolButton* copy = tool(QStringLiteral("Copy"), Qt::ToolButtonIconOnly, true);
    auto* refresh = add<QToolButton>();
    auto* action = new QAction(QIcon(QPixmap(16, 16)), QStringLiteral("Refresh"), refresh);
    refresh->setDefaultAction(action);
    refresh->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Made after the tool buttons, and still the first to choose.
    auto* find = add<QPushButton>(QStringLiteral("Find"));
    show();

    EXPECT_EQ(find->text(), "F&ind");
    EXPECT_EQ(filter->text(), "Fi&lter");
    EXPECT_EQ(tiles->text(), "&Tiles") << "a button of an icon alone without an icon shows its text";
    EXPECT_EQ(copy->text(), "Copy") << "a button that shows only its icon keeps its plain name";
    EXPECT_EQ(refresh->text(), "&Refresh");
    // The button of an action takes its text from the action whenever the action changes.
    action->setEnabled(false);
    action->setEnabled(true);
    EXPECT_EQ(refresh->text(), "&Refresh");
    EXPECT_EQ(action->text(), "Refresh") << "the action's menu item keeps its own text";
    int refreshed = 0;
    QObject::connect(action, &QAction::triggered, [&] { ++refreshed; });
    QTest::keyClick(&window, Qt::Key_R, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return refreshed == 1; }));
}

TEST(Mnemonics, GoToTheFirstFreeLetterOfAWordThenOfTheText) {
    const struct {
        QString text;
        std::set<QChar> taken;
        QString marked;
    } cases[] = {
        {"Cancel", {}, "&Cancel"},
        {"Cancel", {'c'}, "C&ancel"},
        {"Remove from This Computer\u2026", {'r'}, "Remove &from This Computer\u2026"},
        {"Save", {'s', 'a', 'v', 'e'}, "Save"},
        {"&Done", {'d'}, "&Done"},
        {"R&&D", {}, "&R&&D"},
        {"\u2026", {}, "\u2026"},
        // A J's line runs into its hook: any other free letter comes first, a J last.
        {"Join with a Code\u2026", {}, "Join &with a Code\u2026"},
        {"Join with a Code\u2026", {'w', 'a', 'c'}, "J&oin with a Code\u2026"},
        {"Jump", {'u', 'm', 'p'}, "&Jump"},
        {"Map Jobs", {'m', 'a', 'p', 'o', 'b', 's'}, "Map &Jobs"},
    };
    for (const auto& c : cases) EXPECT_EQ(withMnemonic(c.text, c.taken), c.marked) << c.text.toStdString();
    EXPECT_EQ(mnemonicOf("Save &As"), QChar('a'));
    EXPECT_EQ(mnemonicOf("R&&D"), QChar());
}

TEST_F(KeyboardWindow, TheRadioButtonsOfAChoiceAreOneTabStopMovedByArrows) {
    auto* before = add<QLineEdit>();
    auto* choices = add<QWidget>();
    auto* radios = new QVBoxLayout(choices);
    int selected = 1;
    std::vector<RadioButton*> buttons;
    const auto refresh = [&] {
        for (std::size_t i = 0; i < buttons.size(); ++i)
            buttons[i]->update(buttons[i]->text(), static_cast<int>(i) == selected,
                               [&selected, i] { selected = static_cast<int>(i); });
    };
    for (int i = 0; i < 3; ++i) {
        const int index = i;
        auto* button =
            new RadioButton(QString("Choice %1").arg(i), i == selected, [&selected, index] { selected = index; });
        radios->addWidget(button);
        buttons.push_back(button);
    }
    auto* after = add<QLineEdit>();
    show();

    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), buttons[1]);
    QTest::keyClick(buttons[1], Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), buttons[1]);

    // Down chooses the next, and past the last comes the first; the stop moves with the choice.
    QTest::keyClick(buttons[1], Qt::Key_Down);
    EXPECT_EQ(selected, 2);
    refresh();
    EXPECT_EQ(QApplication::focusWidget(), buttons[2]);
    QTest::keyClick(buttons[2], Qt::Key_Down);
    EXPECT_EQ(selected, 0);
    refresh();
    QTest::keyClick(buttons[0], Qt::Key_Up);
    EXPECT_EQ(selected, 2);
    refresh();
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), buttons[2]);
}

TEST_F(KeyboardWindow, AFocusedDefaultButtonLooksDifferentFromAnUnfocusedOne) {
    auto* field = add<QLineEdit>();
    auto* button = add<QPushButton>(QStringLiteral("Publish"));
    button->setDefault(true);
    show();
    field->setFocus();
    const QImage unfocused = button->grab().toImage();
    button->setFocus(Qt::TabFocusReason);
    const QImage focused = button->grab().toImage();
    EXPECT_NE(focused, unfocused);
}

TEST_F(KeyboardWindow, TabSelectsTheLinkOfALabelAndReturnOpensIt) {
    auto* before = add<QLineEdit>();
    auto* link = add<QLabel>(QStringLiteral("<a href=\"https://example.com/sign-up\">Sign Up</a>"));
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    auto* after = add<QLineEdit>();
    QSignalSpy opened(link, &QLabel::linkActivated);
    show();
    before->setFocus();
    const QImage unfocused = link->grab().toImage();

    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), link);
    EXPECT_TRUE(link->hasSelectedText());
    EXPECT_NE(link->grab().toImage(), unfocused);
    QTest::keyClick(link, Qt::Key_Return);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), "https://example.com/sign-up");

    // Tab goes on past the one link, and Shift+Tab comes back to it selected.
    QTest::keyClick(link, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    EXPECT_FALSE(link->hasSelectedText());
    QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), link);
    EXPECT_TRUE(link->hasSelectedText());
    QTest::keyClick(link, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), before);
}

TEST_F(KeyboardWindow, TabReachesCancelAndThePrimaryButtonOfAButtonRow) {
    auto* field = add<QLineEdit>();
    // Made apart and put in its place afterwards, as the pages do.
    auto* row = new ButtonRow(QStringLiteral("Replace Video"));
    column->addWidget(row);
    show();
    field->setFocus();
    std::set<QWidget*> reached;
    for (int step = 0; step < 3; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.insert(QApplication::focusWidget());
    }
    EXPECT_EQ(reached, (std::set<QWidget*>{field, row->cancel(), row->primary()}));
}

TEST_F(KeyboardWindow, EscapeCancelsAndReturnPressesTheFocusedButtonBeforeTheWindowsDefaultAction) {
    auto* field = add<QLineEdit>();
    auto* revert = add<QPushButton>(QStringLiteral("Revert"));
    auto* row = new ButtonRow(QStringLiteral("Save"));
    column->addWidget(row);
    auto* back = add<QPushButton>(QStringLiteral("Back"));
    back->hide(); // a page not shown: its Escape is not live
    makeEscapeButton(back);
    int cancelled = 0, saved = 0, reverted = 0, backs = 0;
    QObject::connect(row->cancel(), &QPushButton::clicked, [&] { ++cancelled; });
    QObject::connect(revert, &QPushButton::clicked, [&] { ++reverted; });
    QObject::connect(back, &QPushButton::clicked, [&] { ++backs; });
    // The window-wide Return of a page's default action, as the settings' save bar has it.
    const auto save = [&] { ++saved; };
    QObject::connect(row->primary(), &QPushButton::clicked, save);
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), row->primary());
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, save);
    }
    show();
    // Cancel got a mnemonic as it showed, and Escape still cancels; so does Alt with its letter.
    ASSERT_FALSE(mnemonicOf(row->cancel()->text()).isNull());
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return cancelled == 1; }));
    const QChar letter = mnemonicOf(row->cancel()->text());
    QTest::keyClick(&window, letter.toLatin1(), Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return cancelled == 2; }));
    // A text set later keeps the Escape too.
    row->cancel()->setText(QStringLiteral("&Close"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return cancelled == 3; }));

    // Return in the field runs the default action; on a focused button, that button.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return saved == 1; }));
    revert->setFocus();
    QTest::keyClick(revert, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return reverted == 1; }));
    row->cancel()->setFocus();
    QTest::keyClick(row->cancel(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return cancelled == 4; }));
    QTest::qWait(50);
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(backs, 0);
}

TEST_F(KeyboardWindow, ReturnInAnOpenListChoosesTheItemAndElsewhereRunsTheDefaultAction) {
    auto* save = add<QPushButton>(QStringLiteral("Save"));
    auto* page = add<QWidget>();
    auto* pageColumn = new QVBoxLayout(page);
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("Newest"), QStringLiteral("Oldest"), QStringLiteral("Title")});
    auto* field = new QLineEdit;
    auto* check = new QCheckBox(QStringLiteral("Autoplay"));
    for (QWidget* widget : std::initializer_list<QWidget*>{combo, field, check}) pageColumn->addWidget(widget);
    int chosen = 0;
    QObject::connect(combo, &QComboBox::activated, [&] { ++chosen; });
    show();

    // A page's default action, each way the windows give it Return: a shortcut of the window (the
    // settings' save bar) and one of the page and its children (the bulk and Vimeo pages).
    const std::pair<Qt::ShortcutContext, QWidget*> defaults[] = {{Qt::WindowShortcut, save},
                                                                 {Qt::WidgetWithChildrenShortcut, page}};
    for (const auto& [context, owner] : defaults) {
        int runs = 0;
        std::vector<std::unique_ptr<QShortcut>> shortcuts;
        for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
            shortcuts.push_back(std::make_unique<QShortcut>(QKeySequence(key), owner));
            shortcuts.back()->setContext(context);
            QObject::connect(shortcuts.back().get(), &QShortcut::activated, [&] { ++runs; });
        }
        const int chosenBefore = chosen;
        combo->setCurrentIndex(0);
        ASSERT_TRUE(QuarloTest::chooseNextInOpenList(combo)) << context;
        QTest::qWait(50);
        EXPECT_EQ(chosen, chosenBefore + 1) << context;
        EXPECT_EQ(combo->currentText(), QStringLiteral("Oldest")) << context;
        EXPECT_EQ(runs, 0) << "the choice ran the default action, context " << context;
        EXPECT_TRUE(combo->hasFocus()) << context;

        // Where no list is open, Return runs the default action as a dialog's default button would.
        for (QWidget* widget : std::initializer_list<QWidget*>{combo, field, check}) {
            runs = 0;
            widget->setFocus();
            QTest::keyClick(widget, Qt::Key_Return);
            EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 1; }))
                << widget->metaObject()->className() << ", context " << context;
        }
    }
}

TEST_F(KeyboardWindow, TabLeavesATableWhoseArrowsMoveItsCurrentRow) {
    auto* before = add<QLineEdit>();
    QStandardItemModel rows(3, 3);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            rows.setItem(row, column, new QStandardItem(QString("%1.%2").arg(row).arg(column)));
    // A first row that cannot be chosen, to which Qt gives no current cell.
    for (int column = 0; column < 3; ++column) rows.item(0, column)->setEnabled(false);
    auto* table = add<QTableView>();
    table->setModel(&rows);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    makeRowsKeyboardReachable(table);
    auto* after = add<QLineEdit>();
    show();
    before->setFocus();
    const QImage unfocused = table->viewport()->grab().toImage();

    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), table);
    EXPECT_EQ(table->currentIndex(), rows.index(1, 0));
    EXPECT_NE(table->viewport()->grab().toImage(), unfocused);
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(table->currentIndex(), rows.index(2, 0));
    QTest::keyClick(table, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    EXPECT_EQ(table->currentIndex(), rows.index(2, 0));
}

TEST_F(KeyboardWindow, EveryKindOfStopShowsTheFocus) {
    auto* field = add<QLineEdit>();
    auto* slider = add<QSlider>(Qt::Horizontal);
    auto* tabs = add<QTabBar>();
    tabs->addTab(QStringLiteral("Sites"));
    tabs->addTab(QStringLiteral("Uploads"));
    auto* log = add<QPlainTextEdit>(QStringLiteral("upload log\nsecond line"));
    log->setReadOnly(true);
    log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The text's cursor marks its focus; it stays on for the pictures.
    struct SteadyCursor {
        int flashTime = QApplication::cursorFlashTime();
        SteadyCursor() { QApplication::setCursorFlashTime(0); }
        ~SteadyCursor() { QApplication::setCursorFlashTime(flashTime); }
    } steady;
    show();
    for (QWidget* stop : std::initializer_list<QWidget*>{slider, tabs, log}) {
        field->setFocus();
        const QImage unfocused = stop->grab().toImage();
        stop->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(stop->hasFocus()) << stop->metaObject()->className();
        EXPECT_NE(stop->grab().toImage(), unfocused) << stop->metaObject()->className();
    }
}

TEST(DestructiveText, ReadsOnLightAndDarkButtons) {
    for (const QColor& button :
         {QColor(0xEF, 0xEF, 0xEF), QColor(0x3A, 0x3A, 0x3A), QColor(0x80, 0x80, 0x80), QColor(0xFF, 0xFF, 0xFF)}) {
        QPalette palette;
        palette.setColor(QPalette::Button, button);
        palette.setColor(QPalette::ButtonText, isDark(button) ? Qt::white : Qt::black);
        const QColor red = destructiveTextColor(palette);
        EXPECT_GE(contrastRatio(red, button), 4.5) << button.name().toStdString();
        EXPECT_GT(red.red(), red.green()) << button.name().toStdString();
    }
    // As drawn: the reddest pixels of the text against the face the style paints, which is a
    // little lighter than a dark palette's button colour.
    QuarloTest::KeyboardAccessScope access;
    for (const QColor& button : {QColor(0xEF, 0xEF, 0xEF), QColor(0x3A, 0x3A, 0x3A)}) {
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Button, button);
        palette.setColor(QPalette::ButtonText, isDark(button) ? Qt::white : Qt::black);
        DestructiveButton revoke(QStringLiteral("Revoke\u2026"));
        revoke.setPalette(palette);
        revoke.resize(revoke.sizeHint());
        const QImage image = revoke.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor face(image.pixel(6, image.height() / 2));
        double strongest = 1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor pixel(image.pixel(x, y)); pixel.red() > pixel.green() + 40)
                    strongest = std::max(strongest, contrastRatio(pixel, face));
        EXPECT_GE(strongest, 4.5) << button.name().toStdString() << " under " << face.name().toStdString();
    }
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
}

} // namespace

namespace {

TEST(Mnemonics, ACountThatChangesKeepsItsLetterAndAnotherTextTakesAFreeOne) {
    QuarloTest::KeyboardAccessScope access;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    // A button that showed without a text, as one whose text comes with its model's first state.
    auto* import = new QPushButton;
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"));
    column->addWidget(import);
    column->addWidget(cancel);
    window.show();
    // The letter stays where the new text holds it; Cancel's stays Cancel's.
    for (const QString& text : {QStringLiteral("Import 1 Video"), QStringLiteral("Import 3 Videos"),
                                QStringLiteral("Show"), QStringLiteral("Import 1 Video")}) {
        const QChar had = mnemonicOf(import->text());
        setTextKeepingMnemonic(import, text);
        const QChar now = mnemonicOf(import->text());
        if (text.toLower().contains(had)) EXPECT_EQ(now, had) << import->text().toStdString();
        EXPECT_FALSE(now.isNull()) << import->text().toStdString();
        EXPECT_NE(now, QLatin1Char('c')) << import->text().toStdString();
        EXPECT_EQ(QString(import->text()).remove(QLatin1Char('&')), text);
    }
}

TEST(Mnemonics, EachItemOfAMenuGetsALetterOfItsOwnAsTheMenuShows) {
    QuarloTest::KeyboardAccessScope access;
    QMenu menu;
    for (const char* text : {"Open Video\u2026", "&Bulk Upload\u2026", "Open Site", "Tom && Jerry"})
        menu.addAction(QString::fromUtf8(text));
    menu.addSeparator();
    menu.popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    std::set<QChar> letters;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) continue;
        const QChar letter = mnemonicOf(action->text());
        EXPECT_FALSE(letter.isNull()) << action->text().toStdString();
        EXPECT_TRUE(letters.insert(letter).second) << action->text().toStdString();
    }
    EXPECT_EQ(menu.actions()[1]->text(), QStringLiteral("&Bulk Upload\u2026"));
    EXPECT_TRUE(menu.actions()[3]->text().contains(QLatin1String("&&"))) << menu.actions()[3]->text().toStdString();
    menu.close();
}

} // namespace

TEST_F(KeyboardWindow, TabIntoAScrolledFormFromOutsideItShowsTheField) {
    auto* area = add<QScrollArea>();
    area->setFixedHeight(80);
    auto* form = new QWidget;
    auto* rows = new QVBoxLayout(form);
    rows->addSpacing(600);
    auto* title = new QLineEdit;
    rows->addWidget(title);
    area->setWidget(form);
    area->setWidgetResizable(true);
    auto* save = add<QPushButton>(QStringLiteral("Save"));
    QWidget::setTabOrder(save, title);
    show();
    save->setFocus();
    ASSERT_EQ(area->verticalScrollBar()->value(), 0);
    QTest::keyClick(save, Qt::Key_Tab);
    ASSERT_TRUE(title->hasFocus());
    const QRect shown(title->mapTo(area->viewport(), QPoint(0, 0)), title->size());
    EXPECT_TRUE(area->viewport()->rect().contains(shown)) << shown.y();
}

TEST_F(KeyboardWindow, TheFieldThatAPageFocusesAsItShowsIsScrolledIntoView) {
    // A form taller than its area, as the token page is at a large scale of the text.
    auto* area = add<QScrollArea>();
    area->setFixedHeight(80);
    auto* form = new QWidget;
    auto* rows = new QVBoxLayout(form);
    rows->addWidget(new QPushButton(QStringLiteral("Open the Token Form")));
    rows->addSpacing(600);
    auto* token = new QLineEdit;
    rows->addWidget(token);
    area->setWidget(form);
    area->setWidgetResizable(true);
    show();
    ASSERT_TRUE(takeFirstFocus(form));
    ASSERT_TRUE(token->hasFocus());
    QTest::qWait(10);
    const QRect shown(token->mapTo(area->viewport(), QPoint(0, 0)), token->size());
    EXPECT_TRUE(area->viewport()->rect().contains(shown)) << shown.y();
}

TEST_F(KeyboardWindow, APageThatShowsFocusesItsFirstFieldUnlessOneIsTypedIn) {
    auto* gone = add<QPushButton>(QStringLiteral("Continue"));
    show();
    gone->setFocus();
    auto* page = add<QWidget>();
    page->hide();
    auto* pageRows = new QVBoxLayout(page);
    auto* back = new QPushButton(QStringLiteral("Back"));
    auto* open = new QPushButton(QStringLiteral("Open the Token Form"));
    auto* field = new QLineEdit;
    auto* second = new QLineEdit;
    for (QWidget* widget : std::initializer_list<QWidget*>{back, open, field, second}) pageRows->addWidget(widget);
    gone->hide();
    page->show();
    // Where the focus went on nothing shown, and where a stack gave it to the page's Back.
    takeFirstFocus(page);
    EXPECT_TRUE(field->hasFocus());
    back->setFocus();
    takeFirstFocus(page);
    EXPECT_TRUE(field->hasFocus());
    // A field being typed into keeps it.
    second->setFocus();
    takeFirstFocus(page);
    EXPECT_TRUE(second->hasFocus());
}
