// The "Upgrade" window: the site check's steps as they run, the outcome in the status line,
// the dashboard tasks, the problem of a failed check and the buttons of each state.
#include "common/text.h"
#include "settings/site_check_view.h"
#include "site_model_fixture.h"
#include "widgets/symbols.h"

#include <QTest>

using namespace Quarlo;
using namespace Quarlo::Testing;

namespace {

SiteCheck finished(std::vector<SetupStatus> steps, SetupStatus media, std::optional<std::string> problem = {}) {
    SiteCheck check = SiteCheck::starting();
    for (std::size_t i = 0; i < check.steps.size(); ++i)
        check.steps[i].status = i < steps.size() ? steps[i] : SetupStatus{SetupStatus::AlreadyInPlace{"In place."}};
    check.mediaAccess = std::move(media);
    check.isRunning = false;
    check.problem = std::move(problem);
    return check;
}

// A check that ended with `problem` before any step, or the media test, had an answer.
SiteCheck unanswered(std::string problem) {
    SiteCheck check = SiteCheck::starting();
    check.steps.front().status = SetupStatus{SetupStatus::Running{"Checking the token\u2026"}};
    check.isRunning = false;
    check.problem = std::move(problem);
    return check;
}

const SetupStatus changed{SetupStatus::Done{"Changed."}};
const SetupStatus inPlace{SetupStatus::AlreadyInPlace{"In place."}};
const SetupStatus refused = SetupStatus::failed("The player cannot read the media hostname.");

class SiteCheckViewTest : public ::testing::Test, protected SiteModelFixture {
protected:
    SiteCheckView& show() {
        auto& site = make();
        context = std::make_unique<SiteSettingsContext>(state->local);
        context->openURL = [this](const QUrl& url) { opened.push_back(url.toString().toStdString()); };
        view = std::make_unique<SiteCheckView>(context.get(), &site, [this] { ++dismissed; });
        view->resize(560, 720);
        view->show();
        return *view;
    }
    bool checkEnded() {
        return processUntil([&] { return model->siteCheck() && !model->siteCheck()->isRunning; });
    }

    std::unique_ptr<SiteSettingsContext> context;
    std::unique_ptr<SiteCheckView> view;
    std::vector<std::string> opened;
    int dismissed = 0;
};

} // namespace

TEST(SiteCheckStatus, TheStatusLineTellsTheOutcome) {
    struct Case {
        const char* name;
        std::optional<SiteCheck> check;
        bool hasToken;
        QString text;
    };
    SiteCheck running = SiteCheck::starting();
    const Case cases[] = {
        {"before a check", std::nullopt, true, ""},
        {"running", running, true, "Upgrading\u2026"},
        {"nothing changed", finished({}, inPlace), true, "Each setting is in place."},
        {"one change", finished({changed}, inPlace), true, "Quarlo changed 1 setting. Each setting is now in place."},
        {"three changes", finished({changed, inPlace, changed, changed}, SetupStatus{SetupStatus::Done{"Passed."}}),
         true, "Quarlo changed 3 settings. Each setting is now in place."},
        {"media refused", finished({}, refused), true, "A setting needs your attention."},
        {"a problem alone", finished({}, inPlace, "Cloudflare refused the token."), true,
         "A setting needs your attention."},
        {"a problem before any answer", unanswered("Quarlo cannot reach the server."), true,
         "Quarlo could not check the site."},
        {"no token, before a check", std::nullopt, false,
         "A computer with the Cloudflare Account API Token can upgrade the site."},
        {"no token, running", running, false, "A computer with the Cloudflare Account API Token can upgrade the site."},
    };
    for (const auto& c : cases) EXPECT_EQ(SiteCheckView::statusText(c.check, c.hasToken), c.text) << c.name;
    EXPECT_EQ(SiteCheckView::changedCount(finished({changed, inPlace}, SetupStatus{SetupStatus::Done{"Passed."}})), 1)
        << "the media test is not counted";
}

TEST_F(SiteCheckViewTest, UpgradeRunsTheCheckAndTheRowsFollowIt) {
    auto& window = show();
    EXPECT_EQ(window.windowTitleText(), "Upgrade \u2014 Studio");
    EXPECT_TRUE(window.introduction()->isVisible());
    EXPECT_TRUE(window.upgradeButton()->isVisible());
    EXPECT_TRUE(window.upgradeButton()->isEnabled());
    EXPECT_FALSE(window.doneButton()->isVisible()) << "before a check the bar holds no Done";
    EXPECT_FALSE(window.statusLine()->isVisible());
    // Without a status the button keeps its own width at the end of the bar.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_LE(window.upgradeButton()->width(), window.upgradeButton()->sizeHint().width() + 8);

    const auto held = holdSleep();
    QTest::mouseClick(window.upgradeButton(), Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return model->siteCheck().has_value(); }));
    EXPECT_FALSE(window.introduction()->isVisible());
    EXPECT_EQ(window.rows().size(), model->siteCheck()->steps.size() + 1);
    EXPECT_FALSE(window.upgradeButton()->isVisible());
    EXPECT_FALSE(window.tryAgainButton()->isVisible());
    EXPECT_TRUE(window.doneButton()->isVisible());
    EXPECT_FALSE(window.doneButton()->isEnabled());
    EXPECT_TRUE(window.upgrading()->isVisible());
    const auto* media = window.rows().back()->findChild<QLabel*>("title");
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->text(), "Player access to the media hostname");
    held.release();

    ASSERT_TRUE(checkEnded());
    EXPECT_EQ(window.statusLine()->text(), SiteCheckView::statusText(model->siteCheck(), true));
    EXPECT_TRUE(window.doneButton()->isEnabled());
    EXPECT_EQ(window.tryAgainButton()->isVisible(), !SiteCheckView::allInPlace(*model->siteCheck()));
    QTest::mouseClick(window.doneButton(), Qt::LeftButton);
    EXPECT_EQ(dismissed, 1);
}

TEST_F(SiteCheckViewTest, ADashboardTaskShowsItsLinkAndTryAgainChecksAgain) {
    tokenStore->saveToken(SetupToken{"a-manual-setup-token-20c"});
    auto& window = show();
    QTest::mouseClick(window.upgradeButton(), Qt::LeftButton);
    ASSERT_TRUE(checkEnded());
    EXPECT_EQ(window.statusLine()->text(), "A setting needs your attention.");
    EXPECT_TRUE(window.tryAgainButton()->isVisible());
    EXPECT_TRUE(window.tryAgainButton()->isEnabled());
    std::vector<QPushButton*> links;
    for (QWidget* row : window.rows())
        for (QPushButton* button : row->findChildren<QPushButton*>()) links.push_back(button);
    ASSERT_EQ(links.size(), 1u);
    QTest::mouseClick(links.front(), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front(), links.front()->toolTip().toStdString());

    const auto before = model->siteCheck();
    QTest::mouseClick(window.tryAgainButton(), Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return model->siteCheck() != before; }));
    ASSERT_TRUE(checkEnded());
}

TEST_F(SiteCheckViewTest, AFailedCheckShowsItsProblemAndWithoutTheTokenNothingCanStart) {
    auto& window = show();
    tokenStore->deleteToken();
    QTest::mouseClick(window.upgradeButton(), Qt::LeftButton);
    ASSERT_TRUE(checkEnded());
    EXPECT_TRUE(window.problemSection()->isVisible());
    EXPECT_EQ(window.problem()->text()->text(), qText(*model->siteCheck()->problem));
    EXPECT_TRUE(window.problem()->text()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_FALSE(model->hasSetupToken());
    EXPECT_EQ(window.statusLine()->text(), "A computer with the Cloudflare Account API Token can upgrade the site.");
    EXPECT_TRUE(window.tryAgainButton()->isVisible());
    EXPECT_FALSE(window.tryAgainButton()->isEnabled());
    EXPECT_TRUE(window.doneButton()->isEnabled());
}

TEST_F(SiteCheckViewTest, ThePlayerAccessRowShowsTheMessageOfTheRunningTest) {
    // The media host blocks the page once; the pause after that answer waits for the test.
    const auto pause = std::chrono::seconds(7);
    service = std::make_shared<FakeSetupService>(
        FakeSetupService::Configuration{std::chrono::milliseconds(100), std::chrono::seconds(2), "1.4.0", pause},
        startingState(record), time.sleep());
    service->withState([](auto& s) { s.mediaAccessWaits = 1; });
    auto released = std::make_shared<std::atomic<bool>>(false);
    time.onSleep(
        [pause, released](QuarloTest::RecordingSleep::Duration duration, std::size_t) -> QuarloCore::Async<void> {
            if (duration != pause) co_return;
            while (!*released) co_await QuarloCore::sleep(std::chrono::milliseconds(1));
        });
    auto& window = show();
    const auto mediaTexts = [&window] {
        QStringList texts;
        if (window.rows().empty()) return texts;
        for (const QLabel* label : window.rows().back()->findChildren<QLabel*>())
            if (label->isVisible()) texts << label->text();
        return texts;
    };
    const QString waiting = "Waiting for media.example.com to allow https://www.example.com.";
    QTest::mouseClick(window.upgradeButton(), Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return mediaTexts().contains(waiting); })) << mediaTexts().join(" | ").toStdString();
    EXPECT_TRUE(window.upgrading()->isVisible());

    *released = true;
    ASSERT_TRUE(checkEnded());
    EXPECT_FALSE(mediaTexts().contains(waiting));
    EXPECT_TRUE(mediaTexts().contains("A player on https://www.example.com can read the files on media.example.com."))
        << mediaTexts().join(" | ").toStdString();
}
