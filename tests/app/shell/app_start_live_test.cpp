// The application as it starts: the standard defaults, caches and keychain of the temporary
// home that tests/support/with_keyring makes, on Qt's offscreen platform.
#include "adapters/core_setup_service.h"
#include "adapters/live_site_services.h"
#include "services/site_storage.h"
#include "shell/quarlo_app.h"
#include "shell/site_window_content.h"
#include "stores/keychain_stores.h"
#include "stores/local_settings_store.h"
#include "stores/site_migration.h"
#include "stores/system_keychain.h"
#include "support/app/app_fixtures.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Quarlo;
using namespace QuarloTest;

namespace {

// The live services of a site whose storage is a closed port of this computer: the library
// window reads its list when it shows.
SiteServices closedStorageSites(const SiteID& id, bool isLegacySite) {
    LiveSiteOptions live = LiveSiteOptions::standard();
    live.endpoints.storage = QuarloCore::StorageEndpoint{"http", "127.0.0.1", 9, false};
    return makeLiveSiteServices(id, isLegacySite, live);
}

TEST(ApplicationStart, AStoredSiteOpensItsLibraryAndTheApplicationQuitsCleanly) {
    AppDelegate::Options options = AppDelegate::Options::standard();
    ASSERT_NE(options.defaults, nullptr);
    // No check of the update server from a test.
    options.defaults->setValue(UpdateChecker::checksAutomaticallyKey, false);
    // The live services of the program; nothing here reaches the network.
    options.setup = makeLiveSetupService(LiveEndpoints{});
    options.site = closedStorageSites;
    auto keychain = options.keychain;
    const LocalSite site = localSite("0b6f3c52-4c1e-4a61-9d59-7a8a1f3a2b10", siteSettings("acc", "bucket", "Videos"));
    LocalSettings settings;
    settings.sites = {site};
    LocalSettingsStore(options.defaults, "settings").save(settings);
    KeychainCredentialStore(SiteStorage(site.id, appCachesFolder()).credentialsItem, keychain)
        .saveCredentials(r2Credentials());

    QuarloApp app(options);
    app.launch();
    bool libraryWasOpen = false;
    std::vector<std::string> openAtQuit;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!app.windows().window(WindowID::library, site.id)) return;
        libraryWasOpen = true;
        for (SceneWindow* window : app.windows().windows())
            if (window->isVisible()) openAtQuit.push_back(window->value().key());
        poll.stop();
        QCoreApplication::quit();
    });
    poll.start(10);
    QTimer::singleShot(10000, [] { QCoreApplication::exit(3); }); // a start that never gets there
    EXPECT_EQ(QApplication::exec(), 0);

    EXPECT_TRUE(libraryWasOpen);
    EXPECT_TRUE(app.model().isQuitting());
    ASSERT_EQ(app.model().workspaces().size(), 1u);
    EXPECT_TRUE(app.model().workspaces()[0]->holdsCredentials());
    EXPECT_EQ(app.model().settings().lastOpenLibraries, std::vector<SiteID>{site.id});
    EXPECT_EQ(app.model().services().appVersion, appVersionText(AppBundleInfo::running()));
    EXPECT_FALSE(app.model().services().computerName.empty());
    // The launcher had closed itself; quitting closed the library, which stays remembered.
    EXPECT_EQ(openAtQuit, std::vector<std::string>{"\"" + site.id.value + "\""});
    EXPECT_TRUE(app.windows().windows().empty());
}

// An install of the earlier single-site layout: its keychain items move into the site's own at
// the launch, on the core pool.
TEST(ApplicationStart, TheEarlierSiteMovesIntoItsOwnItemsWithoutTheMainThreadCallingTheKeychain) {
    AppDelegate::Options options = AppDelegate::Options::standard();
    options.defaults->setValue(UpdateChecker::checksAutomaticallyKey, false);
    options.setup = makeLiveSetupService(LiveEndpoints{});
    options.site = closedStorageSites;
    const std::string earlierSite =
        R"({"site":{"account_id":"acc","bucket":"media","folder_path":"","media_host":"media.example.com","page_host":"watch.example.com"}})";
    options.defaults->setData("settings", Bytes(earlierSite.begin(), earlierSite.end()));
    const SiteMigration migration(options.keychain, options.defaults, options.appCaches);
    const KeychainItem earlierItem = migration.earlierStorage().credentialsItem;
    KeychainCredentialStore(earlierItem, options.keychain).saveCredentials(r2Credentials("earlier"));

    const int mainThreadCalls = SystemKeychain::mainThreadCalls();
    QuarloApp app(options);
    EXPECT_EQ(SystemKeychain::mainThreadCalls(), mainThreadCalls)
        << "the launch called the keychain on the main thread";
    ASSERT_EQ(app.model().workspaces().size(), 1u);
    EXPECT_FALSE(app.model().settings().legacySite);
    const SiteID id = app.model().workspaces()[0]->id();
    EXPECT_EQ(
        KeychainCredentialStore(SiteStorage(id, options.appCaches).credentialsItem, options.keychain).loadCredentials(),
        r2Credentials("earlier"));
    EXPECT_FALSE(KeychainCredentialStore(earlierItem, options.keychain).hasCredentials());
}

} // namespace
