// quarlo-preview: the application's windows on a simulated site, for development and tests.
//   quarlo-preview [WINDOW]                      opens the window (the site's library by default)
//   quarlo-preview --render WINDOW[:PAGE] --out FILE   renders it offscreen to a PNG file
// WINDOW is a scene identifier: library, edit-video, upload, bulk-upload, vimeo-sync,
// site-check, site-settings, setup, join or settings, on the simulation services. Windows have
// no pages yet.
#include "shell/keychain_stores.h"
#include "shell/qt_executor.h"
#include "shell/quarlo_app.h"
#include "simulation/fake_batch_run_service.h"
#include "simulation/fake_bulk_service.h"
#include "simulation/fake_catalog_service.h"
#include "simulation/fake_library_service.h"
#include "simulation/fake_page_service.h"
#include "simulation/fake_publish_service.h"
#include "simulation/fake_setup_service.h"
#include "simulation/fake_viewer_service.h"
#include "simulation/fake_vimeo_sync_service.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <optional>
#include <string>

using namespace Quarlo;

namespace {

struct Arguments {
    std::string window = "library";
    std::optional<std::string> page;
    std::optional<std::string> out;
    bool render = false;
};

int usage(const char* problem) {
    std::fprintf(stderr, "quarlo-preview: %s\nusage: quarlo-preview [WINDOW] | --render WINDOW[:PAGE] --out FILE\n",
                 problem);
    return 2;
}

std::optional<Arguments> parse(int argc, char* argv[], const char** problem) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--render" && i + 1 < argc) {
            arguments.render = true;
            arguments.window = argv[++i];
        } else if (argument == "--out" && i + 1 < argc) {
            arguments.out = argv[++i];
        } else if (!argument.empty() && argument[0] != '-') {
            arguments.window = argument;
        } else {
            *problem = "unknown argument";
            return std::nullopt;
        }
    }
    if (const auto colon = arguments.window.find(':'); colon != std::string::npos) {
        arguments.page = arguments.window.substr(colon + 1);
        arguments.window.resize(colon);
    }
    if (arguments.render && !arguments.out) {
        *problem = "--render needs --out FILE";
        return std::nullopt;
    }
    return arguments;
}

// The simulated site's record.
LocalSite previewSite() {
    SiteSettings settings{"preview-account", "preview-videos", "", *Hostname::parse("media.preview.example"),
                          *Hostname::parse("videos.preview.example")};
    settings.homePage.title = "Preview Videos";
    return LocalSite{SiteID{"00000000-0000-4000-8000-000000000001"}, settings, Visibility::public_, std::nullopt};
}

} // namespace

int main(int argc, char* argv[]) {
    const char* problem = "";
    const std::optional<Arguments> arguments = parse(argc, argv, &problem);
    if (!arguments) return usage(problem);
    if (arguments->render) qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quarlo Preview"));
    MainThreadDispatcher::instance();

    // Everything this run keeps lies in a folder of its own, removed at the end.
    QTemporaryDir folder;
    const std::filesystem::path root = folder.path().toStdString();
    auto defaults = std::make_shared<UserDefaults>(root / "defaults.ini");
    defaults->setValue(UpdateChecker::checksAutomaticallyKey, false);
    const LocalSite site = previewSite();
    LocalSettings settings;
    settings.sites = {site};
    LocalSettingsStore(defaults, "settings").save(settings);

    AppDelegate::Options options;
    options.defaults = defaults;
    options.appCaches = root / "caches";
    options.info = AppBundleInfo::running();
    options.computerName = [] { return std::string("Preview Computer"); };
    options.setup = std::make_shared<FakeSetupService>(FakeSetupService::Configuration{}, FakeSetupService::State{});
    options.site = [](const SiteID&, bool) {
        SiteServices services;
        auto library = std::make_shared<FakeLibraryService>(FakeLibraryService::Configuration{});
        services.library = library;
        services.publish = std::make_shared<FakePublishService>(FakePublishService::Configuration{}, library);
        services.page = std::make_shared<FakePageService>(FakePageService::Configuration{});
        services.viewers = std::make_shared<FakeViewerService>(FakeViewerService::Configuration{});
        services.batchRuns = std::make_shared<FakeBatchRunService>();
        services.bulk = std::make_shared<FakeBulkService>(FakeBulkService::Configuration{}, FakeBulkService::Sheet{});
        services.vimeo = std::make_shared<FakeVimeoSyncService>(FakeVimeoSyncService::Configuration{},
                                                                FakeVimeoSyncService::State{});
        services.credentials = std::make_shared<InMemoryCredentialStore>(
            R2Credentials{"preview-token", "preview-key", "preview-secret", std::nullopt});
        services.setupToken = std::make_shared<InMemorySetupTokenStore>();
        services.catalog = std::make_shared<FakeCatalogService>(FakeCatalogService::Configuration{});
        return services;
    };
    QuarloApp app(std::move(options));

    const std::string& identifier = arguments->window;
    if (!app.windows().scene(identifier)) return usage("no such window");
    if (arguments->page) return usage("the window has no such page");
    WindowValue value;
    if (identifier == "edit-video")
        value = LibraryEditWindowValue{site.id, "welcome"};
    else if (identifier != "setup" && identifier != "join" && identifier != "settings")
        value = site.id;
    if (identifier == "setup") app.model().setUpNewSite();
    SceneWindow* window = app.windows().open(identifier, value);
    if (!arguments->render) return application.exec();

    QPointer<SceneWindow> shown(window);
    int status = 1;
    QTimer::singleShot(50, [&] {
        if (shown) {
            const QPixmap picture = shown->grab();
            if (picture.save(QString::fromStdString(*arguments->out), "PNG")) status = 0;
            else std::fprintf(stderr, "quarlo-preview: cannot write %s\n", arguments->out->c_str());
        } else {
            std::fprintf(stderr, "quarlo-preview: the window closed itself\n");
        }
        QCoreApplication::exit(status);
    });
    application.exec();
    return status;
}
