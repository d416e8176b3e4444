#include "description/styled_text_view.h"
#include "shell/edit_commands.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTextCursor>

#include <gtest/gtest.h>

using namespace Quarlo;

TEST(EditCommands, UndoNamesTheDescriptionEditorsStepAndTakesItBack) {
    StyledTextView view;
    view.setStyledText(StyledText{});
    view.insertPlainText(QStringLiteral("A harbour walk"));
    EditCommands edit;
    edit.follow(&view);
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(2);
    cursor.setPosition(9, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
    view.toggleEmphasis(TextEmphasis::bold);
    QApplication::processEvents();
    EXPECT_EQ(edit.undo()->text(), QStringLiteral("Undo Bold"));
    EXPECT_TRUE(edit.undo()->isEnabled());
    EXPECT_TRUE(edit.copy()->isEnabled());
    EXPECT_TRUE(edit.cut()->isEnabled());

    edit.undo()->trigger();
    EXPECT_EQ(view.selectionEmphasis().rawValue, 0);
    EXPECT_TRUE(edit.redo()->isEnabled());
    EXPECT_EQ(view.toPlainText(), QStringLiteral("A harbour walk"));
}

TEST(EditCommands, ActOnTheFocusedFieldAsItAllows) {
    QLineEdit field;
    EditCommands edit;
    // Nothing to act on: every item is off, so the window's own keys reach its other views.
    edit.follow(nullptr);
    for (QAction* item : {edit.undo(), edit.redo(), edit.cut(), edit.copy(), edit.paste(), edit.selectAll()})
        EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();

    edit.follow(&field);
    field.setText(QStringLiteral("pier"));
    QApplication::processEvents();
    EXPECT_TRUE(edit.selectAll()->isEnabled());
    EXPECT_FALSE(edit.copy()->isEnabled());
    edit.selectAll()->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(edit.copy()->isEnabled());
    edit.copy()->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("pier"));
    edit.cut()->trigger();
    QApplication::processEvents();
    EXPECT_EQ(field.text(), QString());
    EXPECT_TRUE(edit.paste()->isEnabled());
    edit.paste()->trigger();
    edit.paste()->trigger();
    EXPECT_EQ(field.text(), QStringLiteral("pierpier"));

    // A read-only field copies but takes nothing in.
    field.setReadOnly(true);
    field.selectAll();
    edit.refresh();
    EXPECT_TRUE(edit.copy()->isEnabled());
    EXPECT_FALSE(edit.cut()->isEnabled());
    EXPECT_FALSE(edit.paste()->isEnabled());
}
