// The preview's check of Escape, Return and mnemonics: it names the key that runs another
// button's action or none, the open list whose Return runs more than its choice, and the letter
// two controls share, passes a window built with the
// application's keyboard handling, and runs none of the actions it watches (a box that opens all
// the same is closed, not waited on).
#include "preview/scene_checks.h"
#include "support/app/keyboard_access_scope.h"
#include "widgets/keyboard_access.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace Quarlo;

namespace {

bool mentions(const std::vector<std::string>& problems, const std::string& text) {
    for (const auto& problem : problems)
        if (problem.find(text) != std::string::npos) return true;
    return false;
}

std::string listed(const std::vector<std::string>& problems) {
    std::string text;
    for (const auto& problem : problems) text += problem + "\n";
    return text;
}

// A field that asks before it lets go of what was typed, as an editor's Escape might.
class AskingField : public QLineEdit {
protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            QMessageBox box(QMessageBox::Question, QStringLiteral("Discard Changes?"),
                            QStringLiteral("Discard Changes?"), QMessageBox::Discard | QMessageBox::Cancel, window());
            box.exec();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

// A form with a copy button, a Revert, a Save that Return runs and a Cancel that Escape runs,
// built either the way that lost both keys and shared a mnemonic (the button's own Escape, which
// a mnemonic replaces, a window-wide Return shortcut, and two texts given Alt+C) or with the
// application's keyboard handling; every button's action counts.
class KeyForm : public ::testing::Test {
protected:
    void build(bool applicationKeys) {
        column->addWidget(field);
        sort->addItems({QStringLiteral("Newest"), QStringLiteral("Oldest")});
        sort->setAccessibleName(QStringLiteral("Sort"));
        column->addWidget(sort);
        for (auto* button : {copy, revert, save, cancel}) column->addWidget(button);
        QObject::connect(copy, &QPushButton::clicked, [this] { ++actions; });
        for (auto* button : {revert, save, cancel})
            QObject::connect(button, &QPushButton::clicked, [this] { ++actions; });
        // Cancel's action asks a question of its own, which would hold the check.
        QObject::connect(cancel, &QPushButton::clicked, [this] {
            QMessageBox::question(&window, QStringLiteral("Discard Changes?"), QStringLiteral("Discard Changes?"));
        });
        if (applicationKeys) {
            access.emplace();
            makeEscapeButton(cancel);
            makeReturnButton(save);
        } else {
            cancel->setShortcut(QKeySequence(Qt::Key_Escape));
            auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Return), save);
            shortcut->setContext(Qt::WindowShortcut);
            QObject::connect(shortcut, &QShortcut::activated, [this] { ++actions; });
        }
        cancel->setText(QStringLiteral("&Cancel"));
        // The application gives a button its mnemonic as it shows, where no other control of
        // the window has it.
        if (!applicationKeys) copy->setText(QStringLiteral("&Copy Embed Code"));
        window.resize(300, 200);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
    }

    std::optional<QuarloTest::KeyboardAccessScope> access;
    QWidget window;
    QVBoxLayout* column = new QVBoxLayout(&window);
    QLineEdit* field = new AskingField;
    QComboBox* sort = new QComboBox;
    QPushButton* copy = new QPushButton(QStringLiteral("Copy Embed Code"));
    QPushButton* revert = new QPushButton(QStringLiteral("Revert"));
    QPushButton* save = new QPushButton(QStringLiteral("Save"));
    QPushButton* cancel = new QPushButton(QStringLiteral("Cancel"));
    int actions = 0;
};

TEST_F(KeyForm, NamesTheKeysThatRunAnotherActionOrNoneAndRunsNothing) {
    build(/*applicationKeys=*/false);
    const auto problems = keyProblems(&window);
    // Return on a focused button ran the window's Save shortcut; Escape in the field asked its
    // question instead of clicking Cancel, whose mnemonic had taken its Escape.
    EXPECT_TRUE(mentions(problems, "Return on QPushButton (Revert) runs the shortcut Return of QPushButton (Save)"))
        << listed(problems);
    EXPECT_TRUE(mentions(problems, "Return on QPushButton (Cancel) runs the shortcut Return")) << listed(problems);
    EXPECT_TRUE(mentions(problems, "Escape opens QMessageBox (Discard Changes?) where QPushButton (Cancel) stands"))
        << listed(problems);
    EXPECT_TRUE(mentions(problems, "Alt+C is the mnemonic of QPushButton (Copy Embed Code) and QPushButton (Cancel)"))
        << listed(problems);
    // The open list chose its item, and the window's Return ran as well.
    EXPECT_TRUE(mentions(problems, "Return in the open list of QComboBox (Sort) runs the shortcut Return"))
        << listed(problems);
    EXPECT_EQ(sort->currentIndex(), 1);
    EXPECT_EQ(actions, 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(KeyForm, PassesTheApplicationsKeysWithoutRunningTheActions) {
    build(/*applicationKeys=*/true);
    const auto problems = keyProblems(&window);
    EXPECT_TRUE(problems.empty()) << listed(problems);
    EXPECT_EQ(sort->currentIndex(), 1) << "Return in the open list chose the item below";
    EXPECT_EQ(actions, 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
