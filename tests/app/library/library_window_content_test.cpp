// The library window's content on a workspace with the simulated setup service: the offer to
// upgrade the site while the window shows, once per run, and only with credentials.
#include "settings/site_model.h"
#include "simulation/fake_setup_service.h"
#include "support/app/app_fixtures.h"
#include "support/app/event_loop.h"
#include "support/app/workspace_fixture.h"
#include "windows/library_window.h"

#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Quarlo::Testing {
namespace {

using namespace std::chrono_literals;

class LibraryWindowUpgradeOffer : public ::testing::Test {
protected:
    // A workspace whose site records `workerVersion`; the application has Worker 1.4.0.
    SiteWorkspace& make(std::optional<std::string> workerVersion, bool holdsCredentials,
                        std::optional<std::string> lastChecked = std::nullopt) {
        content.reset();
        FakeSetupService::State state;
        const SiteSettings settings = WorkspaceFixture::site();
        state.sites.insert_or_assign(FakeSetupService::siteKey(settings.accountID, settings.bucket),
                                     SiteRecord{settings, std::move(workerVersion)});
        setup = std::make_shared<FakeSetupService>(FakeSetupService::Configuration{1ms, 1s, "1.4.0"}, std::move(state));
        fixture.setupTokens->saveToken(SetupToken{"a-setup-token-of-20c"});
        if (!holdsCredentials) fixture.credentialStore->credentials_.reset();
        fixture.local.lastCheckedAppVersion = std::move(lastChecked);
        SiteServices services;
        services.publish = fixture.publish;
        services.library = fixture.library;
        services.credentials = fixture.credentialStore;
        services.setupToken = fixture.setupTokens;
        QuarloTest::fillWithSimulation(services);
        SiteWorkspace::Host host{
            .computerName = "Studio", .appVersion = "2.1 (40)", .macSettings = [] { return LocalSettings{}; }};
        workspace = std::make_unique<SiteWorkspace>(fixture.local, std::move(services), setup, std::move(host),
                                                    fixture.nameCheckDelay, fixture.posterReviewTimeLimit);
        return *workspace;
    }

    // The content in a window of its own, shown.
    LibraryWindowContent& show() {
        LibraryWindowContent::Windows windows{[this](WindowID id) { opened.push_back(id); }, [](const std::string&) {}};
        auto defaults = std::make_shared<UserDefaults>(std::filesystem::path(home.path().toStdString()) / "d.ini");
        content = std::make_unique<LibraryWindowContent>(workspace.get(), std::move(windows), defaults);
        content->resize(900, 600);
        content->show();
        return *content;
    }

    QString alertText() const {
        return content->upgradeAlert() ? content->upgradeAlert()->informativeText() : QString();
    }

    WorkspaceFixture fixture;
    std::shared_ptr<FakeSetupService> setup;
    std::unique_ptr<SiteWorkspace> workspace;
    std::unique_ptr<LibraryWindowContent> content;
    std::vector<WindowID> opened;
    QTemporaryDir home;
};

TEST_F(LibraryWindowUpgradeOffer, TheWindowOffersTheUpgradeOnceWhenItShows) {
    struct Case {
        const char* name;
        std::optional<std::string> workerVersion;
        std::optional<std::string> lastChecked;
        QString message; // empty: no offer
    };
    const Case cases[] = {
        {"older Worker", "1.3.9", "2.1 (40)",
         "Quarlo has a newer page Worker, version 1.4.0. Your site has 1.3.9. An upgrade updates the Worker, checks "
         "the Cloudflare settings of your site and repairs what is not in place. It takes a moment and asks you to allow "
         "the use of the token."},
        {"no Worker recorded", std::nullopt, "2.1 (40)",
         "Quarlo has a newer page Worker, version 1.4.0. Your site has an unknown version."},
        {"new application", "1.4.0", "2.0 (7)",
         "This is a new version of Quarlo. An upgrade checks the Cloudflare settings of your site and repairs what "
         "is not in place. It takes a moment and asks you to allow the use of the token."},
        {"checked by this version", "1.4.0", "2.1 (40)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.workerVersion, true, c.lastChecked);
        show();
        SiteModel* site = workspace->site();
        ASSERT_TRUE(processUntil([&] { return site->didCheckAtLaunch() && site->siteRead().record(); }));
        if (c.message.isEmpty()) {
            EXPECT_EQ(site->siteCheckOffer(), std::nullopt);
            EXPECT_EQ(content->upgradeAlert(), nullptr);
            continue;
        }
        ASSERT_TRUE(processUntil([&] { return content->upgradeAlert() && content->upgradeAlert()->isVisible(); }));
        EXPECT_TRUE(alertText().startsWith(c.message)) << alertText().toStdString();

        // "Not Now" ends the offer; showing the window again in this run offers nothing.
        content->upgradeAlert()->escapeButton()->click();
        ASSERT_TRUE(processUntil([&] { return !content->upgradeAlert(); }));
        EXPECT_EQ(site->siteCheckOffer(), std::nullopt);
        content->hide();
        content->show();
        processFor(20ms);
        EXPECT_EQ(content->upgradeAlert(), nullptr);
        EXPECT_TRUE(opened.empty());
    }
}

TEST_F(LibraryWindowUpgradeOffer, WithoutCredentialsTheCheckWaitsUntilTheyAreStored) {
    make("1.3.9", false);
    show();
    SiteModel* site = workspace->site();
    processFor(30ms);
    EXPECT_FALSE(site->didCheckAtLaunch());
    EXPECT_EQ(content->upgradeAlert(), nullptr);

    awaitTask(SiteWorkspace::storeDailyToken(
        workspace.get(), BucketAccess{workspace->local().settings, WorkspaceFixture::credentials()}));
    ASSERT_TRUE(processUntil([&] { return content->upgradeAlert() && content->upgradeAlert()->isVisible(); }));

    // "Upgrade" opens the check's window and starts the check, which outlives the window.
    content->upgradeAlert()->defaultButton()->click();
    EXPECT_EQ(opened, std::vector<WindowID>{WindowID::siteCheck});
    content.reset();
    ASSERT_TRUE(processUntil([&] { return site->siteCheck() && !site->siteCheck()->isRunning; }));
    EXPECT_EQ(site->siteCheckOffer(), std::nullopt);
}

} // namespace
} // namespace Quarlo::Testing
