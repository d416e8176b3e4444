#include "stores/local_settings_store.h"
#include "support/app/app_fixtures.h"
#include "support/local_http_server.h"
#include "workspace/app_model.h"
#include "workspace/app_updater.h"
#include "workspace/update_checker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace Quarlo;
using namespace QuarloTest;
using namespace std::chrono_literals;

namespace {

std::string feed(const std::vector<std::pair<std::string, std::string>>& items) {
    std::string xml = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Quarlo</title>";
    for (const auto& [version, link] : items)
        xml += "<item><title>Quarlo " + version + "</title><version>" + version + "</version><link>" + link +
               "</link></item>";
    return xml + "</channel></rss>";
}

TEST(UpdateFeed, TheNewestNewerItemWinsAndUnusableItemsAreDropped) {
    const std::string xml = feed({{"1.9", "https://d/1.9"}, {"1.10", "https://d/1.10"}, {"1.2", "https://d/1.2"}});
    const auto items = parseUpdateFeed(xml);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], (UpdateItem{"1.9", "Quarlo 1.9", "https://d/1.9"}));
    struct Case {
        std::string current;
        std::optional<std::string> newest;
    };
    for (const Case& c :
         std::vector<Case>{{"1.4", "1.10"}, {"1.10", std::nullopt}, {"1.9.5", "1.10"}, {"2.0", std::nullopt}}) {
        const auto found = newestUpdate(items, c.current);
        EXPECT_EQ(found ? std::optional(found->version) : std::nullopt, c.newest) << c.current;
    }
    EXPECT_TRUE(parseUpdateFeed("<rss><channel><item><version>3.0</version></item></channel></rss>").empty());
    EXPECT_THROW(parseUpdateFeed("not xml <"), std::runtime_error);
    EXPECT_THROW(parseUpdateFeed("<feed/>"), std::runtime_error);
    EXPECT_EQ(AppUpdater::feedURL("https://u.example/updates/", 3), "https://u.example/updates/3/appcast.xml");
    EXPECT_EQ(AppUpdater::feedURL("https://u.example/updates", 12), "https://u.example/updates/12/appcast.xml");
}

class RecordingDriver : public UpdateUserDriver {
public:
    void showUpdateFound(const UpdateItem& item) override { found.push_back(item); }
    void showNoUpdate(const std::string& version) override { upToDate.push_back(version); }
    void showCheckFailed(const std::string& message) override { failures.push_back(message); }
    std::vector<UpdateItem> found;
    std::vector<std::string> upToDate;
    std::vector<std::string> failures;
};

// Work in progress that a test turns on and off; watchers are told once at the next change.
struct Work {
    bool busy = false;
    int evaluations = 0;
    std::vector<std::function<void()>> watchers;
    void set(bool value) {
        busy = value;
        auto told = std::move(watchers);
        watchers.clear();
        for (auto& watcher : told) watcher();
    }
    ObservedCondition condition() {
        return {[this] {
                    ++evaluations;
                    return busy;
                },
                [this](std::function<void()> onChange) { watchers.push_back(std::move(onChange)); }};
    }
};

struct UpdaterTest : testing::Test {
    TempDir dir;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(dir / "defaults.ini");
    std::shared_ptr<RecordingDriver> driver = std::make_shared<RecordingDriver>();
    Work work;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    std::vector<std::string> paths;
    std::string body = feed({{"2.1", "https://download.example/quarlo-2.1.tar.gz"}});
    int status = 200;
    std::optional<std::string> installed;
    int relaunches = 0;

    void SetUp() override {
        server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex);
            paths.push_back(request.path);
            // An address under /old/ has moved to /updates/.
            if (request.path.starts_with("/old/")) {
                response.status = 301;
                response.set_header("Location", "/updates/" + request.path.substr(5));
                return;
            }
            response.status = status;
            response.set_content(body, "application/xml");
        });
        port = serveOnLocalPort(server, thread, "update feed");
    }
    void TearDown() override { stopServing(server, thread); }

    std::unique_ptr<AppUpdater> make(std::chrono::milliseconds interval = 24h,
                                     std::optional<std::string> address = {}) {
        AppUpdater::Options options;
        options.majorVersion = 2;
        options.hasWorkInProgress = work.condition();
        options.checker.currentVersion = "2.0";
        options.checker.defaults = defaults;
        options.checker.checkInterval = interval;
        options.checker.installedVersion = [this] { return installed; };
        options.checker.relaunch = [this] { ++relaunches; };
        options.serverAddress = address.value_or("http://127.0.0.1:" + std::to_string(port) + "/updates/");
        options.userDriver = driver;
        return std::make_unique<AppUpdater>(std::move(options));
    }
    std::vector<std::string> requested() {
        std::lock_guard lock(mutex);
        return paths;
    }
    static bool waitForCheck(AppUpdater& updater) {
        QSignalSpy finished(&updater.controller(), &UpdateChecker::checkFinished);
        return finished.count() > 0 || finished.wait(5000);
    }
};

TEST_F(UpdaterTest, AFirstLaunchChecksTheMajorVersionsFeedAndTellsOfTheNewerVersion) {
    auto updater = make();
    EXPECT_TRUE(updater->isEnabled());
    EXPECT_FALSE(updater->allowsAutomaticDownloads());
    EXPECT_TRUE(updater->checksAutomatically());
    ASSERT_TRUE(waitForCheck(*updater));
    EXPECT_EQ(requested(), std::vector<std::string>{"/updates/2/appcast.xml"});
    ASSERT_EQ(driver->found.size(), 1u);
    EXPECT_EQ(driver->found[0].version, "2.1");
    EXPECT_EQ(driver->found[0].downloadURL, "https://download.example/quarlo-2.1.tar.gz");
    EXPECT_TRUE(updater->canCheckForUpdates());
    // The next automatic check waits a whole interval.
    const auto delay = updater->controller().scheduledDelay();
    ASSERT_TRUE(delay);
    EXPECT_GT(*delay, 23h);
}

TEST_F(UpdaterTest, AFeedThatMovedIsReadAtTheAddressItsServerGives) {
    auto updater = make(24h, "http://127.0.0.1:" + std::to_string(port) + "/old/");
    ASSERT_TRUE(waitForCheck(*updater));
    EXPECT_EQ(requested(), (std::vector<std::string>{"/old/2/appcast.xml", "/updates/2/appcast.xml"}));
    ASSERT_EQ(driver->found.size(), 1u);
    EXPECT_EQ(driver->found[0].version, "2.1");
}

TEST_F(UpdaterTest, TheScheduleFollowsTheLastCheckAndTheAutomaticSetting) {
    const auto tenMinutesAgo = std::chrono::system_clock::now() - 10min;
    defaults->setValue(UpdateChecker::lastCheckKey,
                       std::chrono::duration<double>(tenMinutesAgo.time_since_epoch()).count());
    auto updater = make(1h);
    auto delay = updater->controller().scheduledDelay();
    ASSERT_TRUE(delay);
    EXPECT_GT(*delay, 49min);
    EXPECT_LE(*delay, 50min + 1s); // the timer may round up a little

    QSignalSpy mirrored(updater.get(), &AppUpdater::checksAutomaticallyChanged);
    updater->controller().setAutomaticallyChecksForUpdates(false);
    EXPECT_FALSE(updater->checksAutomatically());
    EXPECT_EQ(mirrored.count(), 1);
    EXPECT_FALSE(updater->controller().scheduledDelay());
    // Kept for the next launch.
    EXPECT_FALSE(make(1h)->checksAutomatically());
    updater->controller().setAutomaticallyDownloadsUpdates(true);
    EXPECT_FALSE(updater->downloadsAutomatically());

    // A check that falls due runs by itself.
    defaults->setValue(
        UpdateChecker::lastCheckKey,
        std::chrono::duration<double>((std::chrono::system_clock::now() - 1h).time_since_epoch()).count());
    updater->controller().setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(waitForCheck(*updater));
    EXPECT_EQ(requested().size(), 1u);
}

TEST_F(UpdaterTest, AnOnDemandCheckShowsEveryAnswerAndABackgroundOneOnlyANewerVersion) {
    defaults->setValue(UpdateChecker::checksAutomaticallyKey, false);
    auto updater = make();
    body = feed({{"2.0", "https://download.example/2.0"}});
    QSignalSpy canCheck(updater.get(), &AppUpdater::canCheckForUpdatesChanged);
    updater->controller().checkForUpdates();
    EXPECT_FALSE(updater->canCheckForUpdates());
    updater->controller().checkForUpdates(); // one check at a time
    ASSERT_TRUE(waitForCheck(*updater));
    EXPECT_EQ(driver->upToDate, std::vector<std::string>{"2.0"});
    EXPECT_EQ(canCheck.count(), 2);

    status = 500;
    updater->controller().checkForUpdates();
    ASSERT_TRUE(waitForCheck(*updater));
    EXPECT_EQ(driver->failures,
              std::vector<std::string>{"The update server did not give Quarlo the list of versions. Try again later."});
    updater->controller().checkForUpdatesInBackground();
    ASSERT_TRUE(waitForCheck(*updater));
    EXPECT_EQ(driver->failures.size(), 1u);
    EXPECT_EQ(requested().size(), 3u);
    EXPECT_TRUE(driver->found.empty());
}

TEST_F(UpdaterTest, AServerOutOfReachIsToldInWordsWithoutItsErrorCode) {
    defaults->setValue(UpdateChecker::checksAutomaticallyKey, false);
    // Nothing listens on port 1 of this computer.
    auto updater = make(24h, "http://127.0.0.1:1/updates/");
    updater->controller().checkForUpdates();
    ASSERT_TRUE(waitForCheck(*updater));
    EXPECT_EQ(driver->failures, std::vector<std::string>{"Quarlo could not reach the update server. Check that this "
                                                         "computer is connected to the internet, then try again."});
}

TEST_F(UpdaterTest, AnInstalledNewerVersionRelaunchesAtOnceWithoutWork) {
    defaults->setValue(UpdateChecker::checksAutomaticallyKey, false);
    installed = "2.2";
    auto updater = make();
    updater->controller().checkForUpdates();
    EXPECT_EQ(relaunches, 1);
    ASSERT_TRUE(waitForCheck(*updater));
    updater->controller().checkForUpdates();
    ASSERT_TRUE(waitForCheck(*updater));
    EXPECT_EQ(relaunches, 1); // asked once per installed version
}

// A delegate whose question is answered by the test.
class AnsweringDelegate : public UpdaterDelegate {
public:
    using UpdaterDelegate::UpdaterDelegate;
    bool confirmRelaunch() override {
        ++asked;
        return wait;
    }
    bool wait = true;
    int asked = 0;
};

TEST(UpdaterDelegate, ARelaunchWaitsForTheWorkToEndAndKeepsOnlyTheNewestHandler) {
    Work work;
    AnsweringDelegate delegate("https://u/2/appcast.xml", work.condition());
    EXPECT_EQ(delegate.feedURLString(), "https://u/2/appcast.xml");
    int first = 0, second = 0;
    // No work: no question, no postponement.
    EXPECT_FALSE(delegate.shouldPostponeRelaunch({"2.1", "", ""}, [&] { ++first; }));
    EXPECT_EQ(delegate.asked, 0);

    work.busy = true;
    delegate.wait = false; // "Relaunch Now"
    EXPECT_FALSE(delegate.shouldPostponeRelaunch({"2.1", "", ""}, [&] { ++first; }));
    EXPECT_EQ(delegate.asked, 1);

    delegate.wait = true;
    EXPECT_TRUE(delegate.shouldPostponeRelaunch({"2.1", "", ""}, [&] { ++first; }));
    EXPECT_TRUE(delegate.shouldPostponeRelaunch({"2.1", "", ""}, [&] { ++second; }));
    EXPECT_EQ(delegate.asked, 3);

    // A change that leaves work in progress is evaluated again, after the change, and watched.
    const int evaluations = work.evaluations;
    work.set(true);
    QTest::qWait(20);
    EXPECT_GT(work.evaluations, evaluations);
    EXPECT_TRUE(delegate.hasPendingRelaunch());
    EXPECT_EQ(first + second, 0);

    work.set(false);
    EXPECT_EQ(second, 0); // not inside the change notification
    EXPECT_TRUE(QTest::qWaitFor([&] { return second == 1; }, 2000));
    EXPECT_EQ(first, 0);
    EXPECT_FALSE(delegate.hasPendingRelaunch());
    EXPECT_EQ(delegate.asked, 3);
}

TEST(UpdaterDelegate, TheQuestionIsTheRelaunchAlert) {
    Work work;
    work.busy = true;
    UpdaterDelegate delegate("https://u/1/appcast.xml", work.condition());
    auto answer = answerNextMessageBox("Relaunch Now");
    EXPECT_FALSE(delegate.confirmRelaunch());
    EXPECT_TRUE(answer->answered);
    EXPECT_EQ(answer->text, "Relaunch Now?");
    EXPECT_TRUE(answer->informativeText.startsWith("Quarlo has work in progress"));
    EXPECT_EQ(answer->buttons, (QStringList{"Wait", "Relaunch Now"}));
    answer = answerNextMessageBox("Wait");
    EXPECT_TRUE(delegate.confirmRelaunch());
}

TEST(UpdaterWithTheAppModel, ARelaunchPostponedDuringAnInspectionComesWhenTheUploadWindowCloses) {
    TempDir dir;
    auto defaults = std::make_shared<UserDefaults>(dir / "defaults.ini");
    auto store = std::make_shared<LocalSettingsStore>(defaults, "settings");
    LocalSettings settings;
    settings.sites = {localSite("a", siteSettings("acc", "bucket-a"))};
    store->save(settings);
    InMemorySites sites;
    AppModel model(
        AppServices{std::make_shared<JoiningSetupService>(), store, "c", "2.0 (1)", nullptr, sites.factory()}, 400ms,
        20s, Screen::inspecting("/videos/a.mov"));

    int relaunches = 0;
    AppUpdater::Options options;
    options.majorVersion = 2;
    options.hasWorkInProgress = {
        [&] { return model.hasWorkInProgress(); },
        [&](std::function<void()> onChange) { model.onNextObservedChange(std::move(onChange)); }};
    options.checker.currentVersion = "2.0";
    options.checker.defaults = defaults;
    options.checker.installedVersion = [] { return std::optional<std::string>("2.1"); };
    options.checker.relaunch = [&] { ++relaunches; };
    options.serverAddress = "http://127.0.0.1:1/"; // nothing listens: the feed read fails
    options.userDriver = std::make_shared<RecordingDriver>();
    defaults->setValue(UpdateChecker::checksAutomaticallyKey, false);
    AppUpdater updater(std::move(options));

    auto answer = answerNextMessageBox("Wait");
    updater.controller().checkForUpdates();
    EXPECT_TRUE(answer->answered);
    EXPECT_TRUE(updater.delegate().hasPendingRelaunch());
    QTest::qWait(20);
    EXPECT_EQ(relaunches, 0);

    model.workspaces()[0]->flow()->uploadWindowDidClose();
    EXPECT_TRUE(QTest::qWaitFor([&] { return relaunches == 1; }, 2000));
    EXPECT_FALSE(updater.delegate().hasPendingRelaunch());
}

} // namespace

// The checker's own answers are shown without holding the main thread, and each box is gone
// once it is answered.
TEST(StandardUpdateUserDriver, ItsBoxesShowWithoutWaitingAndGoWhenAnswered) {
    StandardUpdateUserDriver driver;
    const auto shownBoxes = [] {
        QList<QMessageBox*> boxes;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) boxes.push_back(box);
        return boxes;
    };
    driver.showNoUpdate("1.0");
    driver.showCheckFailed("Quarlo could not reach the update server.");
    driver.showUpdateFound(UpdateItem{"2.0", "Quarlo 2.0", "https://example.com/quarlo_2.0_amd64.deb"});
    const QList<QMessageBox*> boxes = shownBoxes();
    ASSERT_EQ(boxes.size(), 3);
    QStringList titles;
    for (QMessageBox* box : boxes) titles.push_back(box->windowTitle());
    titles.sort();
    EXPECT_EQ(titles,
              (QStringList{"A New Version of Quarlo Is Available", "Cannot Check for Updates", "You Are Up to Date"}));
    for (QMessageBox* box : boxes) {
        // The title is the heading of the box, above its text.
        EXPECT_EQ(box->text().toStdString(), box->windowTitle().toStdString());
        EXPECT_FALSE(box->informativeText().isEmpty()) << box->windowTitle().toStdString();
        // The symbol stands clear of the buttons below it.
        const auto* icon = box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
        const auto* row = box->findChild<QDialogButtonBox*>();
        ASSERT_TRUE(icon && row);
        EXPECT_LT(icon->geometry().bottom(), row->geometry().top()) << box->windowTitle().toStdString();
        QPointer<QMessageBox> held(box);
        // "Later" and "OK" both close the box without opening anything.
        QAbstractButton* close = nullptr;
        for (QAbstractButton* button : box->buttons())
            if (box->buttonRole(button) == QMessageBox::RejectRole || box->standardButton(button) == QMessageBox::Ok)
                close = button;
        ASSERT_NE(close, nullptr);
        close->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return held.isNull(); }, 2000));
    }
    EXPECT_TRUE(shownBoxes().isEmpty());
}
