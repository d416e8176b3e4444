// The invite sheet on the simulated setup service, and the join sheet over a scripted join.
#include "settings/invite_sheet.h"
#include "settings/join_sheet.h"
#include "site_model_fixture.h"
#include "widgets/symbols.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace Quarlo;
using namespace Quarlo::Testing;
using TokenList = SiteModel::TokenList;

namespace {

class InviteSheetTest : public ::testing::Test, protected SiteModelFixture {
protected:
    bool is(const InviteSheet& sheet, auto status) const {
        return std::holds_alternative<decltype(status)>(sheet.status().value);
    }
    // Shows the sheet as the active window, where keys go as a user types them.
    static bool showActive(InviteSheet& sheet) {
        sheet.show();
        sheet.activateWindow();
        return QTest::qWaitForWindowActive(&sheet);
    }
};

} // namespace

TEST_F(InviteSheetTest, MakesAnInviteShowsItsCodeOnceAndCopiesItExactly) {
    auto& site = make();
    await(site.loadTokens());
    InviteSheet sheet(&site);
    EXPECT_TRUE(sheet.makeButton()->isEnabled());
    EXPECT_TRUE(sheet.loadingRow()->isHidden());

    const auto held = holdSleep();
    QTest::keyClicks(sheet.nameField(), " Ann ");
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    ASSERT_TRUE(is(sheet, InviteSheet::Status::Making{}));
    EXPECT_FALSE(sheet.nameField()->isEnabled());
    EXPECT_FALSE(sheet.makeButton()->isEnabled());
    EXPECT_FALSE(sheet.loadingRow()->isHidden());
    sheet.makeInvite(); // refused while making
    held.release();
    ASSERT_TRUE(processUntil([&] { return is(sheet, InviteSheet::Status::Made{}); }));

    const Invite invite = std::get<InviteSheet::Status::Made>(sheet.status().value).result;
    EXPECT_EQ(service->state().invites.size(), 1u) << "one invite for one Return";
    EXPECT_TRUE(invite.token.name.ends_with(" for Ann")) << invite.token.name;
    EXPECT_EQ(sheet.codeText()->toPlainText(), QString::fromStdString(invite.code));
    const auto* loaded = std::get_if<TokenList::Loaded>(&site.tokens().value);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->tokens.back(), invite.token) << "the loaded list gains the new token at its end";

    EXPECT_EQ(sheet.copyButton()->text(), "Copy Code");
    QApplication::clipboard()->setText("something else");
    sheet.copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(invite.code));
    EXPECT_EQ(sheet.copyButton()->text(), "Copied");
    EXPECT_TRUE(sheet.doneButton()->isDefault());
    sheet.show();
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible()) << "Return presses Done";
}

TEST_F(InviteSheetTest, AnEmptyNameIsPassedAsItIs) {
    auto& site = make();
    InviteSheet sheet(&site);
    sheet.makeButton()->click();
    ASSERT_TRUE(processUntil([&] { return is(sheet, InviteSheet::Status::Made{}); }));
    const std::string name = std::get<InviteSheet::Status::Made>(sheet.status().value).result.token.name;
    EXPECT_EQ(name.find(" for "), std::string::npos) << name;
}

TEST_F(InviteSheetTest, AFailureShowsInPlaceAndACancelledPromptReturnsToTheForm) {
    auto& site = make();
    InviteSheet sheet(&site);
    tokenStore->setCancelsPrompts(true);
    QTest::keyClicks(sheet.nameField(), "Ann");
    sheet.makeButton()->click();
    ASSERT_TRUE(processUntil([&] { return is(sheet, InviteSheet::Status::Entry{}); }));
    EXPECT_EQ(sheet.problem(), nullptr) << "a cancelled prompt shows no message";
    EXPECT_TRUE(service->state().invites.empty());

    tokenStore->setCancelsPrompts(false);
    tokenStore->deleteToken();
    sheet.makeButton()->click();
    ASSERT_TRUE(processUntil([&] { return is(sheet, InviteSheet::Status::Failed{}); }));
    ASSERT_NE(sheet.problem(), nullptr);
    EXPECT_EQ(sheet.problem()->text()->text().toStdString(), SiteProblem::noSetupToken().description());
    EXPECT_EQ(sheet.nameField()->text(), "Ann") << "the form stays filled in";
    EXPECT_TRUE(sheet.makeButton()->isEnabled());

    tokenStore->saveToken(setupToken);
    sheet.makeButton()->click();
    ASSERT_TRUE(processUntil([&] { return is(sheet, InviteSheet::Status::Made{}); }));
    EXPECT_EQ(service->state().invites.size(), 1u);
}

// The name field and the Make button are off while the invite is made, and the focus leaves
// them; used by keys alone, the sheet gives it back where the next key belongs.
TEST_F(InviteSheetTest, TheFocusReturnsToTheFieldAfterAFailureAndGoesToDoneWithTheCode) {
    auto& site = make();
    InviteSheet sheet(&site);
    ASSERT_TRUE(showActive(sheet));
    sheet.nameField()->setFocus();
    tokenStore->deleteToken();
    QTest::keyClicks(sheet.nameField(), "Ann");
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return is(sheet, InviteSheet::Status::Failed{}); }));
    EXPECT_EQ(QApplication::focusWidget(), sheet.nameField());

    tokenStore->saveToken(setupToken);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return is(sheet, InviteSheet::Status::Made{}); }));
    ASSERT_EQ(QApplication::focusWidget(), sheet.doneButton());
    EXPECT_TRUE(sheet.doneButton()->isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible()) << "Return on the focused Done closes the sheet";
}

// The code is shown once: Return or Enter in its box, where the focus goes to select and copy it,
// leaves the sheet open on the code, which Done alone closes.
TEST_F(InviteSheetTest, ReturnInTheCodeLeavesTheSheetOpenOnTheCode) {
    auto& site = make();
    InviteSheet sheet(&site);
    ASSERT_TRUE(showActive(sheet));
    sheet.makeButton()->click();
    ASSERT_TRUE(processUntil([&] { return is(sheet, InviteSheet::Status::Made{}); }));
    sheet.codeText()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), sheet.codeText());
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(QApplication::focusWidget(), key);
        QApplication::processEvents();
        EXPECT_TRUE(sheet.isVisible()) << key;
        EXPECT_EQ(sheet.result(), QDialog::Rejected) << key;
    }
    EXPECT_TRUE(is(sheet, InviteSheet::Status::Made{}));
    EXPECT_EQ(sheet.codeText()->toPlainText(),
              QString::fromStdString(std::get<InviteSheet::Status::Made>(sheet.status().value).result.code))
        << "the box keeps the code as it was";

    sheet.doneButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible()) << "Return on the focused Done closes the sheet";
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

namespace {

// A join sheet whose joins the test answers.
struct ScriptedJoin {
    std::vector<std::string> codes;
    std::function<void(QuarloCore::Outcome<SiteID>)> pending;
    std::vector<SiteID> opened;
    int dismissed = 0;
    JoinSheet sheet{
        JoinSheet::Environment{[this](std::string code, std::function<void(QuarloCore::Outcome<SiteID>)> done) {
                                   codes.push_back(std::move(code));
                                   pending = std::move(done);
                               },
                               [this](const SiteID& id) { opened.push_back(id); }, [this] { ++dismissed; }}};

    void fail(const std::string& message) {
        QuarloCore::Outcome<SiteID> outcome;
        outcome.error = std::make_exception_ptr(std::runtime_error(message));
        std::exchange(pending, {})(std::move(outcome));
    }
};

} // namespace

TEST(JoinSheet, AnEmptyOrBlankCodeCannotJoin) {
    for (const QString& code : {QString(), QString("  \n\t ")}) {
        ScriptedJoin join;
        join.sheet.codeField()->setText(code);
        EXPECT_FALSE(join.sheet.joinButton()->isEnabled());
        QTest::keyClick(join.sheet.codeField(), Qt::Key_Return);
        EXPECT_TRUE(join.codes.empty());
    }
}

TEST(JoinSheet, JoinsOnceWithTheCodeAsPastedThenOpensTheLibraryAndCloses) {
    ScriptedJoin join;
    join.sheet.codeField()->setText(" quarlo1.abc\n");
    ASSERT_TRUE(join.sheet.joinButton()->isEnabled());
    QTest::keyClick(join.sheet.codeField(), Qt::Key_Return);
    join.sheet.joinButton()->click();
    EXPECT_EQ(join.codes, std::vector<std::string>{" quarlo1.abc\n"});
    EXPECT_FALSE(join.sheet.codeField()->isEnabled());
    EXPECT_FALSE(join.sheet.joinButton()->isEnabled());
    EXPECT_FALSE(join.sheet.loadingRow()->isHidden());
    EXPECT_TRUE(join.sheet.cancelButton()->isEnabled());
    join.sheet.cancelButton()->click();
    EXPECT_EQ(join.dismissed, 1) << "Cancel closes the window while joining";

    QuarloCore::Outcome<SiteID> joined;
    joined.value = SiteID{"0f0e0d0c-0000-4000-8000-000000000009"};
    std::exchange(join.pending, {})(std::move(joined));
    EXPECT_EQ(join.opened, std::vector{SiteID{"0f0e0d0c-0000-4000-8000-000000000009"}});
    EXPECT_EQ(join.dismissed, 2);
}

TEST(JoinSheet, AFailureShowsItsMessageUntilTheCodeIsEdited) {
    ScriptedJoin join;
    join.sheet.codeField()->setText("not a code");
    join.sheet.startJoin();
    join.fail("This text is not a setup code.");
    ASSERT_NE(join.sheet.problem(), nullptr);
    EXPECT_EQ(join.sheet.problem()->text()->text(), "This text is not a setup code.");
    EXPECT_EQ(join.sheet.codeField()->text(), "not a code");
    EXPECT_TRUE(join.sheet.joinButton()->isEnabled()) << "a failure is ready for another try";
    EXPECT_TRUE(join.opened.empty());

    QTest::keyClick(join.sheet.codeField(), Qt::Key_Backspace);
    EXPECT_EQ(join.sheet.problem(), nullptr);
    EXPECT_TRUE(std::holds_alternative<JoinSheet::Status::Idle>(join.sheet.status().value));
}

TEST(JoinSheet, AfterAFailureTheFieldHasTheFocusWithItsCodeSelected) {
    ScriptedJoin join;
    join.sheet.show();
    join.sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&join.sheet));
    join.sheet.codeField()->setFocus();
    QTest::keyClicks(join.sheet.codeField(), "quarlo1.cut-shor");
    QTest::keyClick(join.sheet.codeField(), Qt::Key_Return);
    ASSERT_EQ(join.codes.size(), 1u);
    join.fail("This setup code is not valid. Check that you copied all of it.");
    ASSERT_EQ(QApplication::focusWidget(), join.sheet.codeField());
    // The code pasted again replaces the one that failed.
    QTest::keyClicks(join.sheet.codeField(), "quarlo1.whole");
    EXPECT_EQ(join.sheet.codeField()->text(), "quarlo1.whole");
    QTest::keyClick(join.sheet.codeField(), Qt::Key_Return);
    EXPECT_EQ(join.codes, (std::vector<std::string>{"quarlo1.cut-shor", "quarlo1.whole"}));
}
