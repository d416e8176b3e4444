// Showing a file in the file manager, over the private session bus that tests/support/with_keyring
// starts: a stand-in file manager takes the freedesktop call.
#include "common/file_manager.h"
#include "shell/quarlo_app.h"
#include "stores/local_settings_store.h"
#include "support/app/app_fixtures.h"
#include "support/app/event_loop.h"
#include "support/app/test_app_options.h"
#include "windows/bulk_upload_window.h"
#include "windows/vimeo_sync_window.h"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

using namespace Quarlo;
using namespace Quarlo::Testing;

namespace {

// Records the items that it is asked to show, as a file manager on the bus would show them.
class StandInFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
    QString startupID;
public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString& startup) {
        shown += uris;
        startupID = startup;
    }
};

// Takes the addresses the desktop would open.
class OpenedAddresses : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.push_back(url); }
};

} // namespace

TEST(RevealInFileManager, AsksTheFileManagerForTheItemAndOpensTheFolderWithoutOne) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    OpenedAddresses desktop;
    QDesktopServices::setUrlHandler("file", &desktop, "open");
    const std::filesystem::path item = "/home/someone/Movies/Harbour walk #2.mov";

    // No file manager on the bus: the folder that holds the item opens.
    revealInFileManager(item);
    ASSERT_TRUE(processUntil([&] { return !desktop.opened.empty(); }));
    EXPECT_EQ(desktop.opened[0], QUrl::fromLocalFile("/home/someone/Movies"));

    StandInFileManager manager;
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/FileManager1", &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService("org.freedesktop.FileManager1"));
    revealInFileManager(item);
    ASSERT_TRUE(processUntil([&] { return !manager.shown.isEmpty(); }));
    EXPECT_EQ(manager.shown, QStringList{"file:///home/someone/Movies/Harbour%20walk%20%232.mov"});
    processFor(std::chrono::milliseconds(100));
    EXPECT_EQ(desktop.opened.size(), 1u); // the file manager answered: no folder opened besides

    bus.unregisterService("org.freedesktop.FileManager1");
    bus.unregisterObject("/org/freedesktop/FileManager1");
    QDesktopServices::unsetUrlHandler("file");
}

TEST(RevealInFileManager, TheVimeoAndBulkWindowsAskTheFileManagerForTheItem) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    StandInFileManager manager;
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/FileManager1", &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService("org.freedesktop.FileManager1"));
    struct Unregister {
        QDBusConnection bus;
        ~Unregister() {
            bus.unregisterService("org.freedesktop.FileManager1");
            bus.unregisterObject("/org/freedesktop/FileManager1");
        }
    } unregister{bus};

    QuarloTest::TempDir dir;
    auto defaults = std::make_shared<UserDefaults>(dir / "defaults.ini");
    QuarloTest::InMemorySites sites;
    const LocalSite site = QuarloTest::localSite("a", QuarloTest::siteSettings("acc", "bucket-a", "Site A"));
    LocalSettings settings;
    settings.sites = {site};
    LocalSettingsStore(defaults, "settings").save(settings);
    QuarloApp app(QuarloTest::testAppOptions(sites.factory(), defaults, dir.path()));

    SceneWindow* vimeo = app.windows().open(WindowID::vimeoSync, site.id);
    auto* vimeoView = vimeo ? vimeo->findChild<VimeoSyncView*>() : nullptr;
    ASSERT_NE(vimeoView, nullptr);
    vimeoView->environment().reveal("/home/someone/Downloads/Harbour walk.mp4");
    ASSERT_TRUE(processUntil([&] { return manager.shown.size() == 1; }));
    EXPECT_EQ(manager.shown.back(), "file:///home/someone/Downloads/Harbour%20walk.mp4");

    SceneWindow* bulk = app.windows().open(WindowID::bulkUpload, site.id);
    auto* bulkView = bulk ? bulk->findChild<BulkUploadView*>() : nullptr;
    ASSERT_NE(bulkView, nullptr);
    ASSERT_TRUE(bulkView->pageEnvironment().revealFile);
    bulkView->pageEnvironment().revealFile("/home/someone/Videos/talks (published).csv");
    ASSERT_TRUE(processUntil([&] { return manager.shown.size() == 2; }));
    EXPECT_EQ(manager.shown.back(), "file:///home/someone/Videos/talks%20(published).csv");
}

#include "file_manager_live_test.moc"
