// The application's Settings window: the upload defaults saved to this computer's settings, the
// sites with the ways to open, join and set one up, and the update settings.
#include "shell/quarlo_app.h"
#include "stores/local_settings_store.h"
#include "support/app/app_fixtures.h"
#include "support/app/test_app_options.h"
#include "widgets/pickers.h"
#include "windows/app_settings_window.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace Quarlo;
using namespace QuarloTest;

namespace {

struct AppSettingsWindowTest : testing::Test {
    TempDir dir;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(dir / "defaults.ini");
    InMemorySites sites;
    LocalSite a = localSite("a", siteSettings("acc", "bucket-a", "Site A"));
    LocalSite b = localSite("b", siteSettings("acc", "bucket-b", "  ", "b.example.com"));
    std::unique_ptr<QuarloApp> app;

    void make(std::vector<LocalSite> list) {
        LocalSettings settings;
        settings.sites = std::move(list);
        settings.defaultUploadLimit = UploadLimit::megabitsPerSecond(50);
        settings.uploadTuning = UploadTuning{ParallelUploads::two, UploadPartSize::mib16};
        LocalSettingsStore(defaults, "settings").save(settings);
        AppDelegate::Options options = testAppOptions(sites.factory(), defaults, dir.path());
        options.info = AppBundleInfo{"2.1", "215"};
        // A check started by turning on the automatic checks finds no server.
        defaults->setValue(AppUpdater::serverAddressKey, QString("http://127.0.0.1:1/"));
        app = std::make_unique<QuarloApp>(std::move(options));
    }
    SettingsView* open() {
        SceneWindow* window = app->windows().open(WindowID::settings);
        return window ? window->findChild<SettingsView*>() : nullptr;
    }
    // The window with the site `a`, on its tab `index`.
    SettingsView* openOnTab(int index) {
        make({a});
        SettingsView* view = open();
        if (view) view->setCurrentIndex(index);
        return view;
    }
    std::vector<std::string> openWindows() const {
        std::vector<std::string> result;
        for (SceneWindow* window : app->windows().windows())
            result.push_back(std::string(toString(window->identifier())) +
                             (window->value().isNone() ? "" : " " + window->value().key()));
        return result;
    }
    LocalSettings stored() const { return LocalSettingsStore(defaults, "settings").load(); }
};

} // namespace

TEST_F(AppSettingsWindowTest, UploadDefaultsAreSavedAsSoonAsTheyAreChosen) {
    make({a});
    SettingsView* view = open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->count(), 3);
    EXPECT_EQ(view->tabText(0), "Uploads");
    EXPECT_EQ(view->tabText(1), "Sites");
    EXPECT_EQ(view->tabText(2), "Updates");
    UploadSettingsView& uploads = *view->uploads();
    EXPECT_EQ(uploads.uploadLimit()->selection(), UploadLimit::megabitsPerSecond(50));
    EXPECT_EQ(uploads.parallelUploads()->currentText(), "2");
    EXPECT_EQ(uploads.partSize()->currentText(), "16 MiB");
    QStringList sizes;
    for (int i = 0; i < uploads.partSize()->count(); ++i) sizes << uploads.partSize()->itemText(i);
    EXPECT_EQ(sizes, (QStringList{"5 MiB", "8 MiB", "16 MiB", "32 MiB"}));

    // Each choice keeps the other value of the tuning.
    uploads.partSize()->setCurrentIndex(0);
    Q_EMIT uploads.partSize()->activated(0);
    EXPECT_EQ(stored().uploadTuning, (UploadTuning{ParallelUploads::two, UploadPartSize::mib5}));
    uploads.parallelUploads()->setCurrentIndex(3);
    Q_EMIT uploads.parallelUploads()->activated(3);
    EXPECT_EQ(stored().uploadTuning, (UploadTuning{ParallelUploads::eight, UploadPartSize::mib5}));
    uploads.uploadLimit()->box()->setCurrentIndex(0);
    Q_EMIT uploads.uploadLimit()->box()->activated(0);
    EXPECT_EQ(stored().defaultUploadLimit, UploadLimit::unlimited());
    EXPECT_EQ(app->model().settings().defaultUploadLimit, UploadLimit::unlimited());
}

TEST_F(AppSettingsWindowTest, TheUploadPickersStandInOneColumnOfOneWidth) {
    SettingsView* view = openOnTab(0);
    ASSERT_NE(view, nullptr);
    UploadSettingsView& uploads = *view->uploads();
    ASSERT_TRUE(QTest::qWaitFor([&] { return uploads.isVisible() && uploads.partSize()->width() > 0; }));
    const auto edges = [&](QWidget* picker) {
        const QPoint left = picker->mapTo(&uploads, QPoint(0, 0));
        return std::pair(left.x(), left.x() + picker->width());
    };
    const auto first = edges(uploads.uploadLimit()->box());
    EXPECT_EQ(edges(uploads.parallelUploads()), first);
    EXPECT_EQ(edges(uploads.partSize()), first);
}

TEST_F(AppSettingsWindowTest, TheSitesTabOpensJoinsAndSetsUpSites) {
    make({a, b});
    SettingsView* view = open();
    ASSERT_NE(view, nullptr);
    view->setCurrentIndex(1);
    EXPECT_EQ(app->model().settingsTab(), SettingsTab::sites) << "the tab is remembered for this run";
    SitesSettingsView& sitesTab = *view->sites();
    const auto rows = sitesTab.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(sitesTab.noSite()->isVisible());
    EXPECT_EQ(rows[0]->name()->text(), "Site A");
    EXPECT_EQ(rows[1]->name()->text(), "b.example.com") << "a blank title shows the page host";
    EXPECT_EQ(rows[1]->address()->text(), QString::fromStdString(b.settings.pageAddress()));

    QTest::mouseClick(rows[0]->settingsButton(), Qt::LeftButton);
    QTest::mouseClick(rows[1]->openButton(), Qt::LeftButton);
    QTest::mouseClick(sitesTab.joinButton(), Qt::LeftButton);
    EXPECT_EQ(openWindows(), (std::vector<std::string>{"settings", "site-settings \"a\"", "library \"b\"", "join"}));
    QTest::mouseClick(sitesTab.setUpButton(), Qt::LeftButton);
    ASSERT_TRUE(app->model().setup());
    EXPECT_TRUE(app->model().setup()->isNewSite);
    EXPECT_NE(app->windows().window(WindowID::setup, {}), nullptr);

    // A site removed while the window is open goes from the list.
    app->model().removeSite(b.id);
    EXPECT_EQ(sitesTab.rows().size(), 1u);
}

TEST_F(AppSettingsWindowTest, WithoutSitesTheSitesTabSaysSo) {
    make({});
    SettingsView* view = open();
    ASSERT_NE(view, nullptr);
    view->setCurrentIndex(1);
    EXPECT_TRUE(view->sites()->rows().empty());
    EXPECT_TRUE(view->sites()->noSite()->isVisible());
    EXPECT_EQ(view->sites()->noSite()->text(), "This computer has no site.");
    EXPECT_TRUE(view->sites()->setUpButton()->isVisible());
}

TEST_F(AppSettingsWindowTest, TheUpdatesTabSetsTheCheckersSettings) {
    SettingsView* view = openOnTab(2);
    ASSERT_NE(view, nullptr);
    UpdateSettingsView& updates = *view->updates();
    EXPECT_EQ(updates.version()->text(), "2.1 (215)");
    EXPECT_FALSE(updates.checksAutomatically()->isChecked());
    EXPECT_FALSE(updates.downloadsAutomatically()->isEnabled());
    EXPECT_TRUE(updates.checkButton()->isEnabled());

    updates.checksAutomatically()->click();
    EXPECT_TRUE(app->delegate().updater()->checksAutomatically());
    EXPECT_TRUE(updates.checksAutomatically()->isChecked());
    // The checker allows no automatic downloads, so that toggle stays off.
    EXPECT_FALSE(updates.downloadsAutomatically()->isEnabled());
    updates.checksAutomatically()->click();
    EXPECT_FALSE(app->delegate().updater()->checksAutomatically());
}
