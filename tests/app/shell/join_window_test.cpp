// The "Join with a Code" window of the application: a pasted code adds its site, whose library
// window opens as the join window closes; a site already on this computer is refused in place.
#include "settings/join_sheet.h"
#include "shell/quarlo_app.h"
#include "stores/local_settings_store.h"
#include "support/app/app_fixtures.h"
#include "support/app/event_loop.h"
#include "support/app/test_app_options.h"
#include "widgets/symbols.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Quarlo;
using namespace QuarloTest;

namespace {

struct JoinWindowTest : testing::Test {
    TempDir dir;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(dir / "defaults.ini");
    InMemorySites sites;
    std::shared_ptr<JoiningSetupService> service = std::make_shared<JoiningSetupService>();
    LocalSite a = localSite("a", siteSettings("acc", "bucket-a", "Site A"));

    std::unique_ptr<QuarloApp> make() {
        LocalSettings settings;
        settings.sites = {a};
        LocalSettingsStore(defaults, "settings").save(settings);
        AppDelegate::Options options = testAppOptions(sites.factory(), defaults, dir.path());
        options.setup = service;
        return std::make_unique<QuarloApp>(std::move(options));
    }
    static JoinSheet* joinSheet(SceneWindow* window) { return window ? window->findChild<JoinSheet*>() : nullptr; }
};

} // namespace

TEST_F(JoinWindowTest, APastedCodeAddsTheSiteOpensItsLibraryAndClosesTheWindow) {
    service->codes.insert_or_assign("quarlo1.new",
                                    BucketAccess{siteSettings("acc", "bucket-new", "New Site"),
                                                 R2Credentials{"new-token", "new-key", "new-secret", std::nullopt}});
    auto app = make();
    QPointer<SceneWindow> window = app->windows().open(WindowID::join);
    JoinSheet* sheet = joinSheet(window);
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->codeField(), "quarlo1.new");
    QTest::keyClick(sheet->codeField(), Qt::Key_Return);
    ASSERT_TRUE(Quarlo::Testing::processUntil([&] { return !window; }));
    ASSERT_EQ(app->model().workspaces().size(), 2u);
    const SiteWorkspace* joined = app->model().workspaces().back();
    EXPECT_EQ(joined->local().settings.bucket, "bucket-new");
    EXPECT_NE(app->windows().window(WindowID::library, joined->id()), nullptr);
    EXPECT_EQ(sites.made.at(joined->id().value).credentials->loadCredentials()->tokenID, "new-token");
}

TEST_F(JoinWindowTest, ASiteAlreadyOnThisComputerIsRefusedInPlace) {
    service->codes.insert_or_assign(
        "quarlo1.again",
        BucketAccess{siteSettings("acc", "bucket-a", "Site A"), R2Credentials{"other-token", "k", "s", std::nullopt}});
    auto app = make();
    QPointer<SceneWindow> window = app->windows().open(WindowID::join);
    JoinSheet* sheet = joinSheet(window);
    ASSERT_NE(sheet, nullptr);
    sheet->codeField()->setText("quarlo1.again");
    sheet->joinButton()->click();
    ASSERT_TRUE(Quarlo::Testing::processUntil([&] { return sheet->problem() != nullptr; }));
    EXPECT_EQ(sheet->problem()->text()->text(), "This computer already has the site \u201cSite A\u201d.");
    EXPECT_EQ(app->model().workspaces().size(), 1u);
    EXPECT_TRUE(window);
}
