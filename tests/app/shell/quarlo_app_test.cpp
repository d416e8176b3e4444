#include "description/format_commands.h"
#include "library/catalog_model.h"
#include "platform/files.h"
#include "settings/site_model.h"
#include "settings/site_settings_tabs.h"
#include "setup/setup_before_you_begin_view.h"
#include "setup/setup_page.h"
#include "setup/setup_wizard_model.h"
#include "shell/app_delegate.h"
#include "shell/edit_commands.h"
#include "shell/quarlo_app.h"
#include "shell/site_window_content.h"
#include "simulation/fake_catalog_service.h"
#include "simulation/fake_setup_service.h"
#include "stores/local_settings_store.h"
#include "support/app/app_fixtures.h"
#include "support/app/event_loop.h"
#include "support/app/keyboard_access_scope.h"
#include "support/app/test_app_options.h"
#include "widgets/keyboard_access.h"
#include "windows/setup_window.h"
#include "workspace/site_workspace.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace Quarlo;
using namespace QuarloTest;
using namespace std::chrono_literals;
using Quarlo::Testing::processUntil;

namespace {

struct QuarloAppTest : testing::Test {
    TempDir dir;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(dir / "defaults.ini");
    InMemorySites sites;
    LocalSite a = localSite("a", siteSettings("acc", "bucket-a", "Site A"));
    LocalSite b = localSite("b", siteSettings("acc", "bucket-b", "", "b.example.com"));

    void storeSites(std::vector<LocalSite> list, std::vector<SiteID> lastOpen = {}) {
        LocalSettings settings;
        settings.sites = std::move(list);
        settings.lastOpenLibraries = std::move(lastOpen);
        LocalSettingsStore(defaults, "settings").save(settings);
    }
    std::unique_ptr<QuarloApp> make() {
        return std::make_unique<QuarloApp>(testAppOptions(sites.factory(), defaults, dir.path()));
    }
    static std::vector<std::string> open(QuarloApp& app) {
        std::vector<std::string> result;
        for (SceneWindow* window : app.windows().windows())
            result.push_back(std::string(toString(window->identifier())) +
                             (window->value().isNone() ? "" : " " + window->value().key()));
        return result;
    }
    // Lets the windows' deferred work run.
    static void settle() {
        for (int i = 0; i < 5; ++i) QTest::qWait(5);
    }
    // Whether the setup's choice page has read its account and bucket.
    static bool choiceSettled(SetupModel& setup) {
        return processUntil([&] {
            const SiteChoice* choice = setup.stage().choice();
            return choice && !choice->overview.isLoading() && !choice->isReadingBucket();
        });
    }
    // The application with its setup window shown on the choice page, read, of an account that
    // has a domain and the bucket "archive"; none where the page does not come.
    std::unique_ptr<QuarloApp> makeAtTheChoice(FakeSetupService::Configuration configuration) {
        const CloudflareZone zone{"z1", "example.com"};
        FakeSetupService::State state;
        state.accounts.push_back(
            FakeSetupService::Account{{"acc1", "Studio"},
                                      {zone},
                                      {{"archive", {ZoneHostname{*Hostname::parse("cdn.example.com"), zone}}}},
                                      true});
        AppDelegate::Options options = testAppOptions(sites.factory(), defaults, dir.path());
        options.setup = std::make_shared<FakeSetupService>(std::move(configuration), std::move(state));
        auto app = std::make_unique<QuarloApp>(std::move(options));
        app->launch();
        settle();
        SceneWindow* window = app->windows().window(WindowID::setup);
        if (!window || !QTest::qWaitForWindowExposed(window)) return nullptr;
        settle();
        SetupModel& setup = *app->model().setup()->model;
        setup.begin();
        setup.setTokenText("cfat_a-setup-token-of-many-characters");
        setup.checkToken();
        return choiceSettled(setup) ? std::move(app) : nullptr;
    }
};

TEST_F(QuarloAppTest, TheScenesOpenWithTheirTitleAndSizeAndOneWindowPerValue) {
    storeSites({a, b});
    auto app = make();
    struct Case {
        std::string identifier;
        WindowValue value;
        QString title;
        std::optional<QSize> size;
    };
    const std::vector<Case> cases = {
        // The library names its site and the site's page address.
        {"library", a.id, QString::fromStdString(a.settings.displayName() + " \u2014 " + a.settings.pageAddress()),
         QSize(1000, 720)},
        {"edit-video", LibraryEditWindowValue{a.id, "intro"}, "Edit Video", std::nullopt},
        {"upload", a.id, "Upload \u2014 Site A", QSize(560, 680)},
        {"bulk-upload", a.id, "Bulk Upload \u2014 Site A", QSize(920, 640)},
        {"vimeo-sync", a.id, "Vimeo Sync \u2014 Site A", QSize(1080, 640)},
        {"site-check", a.id, "Upgrade \u2014 Site A", QSize(560, 720)},
        {"site-settings", a.id, "Site Settings \u2014 Site A", std::nullopt},
        {"setup", {}, "Set Up a Site", std::nullopt},
        {"join", {}, "Join with a Code", std::nullopt},
        {"settings", {}, "Settings", std::nullopt},
    };
    for (const Case& c : cases) {
        SceneWindow* window = app->windows().open(windowID(c.identifier).value(), c.value);
        ASSERT_TRUE(window) << c.identifier;
        EXPECT_EQ(window->windowTitle(), c.title) << c.identifier;
        // The scene's size, as far as the screen (less the window's frame) has room for it.
        const QSize room =
            window->screen()->availableGeometry().size() - (window->frameGeometry().size() - window->size());
        if (c.size) EXPECT_EQ(window->size(), c.size->boundedTo(room)) << c.identifier;
        EXPECT_TRUE(window->screen()->availableGeometry().contains(window->frameGeometry())) << c.identifier;
        EXPECT_EQ(app->windows().open(windowID(c.identifier).value(), c.value), window) << c.identifier;
        // The join window looks as the sheets do, without the menus.
        if (c.identifier == "join")
            EXPECT_EQ(window->menuWidget(), nullptr);
        else
            EXPECT_TRUE(window->menuBar()->actions().size() >= 4) << c.identifier;
    }
    EXPECT_EQ(app->windows().windows().size(), cases.size());
    EXPECT_NE(app->windows().open(WindowID::upload, b.id), app->windows().window(WindowID::upload, a.id));
    // An identifier that names no scene opens nothing.
    EXPECT_EQ(windowID("nothing"), std::nullopt);
    WindowRegistry bare;
    EXPECT_EQ(bare.open(WindowID::upload), nullptr);
    EXPECT_EQ(LibraryEditWindowValue{}.video, "");
    EXPECT_EQ(WindowValue(LibraryEditWindowValue{a.id, "intro"}).key(), R"({"site":"a","video":"intro"})");

    // A closed window leaves the registry; the next open makes a new one.
    SceneWindow* upload = app->windows().window(WindowID::upload, a.id);
    upload->close();
    settle();
    EXPECT_EQ(app->windows().window(WindowID::upload, a.id), nullptr);
}

// Without the menu bar, the join window keeps the application's shortcuts: Ctrl+W closes it.
TEST_F(QuarloAppTest, TheJoinWindowHasNoMenuBarAndClosesWithTheShortcut) {
    auto app = make();
    SceneWindow* join = app->windows().open(WindowID::join);
    ASSERT_TRUE(join);
    ASSERT_TRUE(QTest::qWaitForWindowActive(join));
    EXPECT_EQ(join->menuWidget(), nullptr);
    EXPECT_TRUE(join->actions().contains(app->commands().closeWindow));
    QPointer<SceneWindow> held(join);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : join, Qt::Key_W, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(!held || !held->isVisible());
    EXPECT_EQ(app->windows().window(WindowID::join), nullptr);
}

TEST_F(QuarloAppTest, TheSiteSettingsWindowStartsAtTheSiteTabAndIsNamedAfterTheSite) {
    storeSites({a, b});
    auto app = make();
    const auto tabsOf = [](SceneWindow* window) { return window ? window->findChild<SiteSettingsTabs*>() : nullptr; };
    // A site whose home page has no title is named by its page host.
    SceneWindow* window = app->windows().open(WindowID::siteSettings, b.id);
    ASSERT_NE(tabsOf(window), nullptr);
    EXPECT_EQ(window->windowTitle(), "Site Settings \u2014 b.example.com");
    EXPECT_EQ(tabsOf(window)->tab(), SiteSettingsTabs::Tab::site);

    // A new name retitles the open window.
    SiteWorkspace* site = app->model().workspace(b.id);
    ASSERT_NE(site, nullptr);
    SiteSettings renamed = site->local().settings;
    renamed.homePage.title = "  Harbour Films ";
    site->recordSite(renamed);
    settle();
    EXPECT_EQ(window->windowTitle(), "Site Settings \u2014 Harbour Films");

    // Left on another tab and closed, the window opens again at the Site tab.
    tabsOf(window)->setTab(SiteSettingsTabs::Tab::vimeo);
    window->close();
    settle();
    ASSERT_EQ(app->windows().window(WindowID::siteSettings, b.id), nullptr);
    window = app->windows().open(WindowID::siteSettings, b.id);
    ASSERT_NE(tabsOf(window), nullptr);
    EXPECT_EQ(tabsOf(window)->tab(), SiteSettingsTabs::Tab::site);
    EXPECT_EQ(window->windowTitle(), "Site Settings \u2014 Harbour Films");
}

// Closing the Site Settings window asks nothing, whichever way it closes: its unsaved changes
// stay with the site's model, and the window shows them again when it opens next. Escape, with
// no Cancel in the window, leaves it open.
TEST_F(QuarloAppTest, EveryWayOfClosingTheSiteSettingsKeepsItsUnsavedChangesForTheNextOpening) {
    storeSites({a});
    FakeSetupService::State state;
    state.accounts.push_back(FakeSetupService::Account{{a.settings.accountID, "Studio"}, {}, {}, true});
    state.sites.insert_or_assign(FakeSetupService::siteKey(a.settings.accountID, a.settings.bucket),
                                 SiteRecord{a.settings, "1.0.0"});
    AppDelegate::Options options = testAppOptions(sites.factory(), defaults, dir.path());
    options.setup = std::make_shared<FakeSetupService>(FakeSetupService::Configuration{}, std::move(state));
    auto app = std::make_unique<QuarloApp>(std::move(options));
    SiteWorkspace* site = app->model().workspace(a.id);
    ASSERT_TRUE(site);
    Testing::awaitTask(SiteWorkspace::storeDailyToken(
        site, BucketAccess{site->local().settings, R2Credentials{"tok-id", "key-id", "secret", std::nullopt}}));
    // The application's other window keeps it running while the Site Settings window is closed.
    app->windows().open(WindowID::settings);
    const auto openSettings = [&]() -> SceneWindow* {
        SceneWindow* window = app->windows().open(WindowID::siteSettings, a.id);
        if (!QTest::qWaitForWindowActive(window)) return nullptr;
        return processUntil([&] { return site->site()->siteRead().record() != nullptr; }) ? window : nullptr;
    };
    const auto showsTitle = [](SceneWindow* window, const QString& title) {
        for (const QLineEdit* field : window->findChildren<QLineEdit*>())
            if (field->isVisible() && field->text() == title) return true;
        return false;
    };
    SceneWindow* window = openSettings();
    ASSERT_TRUE(window);
    SiteModel::Draft draft = site->site()->draft();
    draft.homePage.title = "Unsaved Title";
    site->site()->setDraft(draft);
    settle();
    ASSERT_TRUE(site->site()->hasChanges(SiteModel::Draft::Part::pages));
    ASSERT_TRUE(showsTitle(window, "Unsaved Title"));

    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Escape);
    settle();
    EXPECT_EQ(app->windows().window(WindowID::siteSettings, a.id), window) << "Escape closes nothing";

    const std::pair<const char*, std::function<void(SceneWindow*)>> ways[] = {
        {"Ctrl+W",
         [](SceneWindow* shown) {
             QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : shown, Qt::Key_W,
                             Qt::ControlModifier);
         }},
        {"Close Window", [&](SceneWindow*) { app->commands().closeWindow->trigger(); }},
        {"the close button", [](SceneWindow* shown) { shown->close(); }},
    };
    for (const auto& [way, close] : ways) {
        close(window);
        settle();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << way << " asks nothing";
        EXPECT_EQ(app->windows().window(WindowID::siteSettings, a.id), nullptr) << way;
        window = openSettings();
        ASSERT_TRUE(window) << way;
        settle();
        EXPECT_TRUE(site->site()->hasChanges(SiteModel::Draft::Part::pages)) << way;
        EXPECT_TRUE(showsTitle(window, "Unsaved Title")) << way;
    }
}

TEST_F(QuarloAppTest, TheLauncherReopensTheLastLibrariesInOrderAndClosesItself) {
    storeSites({a, b}, {b.id, a.id});
    auto app = make();
    app->launch();
    settle();
    EXPECT_EQ(open(*app), (std::vector<std::string>{"library \"b\"", "library \"a\""}));
    EXPECT_EQ(app->model().openLibraries(), (std::vector<SiteID>{b.id, a.id}));
    // The library window names its site for the menu commands.
    EXPECT_EQ(app->windows().window(WindowID::library, b.id)->siteWorkspace(), app->model().workspace(b.id));
}

TEST_F(QuarloAppTest, WithoutSitesOnlyTheSetupWindowOpens) {
    auto app = make();
    app->launch();
    settle();
    EXPECT_EQ(open(*app), std::vector<std::string>{"setup"});
    ASSERT_TRUE(app->model().setup());
    EXPECT_TRUE(app->model().setup()->isNewSite);
}

// Each page of the setup window shows its rows whole with no empty space under them, as far as
// the screen has room: the window takes the height of the page it shows.
TEST_F(QuarloAppTest, TheSetupWindowIsAsTallAsItsPageNeedsWithinTheScreen) {
    auto app = make();
    app->launch();
    settle();
    SceneWindow* window = app->windows().window(WindowID::setup);
    ASSERT_TRUE(window);
    const auto page = [&]() -> SetupPage* {
        auto* root = window->findChild<SetupWindowView*>();
        return root && root->setupView() && root->setupView()->page()
                   ? root->setupView()->page()->findChild<SetupPage*>()
                   : nullptr;
    };
    const auto expectFits = [&](const char* name) {
        ASSERT_TRUE(processUntil([&] { return page() && page()->isVisible(); })) << name;
        settle();
        SetupPage* shown = page();
        const QRect screen = window->screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(window->frameGeometry())) << name;
        const QWidget* viewport = shown->form()->viewport();
        const int rows = shown->content()->heightForWidth(viewport->width());
        if (window->frameGeometry().height() < screen.height()) {
            // Room enough: nothing scrolls, and the rows leave no band of empty space below them.
            EXPECT_EQ(shown->form()->verticalScrollBar()->maximum(), 0) << name;
            EXPECT_LE(viewport->height() - rows, 8) << name << ": " << viewport->height() << " for " << rows;
        } else {
            // Else the window takes the screen's height and its rows scroll.
            EXPECT_GT(rows, viewport->height()) << name;
        }
    };
    expectFits("before you begin");
    SetupModel& setup = *app->model().setup()->model;
    setup.begin();
    expectFits("token");
    setup.setTokenText("cfut_a-user-api-token");
    expectFits("token with a hint");
    setup.goBack();
    expectFits("before you begin again");
}

// The choice page's rows change with the bucket: the window follows its page's height down as
// well as up when the user switches between a new and an existing bucket, but stays as it is
// while the user types into a field, whatever the field's problem or hint makes the page need.
TEST_F(QuarloAppTest, TheSetupWindowFollowsItsChoicePageWhenTheBucketIsSwitched) {
    auto app = makeAtTheChoice(FakeSetupService::Configuration{});
    ASSERT_TRUE(app);
    SceneWindow* window = app->windows().window(WindowID::setup);
    SetupModel& setup = *app->model().setup()->model;
    const auto settled = [&] { return choiceSettled(setup); };
    const auto page = [&] {
        return window->findChild<SetupWindowView*>()->setupView()->page()->findChild<SetupPage*>();
    };
    // The band of empty space below the page's rows.
    const auto band = [&] {
        settle();
        const QWidget* viewport = page()->form()->viewport();
        return viewport->height() - page()->content()->heightForWidth(viewport->width());
    };
    for (const char* bucket : {"archive", "", "archive"}) {
        setup.selectBucket(*bucket ? std::optional<std::string>(bucket) : std::nullopt);
        ASSERT_TRUE(settled()) << bucket;
        // Under a window manager the window takes its new height a moment after it asks for it.
        const auto fitted = [&] {
            const int left = band();
            return page()->form()->verticalScrollBar()->maximum() == 0 && left >= 0 && left <= 8;
        };
        processUntil(fitted);
        EXPECT_EQ(page()->form()->verticalScrollBar()->maximum(), 0) << bucket;
        const int left = band();
        EXPECT_GE(left, 0) << bucket;
        EXPECT_LE(left, 8) << (*bucket ? "existing bucket " : "new bucket ") << left;
    }

    // Typed into, a field whose text turns the hint below it into a problem keeps the window's
    // height, whether the page needs less or more.
    setup.selectBucket(std::nullopt);
    ASSERT_TRUE(settled());
    settle();
    auto* name = page()->content()->findChild<QLineEdit*>("bucketName");
    ASSERT_TRUE(name);
    name->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), name);
    const int typedAt = window->height();
    for (const QString& text : {QString("Bad Name"), QString("quarlo-videos"), QString("B")}) {
        // The rows are made again at each change; the field keeps the focus.
        name = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_TRUE(name && name->objectName() == "bucketName") << text.toStdString();
        name->selectAll();
        QTest::keyClicks(name, text);
        settle();
        EXPECT_GE(window->height(), typedAt) << text.toStdString();
    }
}

// Every button of "Before You Begin" shows an underlined letter that no other button or menu of
// the window has; the line under a J runs into its hook, so "Join with a Code…" takes another.
TEST_F(QuarloAppTest, TheButtonsOfBeforeYouBeginHaveMnemonicsOfTheirOwn) {
    KeyboardAccessScope keys;
    auto app = make();
    app->launch();
    settle();
    SceneWindow* window = app->windows().window(WindowID::setup);
    ASSERT_TRUE(window);
    SetupBeforeYouBeginView* page = nullptr;
    ASSERT_TRUE(
        processUntil([&] { return (page = window->findChild<SetupBeforeYouBeginView*>()) && page->isVisible(); }));
    settle();
    std::map<QChar, QString> owners;
    for (QAction* menu : window->menuBar()->actions()) owners[mnemonicOf(menu->text())] = menu->text();
    for (QPushButton* button : page->findChildren<QPushButton*>()) {
        if (!button->isVisible()) continue;
        const QChar letter = mnemonicOf(button->text());
        EXPECT_FALSE(letter.isNull()) << button->text().toStdString();
        const auto [at, added] = owners.emplace(letter, button->text());
        EXPECT_TRUE(added) << button->text().toStdString() << " shares its letter with " << at->second.toStdString();
    }
    EXPECT_EQ(page->joinButton()->text(), "Join &with a Code\u2026");
}

// The numbers that an X tool prints after `label`, as in "Height: 720" or "= 1, 1, 20, 5".
std::vector<int> printedNumbers(const QString& program, const QStringList& arguments, const QString& label) {
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(5000)) return {};
    const QString output = QString::fromLocal8Bit(tool.readAllStandardOutput());
    std::vector<int> numbers;
    for (const QString& line : output.split('\n'))
        if (const qsizetype at = line.indexOf(label); at >= 0) {
            auto found = QRegularExpression(QStringLiteral("-?\\d+")).globalMatch(line.mid(at + label.size()));
            while (found.hasNext()) numbers.push_back(found.next().captured().toInt());
        }
    return numbers;
}

// The frame of a window as the X server and the window manager have it, which need not be what
// the window last asked for: the window's rectangle on the root and the manager's extents.
std::optional<QRect> frameOnTheDisplay(QWidget* window) {
    const QStringList id{"-id", QString::number(window->winId())};
    const auto x = printedNumbers("xwininfo", id, "Absolute upper-left X:");
    const auto y = printedNumbers("xwininfo", id, "Absolute upper-left Y:");
    const auto width = printedNumbers("xwininfo", id, "Width:");
    const auto height = printedNumbers("xwininfo", id, "Height:");
    const auto extents = printedNumbers("xprop", id + QStringList{"_NET_FRAME_EXTENTS"}, "=");
    if (x.size() != 1 || y.size() != 1 || width.size() != 1 || height.size() != 1 || extents.size() != 4)
        return std::nullopt;
    return QRect(x[0], y[0], width[0], height[0])
        .marginsAdded(QMargins(extents[0], extents[2], extents[1], extents[3]));
}

// The run's rows come one after another, each making the window taller: the frame that the
// window manager shows stays whole on the screen, title bar and bottom edge, after each.
TEST_F(QuarloAppTest, TheSetupWindowGrowingWithItsRunStaysWholeOnTheScreen) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "runs on a display with a window manager (tests/support/with_display)";
    // The media hostname stays pending: the run stops at its step, with the page at its height.
    auto app = makeAtTheChoice(FakeSetupService::Configuration{.hostnameActivation = std::chrono::minutes(10),
                                                               .bundledWorkerVersion = "1.4.0"});
    ASSERT_TRUE(app);
    SceneWindow* window = app->windows().window(WindowID::setup);
    SetupModel& setup = *app->model().setup()->model;
    setup.selectBucket(std::string("archive"));
    ASSERT_TRUE(processUntil([&] { return setup.stage().choice() && !setup.stage().choice()->isReadingBucket(); }));
    settle();
    setup.setUpSite();
    ASSERT_TRUE(processUntil([&] {
        const SetupRun* run = setup.stage().setupRun();
        if (!run) return false;
        for (const auto& step : run->steps)
            if (step.kind == SetupStep::mediaHostname)
                return std::holds_alternative<SetupStatus::Running>(step.status.value);
        return false;
    }));
    // Once the manager has answered the window's last requests, the window knows its frame.
    std::optional<QRect> shown;
    EXPECT_TRUE(processUntil([&] { return (shown = frameOnTheDisplay(window)) && *shown == window->frameGeometry(); }))
        << "shown " << (shown ? shown->top() : -1) << " to " << (shown ? shown->bottom() : -1) << ", known "
        << window->frameGeometry().top() << " to " << window->frameGeometry().bottom();
    ASSERT_TRUE(shown);
    const QRect screen = window->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(*shown)) << shown->top() << " to " << shown->bottom() << " on a screen to "
                                         << screen.bottom();
}

TEST_F(QuarloAppTest, AWindowOfASiteThatIsGoneClosesAndTheLastSiteGoingOpensTheSetup) {
    storeSites({a, b});
    auto app = make();
    app->windows().open(WindowID::upload, SiteID{"removed"});
    settle();
    EXPECT_TRUE(open(*app).empty());

    app->windows().open(WindowID::upload, a.id);
    app->windows().open(WindowID::siteSettings, b.id);
    settle();
    app->model().removeSite(b.id);
    settle();
    EXPECT_EQ(open(*app), std::vector<std::string>{"upload \"a\""});
    app->model().removeSite(a.id);
    settle();
    EXPECT_EQ(open(*app), std::vector<std::string>{"setup"});
}

TEST_F(QuarloAppTest, TheChoosersOfTheFileMenuOpenAboveTheirWindowsAndTakeTheKeys) {
    storeSites({a});
    auto app = make();
    AppCommands& commands = app->commands();
    SiteWorkspace* site = app->model().workspace(a.id);
    Testing::awaitTask(SiteWorkspace::storeDailyToken(
        site, BucketAccess{site->local().settings, R2Credentials{"tok-id", "key-id", "secret", std::nullopt}}));
    SceneWindow* library = app->windows().open(WindowID::library, a.id);
    ASSERT_TRUE(QTest::qWaitForWindowActive(library));
    settle();
    // Open Video… and Bulk Upload… open their window and its chooser together.
    const std::pair<QAction*, QString> cases[] = {
        {commands.openVideo, "Choose Video\u2026"},
        {commands.bulkUpload, "Choose Spreadsheet\u2026"},
    };
    for (const auto& [command, title] : cases) {
        SCOPED_TRACE(title.toStdString());
        QApplication::setActiveWindow(library);
        commands.refresh();
        ASSERT_TRUE(command->isEnabled());
        command->trigger();
        QPointer<QFileDialog> chooser;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            return chooser && chooser->isVisible() && QApplication::activeWindow() == chooser;
        })) << (QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle().toStdString() : "none");
        ASSERT_TRUE(chooser);
        EXPECT_EQ(chooser->windowTitle(), title);
        // Still in front after the window manager has done its part, and the keys go to it.
        settle();
        QTest::qWait(200);
        EXPECT_EQ(QApplication::activeWindow(), chooser.data());
        ASSERT_TRUE(QApplication::focusWidget());
        EXPECT_EQ(QApplication::focusWidget()->window(), chooser.data());
        chooser->reject();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser; }));
    }
}

TEST_F(QuarloAppTest, TheMenuCommandsActOnTheActiveWindowsSite) {
    storeSites({a, b});
    auto app = make();
    AppCommands& commands = app->commands();
    std::vector<QUrl> opened;
    commands.openURL = [&](const QUrl& url) { opened.push_back(url); };

    // Two sites, none in front: the per-site commands wait.
    SceneWindow* settings = app->windows().open(WindowID::settings);
    QApplication::setActiveWindow(settings);
    commands.refresh();
    EXPECT_FALSE(commands.siteSettings->isEnabled());
    EXPECT_TRUE(commands.setUpSite->isEnabled());
    EXPECT_TRUE(commands.joinWithCode->isEnabled());
    // The Format menu waits for a focused description editor.
    EXPECT_FALSE(commands.format->bold()->isEnabled());
    // The menus: Quarlo, File, Edit, Format, Help.
    EXPECT_TRUE(settings->menuBar()->actions()[2]->menu()->actions().contains(commands.edit->undo()));
    EXPECT_TRUE(settings->menuBar()->actions()[3]->menu()->actions().contains(commands.format->bold()));
    QStringList names;
    for (QAction* item : commands.openSite->actions()) names << item->text();
    EXPECT_EQ(names, (QStringList{"Site A", "b.example.com"}));

    // Open Site raises an open library rather than making a second one.
    commands.openSite->actions()[1]->trigger();
    commands.openSite->actions()[1]->trigger();
    settle();
    EXPECT_EQ(app->windows().windows(WindowID::library).size(), 1u);

    SceneWindow* upload = app->windows().open(WindowID::upload, b.id);
    settle();
    QApplication::setActiveWindow(upload);
    commands.refresh();
    ASSERT_TRUE(commands.siteSettings->isEnabled());
    EXPECT_EQ(commands.siteSettings->shortcut(), QKeySequence("Ctrl+Alt+,"));
    commands.siteSettings->trigger();
    settle();
    EXPECT_TRUE(app->windows().window(WindowID::siteSettings, b.id));
    // "Sync from Vimeo…" opens the site's Vimeo window.
    ASSERT_TRUE(commands.syncFromVimeo->isEnabled());
    commands.syncFromVimeo->trigger();
    settle();
    EXPECT_TRUE(app->windows().window(WindowID::vimeoSync, b.id));
    // Without R2 credentials no video can be opened; with them, Open Video starts choosing one.
    SiteWorkspace* site = app->model().workspace(b.id);
    EXPECT_FALSE(commands.openVideo->isEnabled());
    Testing::awaitTask(SiteWorkspace::storeDailyToken(
        site, BucketAccess{site->local().settings, R2Credentials{"tok-id", "key-id", "secret", std::nullopt}}));
    ASSERT_TRUE(commands.openVideo->isEnabled());
    commands.openVideo->trigger();
    EXPECT_TRUE(app->model().workspace(b.id)->flow()->isChoosingVideo());

    // While a bulk upload runs on the site, Open Video is disabled, and enabled again after it.
    site->flow()->setChoosingVideo(false);
    QuarloTest::setBulkUploadRunning(*site, true);
    EXPECT_FALSE(commands.openVideo->isEnabled());
    QuarloTest::setBulkUploadRunning(*site, false);
    EXPECT_TRUE(commands.openVideo->isEnabled());

    commands.documentation->trigger();
    commands.support->trigger();
    EXPECT_EQ(opened,
              (std::vector<QUrl>{QUrl("https://quarlo.zd41.com/docs/"), QUrl("https://quarlo.zd41.com/support")}));

    // With the Settings window in front and one site left, that site is the one.
    app->model().removeSite(a.id);
    QApplication::setActiveWindow(settings);
    commands.refresh();
    EXPECT_TRUE(commands.siteSettings->isEnabled());
    app->model().removeSite(b.id);
    commands.refresh();
    EXPECT_FALSE(commands.openSite->menuAction()->isEnabled());
    EXPECT_FALSE(commands.siteSettings->isEnabled());

    // "Set Up a Site…" while a setup is open keeps it.
    const auto model = app->model().setup()->model;
    commands.setUpSite->trigger();
    EXPECT_EQ(app->model().setup()->model, model);
    EXPECT_TRUE(app->windows().window(WindowID::setup));
}

TEST_F(QuarloAppTest, ASettingThatCannotBeWrittenIsToldOnceWithoutHoldingTheMainThread) {
    auto app = make();
    // A plain file where the settings' folder would be, as on a disk that takes no more.
    QuarloCore::writeFileAtomically(dir / "taken", std::string_view("not a folder"));
    const auto file = dir / "taken" / "defaults.ini";
    const auto shown = [] {
        std::vector<QMessageBox*> boxes;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) boxes.push_back(box);
        return boxes;
    };
    for (int change = 0; change < 2; ++change) {
        UserDefaults unwritable(file);
        unwritable.setValue("settings", change);
    } // each written, and refused, before its defaults go
    for (int i = 0; i < 100 && shown().empty(); ++i) QTest::qWait(10);
    settle();
    const auto boxes = shown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->text(), "Cannot Save the Settings");
    EXPECT_EQ(
        boxes[0]->informativeText().toStdString(),
        "Quarlo could not write this computer's settings to \u201C" + file.string() +
            "\u201D: the file cannot be written. A change made now, such as a site added, may be missing when "
            "Quarlo starts again. A file stands where the settings' folder belongs. Move that file away, then make "
            "the change again.");
    boxes[0]->close();
}

// The advice fits what the file system said; each cause is made up, since a test run as root
// writes a read-only file.
TEST(SettingsWriteAdvice, FitsTheCause) {
    const std::pair<std::error_code, std::string> cases[] = {
        {std::make_error_code(std::errc::no_space_on_device), "Make space on the disk"},
        {std::error_code(EDQUOT, std::generic_category()), "Make space on the disk"},
        {std::make_error_code(std::errc::permission_denied), "The file or its folder is read-only for you."},
        {std::make_error_code(std::errc::operation_not_permitted), "The file or its folder is read-only for you."},
        {std::make_error_code(std::errc::read_only_file_system), "The disk that holds the file is read-only."},
        {std::make_error_code(std::errc::not_a_directory), "A file stands where the settings' folder belongs."},
        {std::error_code(), "Check that the file and its folder can be written"},
        {std::make_error_code(std::errc::io_error), "Check that the file and its folder can be written"},
    };
    for (const auto& [cause, start] : cases)
        EXPECT_TRUE(AppDelegate::settingsWriteAdvice(cause).startsWith(QString::fromStdString(start)))
            << cause.message() << ": " << AppDelegate::settingsWriteAdvice(cause).toStdString();
}

TEST_F(QuarloAppTest, AQuitThatWaitsForTheSitesListSaysSoAndQuitNowQuits) {
    storeSites({a});
    auto catalogue = std::make_shared<FakeCatalogService>(FakeCatalogService::Configuration{.latency = 1ms});
    auto base = sites.factory();
    QuarloApp app(testAppOptions(
        [base, catalogue](const SiteID& id, bool isLegacy) {
            SiteServices services = base(id, isLegacy);
            services.credentials->saveCredentials(r2Credentials());
            services.catalog = catalogue;
            return services;
        },
        defaults, dir.path()));
    SiteWorkspace* site = app.model().workspace(a.id);
    ASSERT_TRUE(site);
    const auto shown = [] {
        std::vector<QMessageBox*> boxes;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) boxes.push_back(box);
        return boxes;
    };
    // A rebuild of the site's list that is under way holds the quit, which says what it waits for.
    catalogue->setHeld(true);
    site->catalog()->requestRebuild();
    ASSERT_TRUE(processUntil([&] { return catalogue->heldRebuildCount() == 1; }, 5s));
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    settle();
    EXPECT_TRUE(app.model().isQuitting());
    auto boxes = shown();
    ASSERT_EQ(boxes.size(), 1u) << "the quit waits, and says so";
    EXPECT_EQ(boxes[0]->text(), "Quarlo Quits Once the Site Is Updated");
    EXPECT_TRUE(boxes[0]->informativeText().startsWith("Quarlo is writing the list of videos"));
    QStringList buttons;
    for (QAbstractButton* button : boxes[0]->buttons()) buttons.push_back(button->text());
    EXPECT_EQ(buttons, QStringList{"Quit Now"});

    // Once the list is written the quit goes on, and the box goes.
    QPointer<QMessageBox> box = boxes[0];
    catalogue->releaseHeldRebuilds();
    EXPECT_TRUE(processUntil([&] { return box.isNull() || !box->isVisible(); }, 5s));
}

TEST_F(QuarloAppTest, QuittingDuringASetupAsksAndOnlyQuitQuits) {
    auto app = make();
    AppDelegate& delegate = app->delegate();
    // No setup running: no question.
    auto unasked = answerNextMessageBox("Cancel");
    EXPECT_TRUE(delegate.confirmQuit());
    QTest::qWait(20);
    EXPECT_FALSE(unasked->answered);
    unasked->cancel();

    SetupRun run = QuarloTest::setupRunOf(*app->model().setup()->model);
    run.isRunning = true;
    app->model().setup()->model->setStage(SetupModel::Stage::run(std::move(run)));
    auto answer = answerNextMessageBox("Cancel");
    EXPECT_FALSE(delegate.applicationShouldTerminate());
    EXPECT_TRUE(answer->answered);
    EXPECT_EQ(answer->text, "Quit During Setup?");
    EXPECT_EQ(answer->informativeText.toStdString(),
              "Quarlo is setting up your site. If you quit now, the setup stops before it is complete. When you set "
              "up again, Quarlo finds the steps that are already complete.");
    EXPECT_EQ(answer->buttons, (QStringList{"Cancel", "Quit"}));
    EXPECT_FALSE(app->model().isQuitting());

    answerNextMessageBox("Quit");
    EXPECT_TRUE(delegate.applicationShouldTerminate());
    EXPECT_TRUE(app->model().isQuitting());
}

} // namespace
