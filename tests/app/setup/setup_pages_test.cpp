// The pages of the setup window on the simulated setup service: each stage's page, its rows
// and problems, and its controls driving the setup model through a whole setup.
#include "common/dashboard.h"
#include "setup/setup_before_you_begin_view.h"
#include "setup/setup_choice_view.h"
#include "setup/setup_run_view.h"
#include "setup/setup_token_view.h"
#include "setup/setup_view.h"
#include "setup/setup_wizard_model.h"
#include "simulation/fake_setup_service.h"
#include "stores/keychain_stores.h"
#include "support/app/event_loop.h"
#include "widgets/radio_button.h"
#include "widgets/symbols.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace Quarlo;
using namespace std::chrono_literals;
using Stage = SetupModel::Stage;

namespace {

const std::string goodToken = "cfat_a-setup-token-of-many-characters";
const CloudflareZone exampleZone{"z1", "example.com"};
const CloudflareZone fullZone{"z2", "full.example"};

Hostname host(const char* name) { return *Hostname::parse(name); }

FakeSetupService::State accountState() {
    FakeSetupService::State state;
    state.accounts.push_back(FakeSetupService::Account{
        {"acc1", "Studio"},
        {exampleZone, fullZone},
        {{"archive", {ZoneHostname{host("cdn.example.com"), exampleZone}}}, {"old", {}}, {"site-newer", {}}},
        true});
    SiteSettings existing{.accountID = "acc1",
                          .bucket = "old",
                          .folderPath = "clips",
                          .mediaHost = host("m.example.com"),
                          .pageHost = host("tv.example.com")};
    state.sites.insert_or_assign(FakeSetupService::siteKey("acc1", "old"), SiteRecord{existing, "1.0.0"});
    return state;
}

// Every text that the widget and its visible children show.
QString shownText(QWidget* root) {
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root)) texts << label->text();
    return texts.join('\n');
}

QPushButton* buttonTitled(QWidget* root, const QString& title) {
    for (QPushButton* button : root->findChildren<QPushButton*>())
        if (button->text() == title && button->isVisibleTo(root)) return button;
    return nullptr;
}

class SetupPagesTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeSetupService> service;
    std::shared_ptr<InMemorySetupTokenStore> tokens = std::make_shared<InMemorySetupTokenStore>();
    std::unique_ptr<SetupModel> model;
    std::unique_ptr<QWidget> window;
    SetupView* view = nullptr;
    std::vector<QUrl> opened;
    int joins = 0;
    std::vector<std::string> calls;

    void make(FakeSetupService::State state = accountState()) {
        window.reset();
        model.reset();
        service =
            std::make_shared<FakeSetupService>(FakeSetupService::Configuration{0ms, 0ms, "1.4.0"}, std::move(state));
        SetupModel::Callbacks callbacks;
        callbacks.storedDailyToken = [] { return std::optional<R2Credentials>(); };
        callbacks.storeDailyToken =
            Testing::mainThreadStep<BucketAccess>([this](const BucketAccess&) { calls.push_back("store"); });
        callbacks.install = Testing::mainThreadStep<BucketAccess>(
            [this](const BucketAccess& access) { calls.push_back("install " + access.site.bucket); });
        callbacks.finish = [this] { calls.push_back("finish"); };
        model = std::make_unique<SetupModel>(Stage::beforeYouBegin(), service, tokens, "Studio Computer",
                                             std::move(callbacks));
        window = std::make_unique<QWidget>();
        window->resize(560, 680);
        SetupPageEnvironment environment{model.get(), [this](const QUrl& url) { opened.push_back(url); },
                                         [this] { ++joins; }};
        view = new SetupView(environment, window.get());
        view->resize(560, 680);
        window->show();
    }

    template <class Page>
    Page* page() const {
        return qobject_cast<Page*>(view->page());
    }
    void waitFor(const std::function<bool()>& condition) { ASSERT_TRUE(QTest::qWaitFor(condition, 5000)); }

    // Pastes the text into the named field of the page, as one edit.
    void paste(const char* field, const QString& text) {
        auto* edit = view->page()->findChild<QLineEdit*>(field);
        ASSERT_TRUE(edit) << field;
        edit->setFocus();
        edit->selectAll();
        QApplication::clipboard()->setText(text);
        QTest::keySequence(edit, QKeySequence::Paste);
    }
    void click(const QString& title) {
        QPushButton* button = buttonTitled(view->page(), title);
        ASSERT_TRUE(button) << title.toStdString();
        ASSERT_TRUE(button->isEnabled()) << title.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // From the first page through a checked token to a choice whose reads have ended.
    void openChoice(const std::string& token = goodToken) {
        click("I\u2019m Ready");
        paste("tokenField", QString::fromStdString(token));
        click("Check Token");
        waitFor([&] { return page<SetupChoiceView>() != nullptr; });
        waitChoiceRead();
    }
    void waitChoiceRead() {
        waitFor([&] {
            auto* choice = page<SetupChoiceView>();
            return choice && !choice->choice().overview.isLoading() && !choice->choice().isReadingBucket();
        });
    }
    void waitRunEnd() {
        waitFor([&] { return page<SetupRunView>() && !page<SetupRunView>()->run().isRunning; });
    }
};

} // namespace

TEST_F(SetupPagesTest, TheFirstPageLinksToTheDashboardAndLeadsToTheTokenOrToJoining) {
    make();
    auto* first = page<SetupBeforeYouBeginView>();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->page()->progressView()->current(), 0);
    EXPECT_EQ(first->page()->progressView()->accessibleName(), "Step 1 of 4");
    EXPECT_DOUBLE_EQ(first->page()->progressView()->capsuleWidth(0), 22);
    EXPECT_DOUBLE_EQ(first->page()->progressView()->capsuleWidth(1), 8);
    EXPECT_FALSE(first->page()->progressView()->isTinted(1));
    // The page opens with the focus on its next step, not on a link of the steps.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(QApplication::focusWidget(), first->readyButton());

    // Each link opens its dashboard page; step 2 has two, "Register a Domain" first.
    const std::pair<const char*, std::string> links[] = {
        {"Sign Up", "https://dash.cloudflare.com/sign-up"},
        {"Register a Domain", "https://dash.cloudflare.com/?to=/:account/domains/register"},
        {"Add a Domain", "https://dash.cloudflare.com/?to=/:account/add-site"},
        {"Open R2", "https://dash.cloudflare.com/?to=/:account/r2/overview"},
    };
    for (const auto& [title, address] : links) {
        auto* link = first->findChild<QPushButton*>(title);
        ASSERT_TRUE(link) << title;
        EXPECT_EQ(link->text(), title);
        link->click();
        ASSERT_FALSE(opened.empty());
        EXPECT_EQ(opened.back().toString().toStdString(), address);
    }
    EXPECT_LT(first->findChild<QPushButton*>("Register a Domain")->x(),
              first->findChild<QPushButton*>("Add a Domain")->x());

    QTest::mouseClick(first->joinButton(), Qt::LeftButton);
    EXPECT_EQ(joins, 1);
    EXPECT_EQ(first->joinButton()->toolTip(), "Join a site that a collaborator set up already");
    EXPECT_EQ(model->stage(), Stage::beforeYouBegin());

    // Return presses "I’m Ready".
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused ? focused : window.get(), Qt::Key_Return);
    waitFor([&] { return page<SetupTokenView>() != nullptr; }); // the button shows its press first
    auto* token = page<SetupTokenView>();
    ASSERT_TRUE(token);
    EXPECT_EQ(token->page()->progressView()->current(), 1);
}

TEST_F(SetupPagesTest, TheTokenPageHintsAtWrongTextsChecksTheTokenAndShowsItsFailure) {
    make();
    click("I\u2019m Ready");
    auto* token = page<SetupTokenView>();
    ASSERT_TRUE(token);
    EXPECT_FALSE(token->checkButton()->isEnabled());
    EXPECT_FALSE(token->pasteFooter());
    EXPECT_FALSE(token->useStoredButton());

    // The hint follows the pasted text; "Check Token" only for an account token.
    const struct {
        const char* text;
        const char* hint; // a part of it; null for none
        bool canCheck;
    } cases[] = {
        {"cfut_a-user-api-token", "This is a user API token.", false},
        {"an R2 secret", "This is not the token.", false},
        {"cfa", nullptr, false},
        {"  cfat_a-setup-token-of-many-characters\n", nullptr, true},
    };
    for (const auto& each : cases) {
        paste("tokenField", each.text);
        token = page<SetupTokenView>();
        EXPECT_EQ(token->checkButton()->isEnabled(), each.canCheck) << each.text;
        QWidget* footer = token->pasteFooter();
        if (each.hint) {
            ASSERT_TRUE(footer) << each.text;
            EXPECT_TRUE(static_cast<QLabel*>(footer)->text().contains(each.hint)) << each.text;
        } else {
            EXPECT_FALSE(footer) << each.text;
        }
    }
    // The "not a token" hint names the account-token prefix.
    paste("tokenField", "nonsense");
    EXPECT_TRUE(static_cast<QLabel*>(page<SetupTokenView>()->pasteFooter())->text().contains("cfat"));

    // The manual mode leaves out "Account API Tokens", in the list and in the form's address.
    token = page<SetupTokenView>();
    token->setShowsPermissions(true);
    EXPECT_TRUE(shownText(token).contains("Account API Tokens"));
    QTest::mouseClick(token->findChild<RadioButton*>("madeByHand"), Qt::LeftButton);
    EXPECT_EQ(model->stage().tokenEntry()->mode, DailyTokenMode::madeByHand);
    token = page<SetupTokenView>();
    EXPECT_TRUE(token->showsPermissions());
    EXPECT_FALSE(shownText(token).contains("Account API Tokens"));
    EXPECT_TRUE(shownText(token).contains("Account \u00b7 Read"));
    QTest::mouseClick(token->findChild<QPushButton*>("openTokenForm"), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded).toStdString(),
              Dashboard::accountTokenTemplate(DailyTokenMode::madeByHand));

    // A token that Cloudflare refuses shows its message, with the focus back on the field that
    // the check took it from; an edit clears the message.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    paste("tokenField", "cfat_short");
    page<SetupTokenView>()->tokenField()->setFocus();
    QTest::keyClick(page<SetupTokenView>()->tokenField(), Qt::Key_Return);
    waitFor([&] { return std::holds_alternative<EntryStatus::Failed>(model->stage().tokenEntry()->status.value); });
    token = page<SetupTokenView>();
    EXPECT_EQ(QApplication::focusWidget(), token->tokenField());
    // Shown as a problem, with its symbol.
    auto* problem = qobject_cast<ProblemLabel*>(token->pasteFooter());
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->text()->text(), "Cloudflare refused the token. Check that you copied the complete token value.");
    EXPECT_TRUE(token->tokenField()->isEnabled());
    paste("tokenField", QString::fromStdString(goodToken));
    EXPECT_FALSE(page<SetupTokenView>()->pasteFooter());

    // "Back" returns to the first page.
    click("Back");
    EXPECT_TRUE(page<SetupBeforeYouBeginView>());
}

TEST_F(SetupPagesTest, TheTokenPageFitsTheWindowWithoutScrollingInEachState) {
    make();
    // The window opens at 560 × 680 with its menu bar above the page.
    QMenuBar bar;
    bar.addMenu(QStringLiteral("Quarlo"));
    view->resize(560, 680 - bar.sizeHint().height());
    click("I\u2019m Ready");
    ASSERT_TRUE(page<SetupTokenView>());

    const auto entry = [](std::string text, EntryStatus status, bool stored) {
        TokenEntry each;
        each.text = std::move(text);
        each.status = std::move(status);
        each.hasStoredToken = stored;
        return each;
    };
    const struct {
        const char* name;
        TokenEntry entry;
    } cases[] = {
        {"empty", entry("", EntryStatus::idle(), false)},
        {"stored", entry("", EntryStatus::idle(), true)},
        {"user token", entry("cfut_a-user-api-token", EntryStatus::idle(), false)},
        {"not a token", entry("8f3a0c2d-r2-secret-access-key", EntryStatus::idle(), false)},
        {"checking", entry(goodToken, EntryStatus::checking(), false)},
        {"checking a stored token", entry(goodToken, EntryStatus::checking(), true)},
        {"refused", entry("cfat_short",
                          EntryStatus::failed("Cloudflare refused the token. Check that you copied the complete "
                                              "token value."),
                          true)},
    };
    for (const auto& each : cases) {
        model->setStage(Stage::token(each.entry));
        auto* token = page<SetupTokenView>();
        ASSERT_TRUE(token) << each.name;
        QTest::qWait(20);
        QScrollBar* scrolling = token->page()->form()->verticalScrollBar();
        EXPECT_EQ(scrolling->maximum(), 0) << each.name;
        EXPECT_FALSE(scrolling->isVisible()) << each.name;
        // What is said under the field reads in whole lines: the status of a check on one.
        if (auto* footer = token->pasteFooter(); footer && each.entry.status.isChecking()) {
            auto* status = footer->findChild<QLabel*>();
            ASSERT_TRUE(status) << each.name;
            EXPECT_EQ(status->height(), status->fontMetrics().height()) << each.name;
            EXPECT_GE(status->width(), status->fontMetrics().horizontalAdvance(status->text())) << each.name;
        }
    }
}

// The button that opens the dashboard's form is made again for each way of managing the R2
// API tokens, as its address changes: Tab reaches it where it stands, between the permissions'
// disclosure and the field, in each mode.
TEST_F(SetupPagesTest, TabReachesTheTokenFormsButtonWhereItStandsInEachMode) {
    make();
    click("I\u2019m Ready");
    ASSERT_TRUE(page<SetupTokenView>());
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (const char* mode : {"managedByQuarlo", "madeByHand", "managedByQuarlo"}) {
        SCOPED_TRACE(mode);
        auto* radio = view->page()->findChild<QAbstractButton*>(mode);
        ASSERT_TRUE(radio);
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return page<SetupTokenView>()->entry().mode == (std::string_view(mode) == "madeByHand"
                                                                ? DailyTokenMode::madeByHand
                                                                : DailyTokenMode::managedByQuarlo);
        }));
        auto* disclosure = view->page()->findChild<QWidget*>("permissionsDisclosure");
        ASSERT_TRUE(disclosure);
        disclosure->setFocus(Qt::TabFocusReason);
        std::vector<std::string> reached;
        for (int i = 0; i < 2; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            reached.push_back(focused ? focused->objectName().toStdString() : "nothing");
        }
        EXPECT_EQ(reached, (std::vector<std::string>{"openTokenForm", "tokenField"}));
    }
}

// Types the text key by key into whatever has the focus in the application, as a person does.
void typeIntoFocus(const QString& text) {
    for (const QChar character : text) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused) << "nothing has the focus before '" << character.toLatin1() << "'";
        QTest::keyClick(focused, character.toLatin1());
        QCoreApplication::processEvents();
    }
}

TEST_F(SetupPagesTest, ATokenTypedKeyByKeyArrivesWholeAndTheFieldKeepsItsFocusAndCursor) {
    make();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    click("I\u2019m Ready");
    auto* token = page<SetupTokenView>();
    ASSERT_TRUE(token);
    QTest::mouseClick(token->tokenField(), Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), token->tokenField());

    // On the way the page's hints come and go under the field and "Check Token" turns on.
    const QString typed = QString::fromStdString(goodToken);
    typeIntoFocus(typed);
    EXPECT_EQ(QApplication::focusWidget(), token->tokenField());
    EXPECT_EQ(token->tokenField()->text(), typed);
    EXPECT_EQ(model->stage().tokenEntry()->text, goodToken);
    EXPECT_TRUE(token->checkButton()->isEnabled());

    // A correction in the middle: the cursor stays where the keys put it.
    for (int i = 0; i < 4; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    typeIntoFocus("XY");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    QString corrected = typed;
    corrected.insert(typed.size() - 4, QLatin1Char('X'));
    EXPECT_EQ(token->tokenField()->text(), corrected);
    EXPECT_EQ(token->tokenField()->cursorPosition(), typed.size() - 3);
    EXPECT_EQ(QString::fromStdString(model->stage().tokenEntry()->text), corrected);

    // Erased to nothing and typed again, through the hint of a user API token.
    token->tokenField()->selectAll();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    typeIntoFocus("cfut_a-user-api-token");
    EXPECT_EQ(QApplication::focusWidget(), token->tokenField());
    ASSERT_TRUE(token->pasteFooter());
    EXPECT_TRUE(static_cast<QLabel*>(token->pasteFooter())->text().contains("This is a user API token."));
    EXPECT_EQ(token->tokenField()->text(), "cfut_a-user-api-token");
    EXPECT_EQ(page<SetupTokenView>(), token);
}

TEST_F(SetupPagesTest, NamesTypedKeyByKeyOnTheChoicePageArriveWhole) {
    make();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    openChoice();
    // The page is made anew at each change; the field keeps the focus and the cursor.
    for (const char* name : {"bucketName", "folderPath"}) {
        auto* field = view->page()->findChild<QLineEdit*>(name);
        ASSERT_TRUE(field) << name;
        QTest::mouseClick(field, Qt::LeftButton);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        typeIntoFocus("harbour-films");
        auto* focused = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_TRUE(focused) << name;
        EXPECT_EQ(focused->objectName(), name);
        EXPECT_EQ(focused->text(), "harbour-films");
        EXPECT_EQ(focused->cursorPosition(), 13);
    }
    EXPECT_EQ(model->stage().choice()->newBucketName, "harbour-films");
    EXPECT_EQ(model->stage().choice()->folderPath, "harbour-films");
}

TEST_F(SetupPagesTest, AGoodTokenOpensTheChoiceAndTheStoredTokenIsOfferedAgain) {
    make();
    openChoice("  " + goodToken + " ");
    EXPECT_EQ(tokens->state().token, SetupToken{goodToken});
    auto* choice = page<SetupChoiceView>();
    EXPECT_TRUE(shownText(choice).contains("Studio"));
    EXPECT_TRUE(choice->setUpButton()->isEnabled());

    // Back shows a fresh token page with the stored token offered; "Use It" opens the choice again.
    click("Back");
    auto* token = page<SetupTokenView>();
    ASSERT_TRUE(token);
    EXPECT_EQ(token->tokenField()->text().toStdString(), goodToken);
    ASSERT_TRUE(token->useStoredButton());
    EXPECT_TRUE(shownText(token).contains("This computer has a Cloudflare Account API Token from an earlier setup."));
    QTest::mouseClick(token->useStoredButton(), Qt::LeftButton);
    waitFor([&] { return page<SetupChoiceView>() != nullptr; });
    EXPECT_EQ(tokens->state().reads, std::vector<SetupTokenPurpose>{SetupTokenPurpose::setUp});
}

TEST_F(SetupPagesTest, TheChoicePageShowsEachProblemWhereItBelongs) {
    make();
    openChoice();
    auto* choice = page<SetupChoiceView>();
    EXPECT_EQ(choice->page()->progressView()->current(), 2);
    EXPECT_TRUE(choice->section("hostnames"));
    EXPECT_TRUE(shownText(choice->section("hostnames")).contains("<b>https://media.example.com</b>"));
    EXPECT_TRUE(shownText(choice->section("bucket")).contains("\u201cquarlo-media\u201d"));

    // Each problem shows in its section's footer and keeps "Set Up Site" disabled.
    const struct {
        std::function<void()> change;
        const char* section;
        const char* problem;
    } cases[] = {
        {[&] { paste("bucketName", "Videos"); }, "bucket", "Use only lowercase letters, digits and hyphens."},
        {[&] { paste("bucketName", "ab"); }, "bucket", "Use 3 to 63 characters."},
        {[&] { paste("bucketName", "archive"); }, "bucket",
         "A bucket with this name exists. To use it, choose \u201cUse an existing bucket\u201d."},
        {[&] { paste("folderPath", ""); }, "bucket",
         "Use folder names with lowercase letters, digits and single hyphens, separated by \u201c/\u201d."},
        {[&] { paste("mediaHost", "media-"); }, "hostnames",
         "Use lowercase letters, digits and hyphens, for example \u201cmedia\u201d."},
        {[&] { paste("pageHost", "media"); }, "hostnames", "Use a hostname that is different from the media hostname."},
        {[&] { paste("pageHost", ""); }, "hostnames", "Enter a name."},
    };
    for (const auto& each : cases) {
        each.change();
        choice = page<SetupChoiceView>();
        QWidget* section = choice->section(each.section);
        ASSERT_TRUE(section) << each.problem;
        EXPECT_TRUE(shownText(section).contains(each.problem)) << each.problem;
        EXPECT_FALSE(choice->setUpButton()->isEnabled()) << each.problem;
        // Put right again.
        paste("bucketName", "quarlo-media");
        paste("folderPath", "media");
        paste("mediaHost", "media");
        paste("pageHost", "watch");
        EXPECT_TRUE(page<SetupChoiceView>()->setUpButton()->isEnabled()) << each.problem;
    }

    // An existing bucket with a custom domain offers it as the media host.
    QTest::mouseClick(page<SetupChoiceView>()->findChild<RadioButton*>("existingBucket"), Qt::LeftButton);
    waitChoiceRead();
    choice = page<SetupChoiceView>();
    auto* buckets = choice->findChild<QComboBox*>("bucketPicker");
    ASSERT_TRUE(buckets);
    EXPECT_EQ(buckets->currentText(), "archive");
    auto* media = choice->findChild<QComboBox*>("mediaPicker");
    ASSERT_TRUE(media);
    EXPECT_EQ(media->currentText(), "cdn.example.com");
    EXPECT_FALSE(choice->findChild<QLineEdit*>("mediaHost"));
    EXPECT_TRUE(choice->setUpButton()->isEnabled());

    // A bucket whose settings come from a newer version: the text, no folder and no host names.
    Q_EMIT buckets->activated(buckets->findText("site-newer"));
    waitChoiceRead();
    choice = page<SetupChoiceView>();
    EXPECT_TRUE(shownText(choice->section("bucket")).contains("A newer version of Quarlo can have written them."));
    EXPECT_FALSE(choice->section("hostnames"));
    EXPECT_FALSE(choice->findChild<QLineEdit*>("folderPath"));
    EXPECT_FALSE(choice->setUpButton()->isEnabled());

    // A bucket that holds a site shows its folder and host names, fixed, and plans them again.
    buckets = choice->findChild<QComboBox*>("bucketPicker");
    Q_EMIT buckets->activated(buckets->findText("old"));
    waitChoiceRead();
    choice = page<SetupChoiceView>();
    const QString bucket = shownText(choice->section("bucket"));
    EXPECT_TRUE(bucket.contains("clips/"));
    EXPECT_TRUE(bucket.contains("Quarlo loaded the settings of the site from this bucket. You cannot change them."));
    EXPECT_TRUE(shownText(choice->section("hostnames")).contains("tv.example.com"));
    click("Set Up Site");
    auto* run = page<SetupRunView>();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->run().plan.folderPath, "clips");
    EXPECT_EQ(run->run().plan.pageHost.hostname.name(), "tv.example.com");
    waitFor([&] { return !calls.empty() && calls.back() == "finish"; });
}

TEST_F(SetupPagesTest, AnAccountThatIsNotReadyShowsItsTaskAndHidesTheOtherSections) {
    const struct {
        std::string token;
        bool withZones;
        const char* text;
        const char* button;
    } cases[] = {
        {"cfat_a-nor2-token-of-many-characters", true, "R2 is not on for this account.", "Open R2"},
        {goodToken, false, "This account has no domain. Add a domain to Cloudflare, then check again.", "Add a Domain"},
        {"cfat_a-nozone-token-of-many-characters", true,
         "The Cloudflare Account API Token cannot configure any domain of this account.", "Try Again"},
    };
    for (const auto& each : cases) {
        auto state = accountState();
        if (!each.withZones) state.accounts[0].zones.clear();
        make(std::move(state));
        openChoice(each.token);
        auto* choice = page<SetupChoiceView>();
        EXPECT_TRUE(shownText(choice->section("account")).contains(each.text)) << each.text;
        EXPECT_TRUE(buttonTitled(choice->section("account"), each.button)) << each.text;
        EXPECT_FALSE(choice->section("bucket")) << each.text;
        EXPECT_FALSE(choice->section("hostnames")) << each.text;
        EXPECT_FALSE(choice->setUpButton()->isEnabled()) << each.text;
        opened.clear();
        if (auto* link = buttonTitled(choice->section("account"), "Open R2")) {
            QTest::mouseClick(link, Qt::LeftButton);
            EXPECT_EQ(opened.at(0).toString().toStdString(), "https://dash.cloudflare.com/acc1/r2/overview");
        }
    }
}

TEST_F(SetupPagesTest, ARunShowsItsStepsAndAFailedStepIsRetriedKeepingTheFinishedOnes) {
    make();
    openChoice();
    paste("bucketName", "quarlo-fail-once");
    click("Set Up Site");
    auto* run = page<SetupRunView>();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->page()->progressView()->current(), 3);
    EXPECT_FALSE(run->backButton()->isEnabled());
    waitRunEnd();
    run = page<SetupRunView>();
    EXPECT_EQ(run->page()->introductionLabel()->text(),
              "Quarlo stopped at a step that needs your attention. The steps that are done stay done.");
    QWidget* cors = run->stepRow(SetupStep::cors);
    ASSERT_TRUE(cors);
    EXPECT_TRUE(shownText(cors).contains("Cloudflare returned 503 Service Unavailable."));
    EXPECT_TRUE(buttonTitled(cors, "Retry"));
    EXPECT_EQ(run->stepRow(SetupStep::bucket)->findChild<SetupStatusSymbol*>()->kind(), SetupStatusSymbol::Kind::done);
    EXPECT_EQ(run->stepRow(SetupStep::worker)->findChild<SetupStatusSymbol*>()->kind(),
              SetupStatusSymbol::Kind::circle);
    EXPECT_TRUE(run->backButton()->isEnabled());
    EXPECT_FALSE(run->findChild<QWidget*>("settingUp")->isVisibleTo(run));
    const auto bucketStatus = run->run().steps[1].status;

    QTest::mouseClick(buttonTitled(cors, "Retry"), Qt::LeftButton);
    // The finished steps stay as they were; the others wait again.
    run = page<SetupRunView>();
    EXPECT_TRUE(run->run().isRunning);
    EXPECT_EQ(run->run().steps[1].status, bucketStatus);
    EXPECT_EQ(run->run().steps[3].status, SetupStatus::pending());
    EXPECT_FALSE(buttonTitled(run, "Retry"));
    waitFor([&] { return !calls.empty() && calls.back() == "finish"; });
    run = page<SetupRunView>();
    EXPECT_EQ(run->page()->introductionLabel()->text(), "Quarlo configures your Cloudflare account.");
    EXPECT_FALSE(run->backButton()->isEnabled());
    EXPECT_EQ(calls, (std::vector<std::string>{"store", "install quarlo-fail-once", "finish"}));
}

TEST_F(SetupPagesTest, ADashboardTaskOffersItsLinkAndChecksAgain) {
    make();
    openChoice();
    auto* choice = page<SetupChoiceView>();
    for (const char* name : {"mediaHostZone", "pageHostZone"}) {
        auto* zone = choice->findChild<QComboBox*>(name);
        ASSERT_TRUE(zone);
        Q_EMIT zone->activated(zone->findText("full.example"));
        choice = page<SetupChoiceView>();
    }
    EXPECT_EQ(choice->choice().plan()->mediaHost.hostname.name(), "media.full.example");
    click("Set Up Site");
    waitRunEnd();
    auto* run = page<SetupRunView>();
    QWidget* rule = run->stepRow(SetupStep::privacyRule);
    EXPECT_EQ(rule->findChild<SetupStatusSymbol*>()->kind(), SetupStatusSymbol::Kind::needsDashboard);
    QPushButton* link = buttonTitled(rule, "Open the Custom Rules");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->toolTip().toStdString(), Dashboard::customRules("acc1", "full.example"));
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(opened.back().toString().toStdString(), Dashboard::customRules("acc1", "full.example"));
    QTest::mouseClick(buttonTitled(rule, "Check Again"), Qt::LeftButton);
    waitFor([&] { return !calls.empty() && calls.back() == "finish"; });
}

TEST_F(SetupPagesTest, AnR2TokenMadeByHandIsPastedAndChecked) {
    make();
    openChoice("cfat_a-manual-token-of-many-characters");
    click("Set Up Site");
    waitRunEnd();
    auto* run = page<SetupRunView>();
    QWidget* section = run->manualTokenSection();
    ASSERT_TRUE(section);
    EXPECT_EQ(run->page()->introductionLabel()->text(),
              "Quarlo needs an R2 API Token for this computer. Make it in the dashboard, then paste it below.");
    // The R2 API Token step shows its message only; the section takes the place of its link.
    EXPECT_FALSE(buttonTitled(run->stepRow(SetupStep::dailyToken), "Open the R2 Tokens"));
    EXPECT_TRUE(shownText(section).contains("Object Read &amp; Write") ||
                shownText(section).contains("Object Read & Write"));
    QTest::mouseClick(section->findChild<QPushButton*>("r2TokenForm"), Qt::LeftButton);
    const std::string form = opened.back().toString(QUrl::FullyEncoded).toStdString();
    EXPECT_EQ(form, Dashboard::r2TokenCreation("acc1", "Quarlo \u2013 Studio Computer"));
    EXPECT_TRUE(form.ends_with("&name=Quarlo%20%E2%80%93%20Studio%20Computer&permission=object-write"));

    // Spaces alone cannot continue; a refused token comes back under the field.
    paste("manualTokenField", "   \n");
    EXPECT_FALSE(page<SetupRunView>()->findChild<QPushButton*>("continue")->isEnabled());
    paste("manualTokenField", " short ");
    click("Continue");
    waitFor([&] {
        const SetupRun* now = model->stage().setupRun();
        return now && !now->isRunning && now->manualToken &&
               std::holds_alternative<EntryStatus::Failed>(now->manualToken->status.value);
    });
    run = page<SetupRunView>();
    auto* problem = run->findChild<ProblemLabel*>("manualTokenProblem");
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->text()->text(), "Cloudflare refused the token. Check that you copied the complete token value.");
    EXPECT_TRUE(run->findChild<QLineEdit*>("manualTokenField")->isEnabled());

    paste("manualTokenField", "an-r2-token-made-in-the-dashboard");
    QTest::keyClick(page<SetupRunView>()->findChild<QLineEdit*>("manualTokenField"), Qt::Key_Return);
    waitFor([&] { return !calls.empty() && calls.back() == "finish"; });
    EXPECT_FALSE(page<SetupRunView>()->manualTokenSection());
}
