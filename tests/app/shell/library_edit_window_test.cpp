// The edit window as the application opens it: it closes at once without a listing or a
// listed video, claims its video while it is open, is named after the video and its site,
// raises the one window of a video, and asks before a window with unsaved edits closes.
#include "description/video_details_fields.h"
#include "library/library_model.h"
#include "shell/quarlo_app.h"
#include "simulation/fake_library_service.h"
#include "stores/keychain_stores.h"
#include "stores/local_settings_store.h"
#include "support/app/app_fixtures.h"
#include "support/app/event_loop.h"
#include "widgets/window_utilities.h"
#include "windows/library_edit_window.h"
#include "workspace/site_workspace.h"

#include <QLineEdit>
#include <QPointer>
#include <QScreen>

#include <gtest/gtest.h>

using namespace Quarlo;
using namespace QuarloTest;
using Quarlo::Testing::processUntil;

namespace {

struct LibraryEditWindowTest : testing::Test {
    TempDir dir;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(dir / "defaults.ini");
    LocalSite site = localSite("a", siteSettings("acc", "bucket-a", "Harbour Films"));
    std::shared_ptr<FakeLibraryService> library;

    std::unique_ptr<QuarloApp> make() {
        LocalSettings settings;
        settings.sites = {site};
        LocalSettingsStore(defaults, "settings").save(settings);
        FakeLibraryService::State state;
        VideoRecord record{VideoDetails::make("Harbour Walk", std::nullopt, std::nullopt, Visibility::public_)};
        state.folders["harbour"] =
            FakeLibraryService::Folder{"harbour", LibraryEntry::MetadataFile::valid(record), true, {}, {}};
        library = std::make_shared<FakeLibraryService>(FakeLibraryService::Configuration{}, state);
        AppDelegate::Options options;
        options.setup = std::make_shared<JoiningSetupService>();
        options.site = [this](const SiteID&, bool) {
            SiteServices services;
            services.library = library;
            services.credentials = std::make_shared<InMemoryCredentialStore>(r2Credentials());
            fillWithSimulation(services);
            return services;
        };
        options.defaults = defaults;
        options.appCaches = dir / "caches";
        options.info = AppBundleInfo{"1.4", "27"};
        options.computerName = [] { return "Test Computer"; };
        defaults->setValue(UpdateChecker::checksAutomaticallyKey, false);
        return std::make_unique<QuarloApp>(std::move(options));
    }
    // The site's library, read.
    LibraryModel* readLibrary(QuarloApp& app) {
        LibraryModel* model = app.model().workspace(site.id)->library();
        bool read = false;
        model->refresh([&] { read = true; });
        EXPECT_TRUE(processUntil([&] { return read; }));
        return model;
    }
    static LibraryEditWindowContent* content(SceneWindow* window) {
        return window ? window->findChild<LibraryEditWindowContent*>() : nullptr;
    }
};

TEST_F(LibraryEditWindowTest, TheWindowClosesAtOnceWithoutAListingOrAListedVideo) {
    auto app = make();
    QPointer<SceneWindow> early = app->windows().open(WindowID::editVideo, LibraryEditWindowValue{site.id, "harbour/"});
    ASSERT_TRUE(processUntil([&] { return !early; }));

    LibraryModel* model = app->model().workspace(site.id)->library();
    bool read = false;
    model->refresh([&] { read = true; });
    ASSERT_TRUE(processUntil([&] { return read; }));
    ASSERT_TRUE(model->listing());
    QPointer<SceneWindow> unknown = app->windows().open(WindowID::editVideo, LibraryEditWindowValue{site.id, "gone/"});
    ASSERT_TRUE(processUntil([&] { return !unknown; }));
    EXPECT_TRUE(model->editedVideos().empty());
}

TEST_F(LibraryEditWindowTest, AnOpenWindowClaimsItsVideoIsNamedAfterItAndAsksBeforeDroppingEdits) {
    auto app = make();
    LibraryModel* model = readLibrary(*app);
    ASSERT_TRUE(model->listing());
    const std::string prefix = model->listing()->entries.at(0).prefix;

    QPointer<SceneWindow> window = app->windows().open(WindowID::editVideo, LibraryEditWindowValue{site.id, prefix});
    ASSERT_TRUE(processUntil([&] { return content(window) && content(window)->editor(); }));
    EXPECT_EQ(model->editedVideos(), std::set<std::string>{prefix});
    EXPECT_EQ(window->windowTitle().remove("[*]"),
              QString::fromStdString("Harbour Walk \u2014 " + site.settings.displayName()));
    EXPECT_FALSE(model->canChange(model->listing()->entries.at(0)));
    EXPECT_EQ(app->windows().open(WindowID::editVideo, LibraryEditWindowValue{site.id, prefix}), window.data());

    // With an edit the window's close button asks; "Keep Editing" keeps it open.
    LibraryEditView* editor = content(window)->editor();
    QLineEdit* title = editor->detailsFields()->titleField();
    title->setText("Harbour Walk at Dawn");
    Q_EMIT title->textEdited(title->text());
    EXPECT_EQ(window->windowTitle().remove("[*]"),
              QString::fromStdString("Harbour Walk \u2014 " + site.settings.displayName()));
    auto keep = answerNextMessageBox("Keep Editing");
    window->close();
    ASSERT_TRUE(processUntil([&] { return keep->answered; }));
    EXPECT_EQ(keep->text, "<b>Discard Changes?</b>");
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindowModified());

    auto discard = answerNextMessageBox("Discard Changes");
    window->close();
    ASSERT_TRUE(processUntil([&] { return discard->answered && !window; }));
    EXPECT_TRUE(model->editedVideos().empty());
    EXPECT_TRUE(model->canChange(model->listing()->entries.at(0)));

    // Without edits the window closes at once and ends its claim.
    window = app->windows().open(WindowID::editVideo, LibraryEditWindowValue{site.id, prefix});
    ASSERT_TRUE(processUntil([&] { return content(window) && content(window)->editor(); }));
    window->close();
    ASSERT_TRUE(processUntil([&] { return !window; }));
    EXPECT_TRUE(model->editedVideos().empty());
}

TEST_F(LibraryEditWindowTest, TheWindowOpensWholeOnTheScreenWithItsButtonsInReach) {
    auto app = make();
    LibraryModel* model = readLibrary(*app);
    ASSERT_TRUE(model->listing());
    QPointer<SceneWindow> window = app->windows().open(
        WindowID::editVideo, LibraryEditWindowValue{site.id, model->listing()->entries.at(0).prefix});
    ASSERT_TRUE(processUntil([&] { return content(window) && content(window)->editor(); }));
    // The window manager frames the window when it gets to it; then the frame fits the screen.
    const QRect available = window->screen()->availableGeometry();
    processUntil([&] { return frameMargins(window) != QMargins() && available.contains(window->frameGeometry()); });
    EXPECT_NE(frameMargins(window), QMargins()) << "never framed by the window manager";
    EXPECT_TRUE(available.contains(window->frameGeometry()))
        << window->frameGeometry().y() << " " << window->frameGeometry().height() << " in " << available.height();
    window->close();
}

} // namespace
