// quarlo-preview: the application's windows on a simulated site, for development and tests.
//   quarlo-preview [WINDOW]                      opens the window (the site's library by default)
//   quarlo-preview --render WINDOW[:PAGE] --out FILE   renders it offscreen to a PNG file
// WINDOW is a scene identifier: library, edit-video, upload, bulk-upload, vimeo-sync,
// site-check, site-settings, setup, join or settings, on the simulation services. The upload
// window's pages are start, missing-token, inspecting, confirm, publishing, poster-review,
// frame-chooser, published, failure and replacement; the library window's are listed in
// libraryPages(). The simulated site is driven there; sheets, alerts and menus of the window are
// drawn over its picture where they would show.
#include "library/library_delegates.h"
#include "library/library_export_flow.h"
#include "library/library_model.h"
#include "library/library_selection_bar.h"
#include "library/library_view.h"
#include "library/library_window_content.h"
#include "publish/poster_review_view.h"
#include "simulation/sample_library.h"
#include "stores/local_settings_store.h"
#include "publish/upload_view.h"
#include "stores/keychain_stores.h"
#include "workspace/site_workspace.h"
#include "common/qt_executor.h"
#include "shell/quarlo_app.h"
#include "stores/vimeo_stores.h"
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
#include <QDialog>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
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

// The pages of the upload window, each reached by driving the simulated site.
const std::vector<std::string>& uploadPages() {
    static const std::vector<std::string> pages{"start",         "missing-token", "inspecting",    "confirm",
                                                "publishing",    "poster-review", "frame-chooser", "published",
                                                "failure",       "replacement"};
    return pages;
}

// The states of the library window, each reached by driving the simulated library.
const std::vector<std::string>& libraryPages() {
    static const std::vector<std::string> pages{
        "list",          "tiles",         "search",         "filter",        "filter-menu",   "no-match",
        "reading",       "refresh-failed", "read-failed",   "empty",         "missing-token", "selection",
        "deleting",      "delete-report", "delete-confirm", "actions",       "publish-job",   "publish-refresh",
        "export-progress", "export-complete"};
    return pages;
}

// Holds the simulated library's waits while `holding` is set, so a state that passes in a
// moment stays on screen for its picture.
struct PreviewGate {
    std::atomic<bool> holding{false};
};

Async<void> gatedSleep(std::shared_ptr<PreviewGate> gate, QuarloCore::ContinuousClock::duration) {
    while (gate->holding.load()) co_await QuarloCore::sleep(std::chrono::milliseconds(5));
}

bool driveUpload(SiteWorkspace* site, const std::string& page, int& step);

// Moves the library window one step towards the page; true once the page shows.
bool driveLibrary(LibraryView* view, SiteWorkspace* site, PreviewGate& gate,
                  const std::shared_ptr<FakeLibraryService>& service, const std::filesystem::path& root,
                  const std::string& page, int& step) {
    LibraryModel* library = site->library();
    if (page == "missing-token") return true;
    if (page == "reading") return library->refreshProgress().has_value();
    if (page == "read-failed") return library->refreshFailure().has_value();
    if (!library->listing() || (step == 0 && library->refreshProgress())) return false;
    const auto entries = view->visibleEntries();
    const auto pick = [&](std::initializer_list<int> rows) {
        LibrarySelection selection;
        for (const int row : rows) selection.ids.insert(entries.at(static_cast<std::size_t>(row)).prefix);
        selection.anchor = entries.at(static_cast<std::size_t>(*rows.begin())).prefix;
        view->setSelection(selection);
    };
    switch (step++) {
    case 0:
        if (page == "tiles") view->setLayout(LibraryView::Layout::tiles);
        if (page == "search") view->searchField()->setText("harbour");
        if (page == "filter") view->setFilter(LibraryFilter{"", Visibility::unlisted, std::nullopt, std::nullopt});
        if (page == "no-match") view->setFilter(LibraryFilter{"cats", Visibility::unlisted, std::nullopt, std::nullopt});
        if (page == "filter-menu")
            view->filterMenu()->popup(view->filterButton()->mapToGlobal(QPoint(0, view->filterButton()->height())));
        if (page == "refresh-failed") {
            service->withState([](FakeLibraryService::State& state) { state.failsListing = true; });
            library->refresh();
        }
        if (page == "selection" || page == "deleting" || page == "delete-report" || page == "delete-confirm")
            pick({1, 2, 4});
        if (page == "deleting" || page == "publish-refresh" || page == "export-progress" || page == "export-complete")
            gate.holding = true;
        if (page == "deleting" || page == "delete-report") library->deleteVideos(view->selectedEntries());
        if (page == "delete-confirm") view->selectionBar()->deleteButton()->click();
        if (page == "publish-refresh") library->refresh();
        if (page == "actions") {
            pick({0});
            QMenu* menu = view->videoActions(entries.front(), view);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            const QRect row = view->list()->visualRect(view->listModel()->index(0));
            menu->popup(view->list()->viewport()->mapToGlobal(
                LibraryRowDelegate::actionsButtonRect(row).bottomLeft() - QPoint(180, 0)));
        }
        if (page == "export-progress" || page == "export-complete") {
            library->beginExport();
            library->exportFileChosen(root / "Quarlo videos.csv");
        }
        if (page == "publish-job") site->open({"/home/preview/Videos/Harbour Walk.mov"});
        return false;
    default:
        if (page == "refresh-failed") return library->refreshFailure().has_value() && !library->refreshProgress();
        if (page == "deleting") return library->bulkChange() && !library->changes().empty();
        if (page == "delete-report") return library->problem().has_value();
        if (page == "publish-refresh") return library->refreshProgress().has_value();
        if (page == "export-progress") return view->exportFlow()->progressSheet() != nullptr;
        if (page == "export-complete") {
            // The read ends once the progress sheet shows, so that the sheet shows its end.
            if (view->exportFlow()->progressSheet()) gate.holding = false;
            return library->exportState() == LibraryModel::Export::complete() &&
                   view->exportFlow()->progressSheet() != nullptr;
        }
        if (page == "publish-job") {
            int uploadStep = 1;
            return driveUpload(site, "publishing", uploadStep);
        }
        return true;
    }
}

// The window's picture with what shows over it: its open sheets and alerts, centred under its
// top edge, and its open menus where they pop up.
QPixmap windowPicture(QWidget* target) {
    QPixmap picture = target->grab();
    QPainter painter(&picture);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget == target || !widget->isVisible()) continue;
        if (qobject_cast<QMenu*>(widget)) {
            const QPoint at = widget->pos() - target->mapToGlobal(QPoint(0, 0));
            painter.drawPixmap(at, widget->grab());
            continue;
        }
        if (!widget->parentWidget() || widget->parentWidget()->window() != target) continue;
        const QPixmap sheet = widget->grab();
        painter.fillRect(picture.rect(), QColor(0, 0, 0, 40));
        painter.drawPixmap((picture.width() - sheet.width()) / 2, 28, sheet);
    }
    return picture;
}

// A published video of the simulated library, with two subtitle tracks.
LibraryEntry previewEntry() {
    VideoRecord record{VideoDetails::make("Harbour Walk at Dawn", std::nullopt, std::nullopt, Visibility::public_)};
    record.duration = 187;
    return LibraryEntry::make("harbour-walk", "harbour-walk/", LibraryEntry::MetadataFile::valid(record), true);
}

// Moves the site's flow one step towards the page; true once the page shows.
bool driveUpload(SiteWorkspace* site, const std::string& page, int& step) {
    const Screen& screen = site->screen();
    const auto publishing = screen.as<PublishingState>();
    if (page == "start" || page == "missing-token") return true;
    if (page == "inspecting") {
        if (step++ == 0) site->open({"/home/preview/Videos/Harbour Walk at Dawn, the long version.mov"});
        return screen.is<Screen::Inspecting>();
    }
    if (page == "replacement") {
        if (step++ == 0) site->beginReplacement(previewEntry(), "/home/preview/Videos/Harbour Walk (new edit).mov");
        return screen.is<ReplacementConfirmState>();
    }
    if (screen.is<Screen::Start>() && step == 0) {
        ++step;
        site->open({page == "failure" ? "/home/preview/Videos/Harbour Walk fail.mov" : "/home/preview/Videos/Harbour Walk.mov",
                    "/home/preview/Videos/Harbour Walk.en.vtt"});
        return false;
    }
    if (const auto* confirm = screen.as<ConfirmState>()) {
        const bool resolved = std::holds_alternative<ConfirmState::NameStatus::Resolved>(confirm->nameStatus.value);
        if (page == "confirm") return resolved && !confirm->subtitleFiles.files.empty();
        if (resolved) site->publish();
        return false;
    }
    if (publishing) return page == "publishing" && publishing->progress &&
                           publishing->progress->stage == JobProgress::Stage::encoding && publishing->progress->stageFraction > 0.3;
    if (screen.is<PosterReviewState>()) {
        if (page == "poster-review" || page == "frame-chooser") return true;
        site->confirmPoster();
        return false;
    }
    if (screen.is<PublishedState>()) return page == "published";
    if (screen.is<Failure>()) return page == "failure";
    return false;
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
    const bool missingToken = arguments->page == "missing-token";
    const bool quick = arguments->render;
    const bool libraryWindow = arguments->window == "library";
    const std::string libraryPage = arguments->page.value_or("list");
    auto gate = std::make_shared<PreviewGate>();
    gate->holding = libraryWindow && libraryPage == "reading";
    std::shared_ptr<FakeLibraryService> libraryService;
    options.site = [missingToken, quick, libraryWindow, libraryPage, gate, &libraryService](const SiteID&, bool) {
        SiteServices services;
        FakeLibraryService::State libraryState;
        libraryState.folders["harbour-walk"] = FakeLibraryService::Folder{
            "harbour-walk", previewEntry().metadataFile, true, {}, {{"harbour-walk.en", "en", "English"}, {"harbour-walk.de", "de", "Deutsch"}}};
        FakeLibraryService::Configuration libraryConfiguration;
        if (libraryWindow) {
            // The library window shows a library with a video in each state.
            if (libraryPage == "empty") libraryState.folders.clear();
            else libraryState.folders = sampleLibraryFolders(14);
            libraryState.failsListing = libraryPage == "read-failed";
            if (libraryPage == "delete-report") libraryConfiguration.failureMarker = "morning-market";
        }
        auto library = std::make_shared<FakeLibraryService>(
            libraryConfiguration, libraryState,
            [gate](QuarloCore::ContinuousClock::duration duration) { return gatedSleep(gate, duration); });
        libraryService = library;
        services.library = library;
        FakePublishService::Configuration publishing;
        if (quick) {
            // Pictures are taken in a moment, not at the pace of a real publish.
            publishing.tick = std::chrono::milliseconds(5);
            publishing.latency = std::chrono::milliseconds(20);
            publishing.cleanupTime = std::chrono::milliseconds(5);
            publishing.frameLatency = std::chrono::milliseconds(5);
            publishing.simulatedSecondsPerTick = 1;
        }
        services.publish = std::make_shared<FakePublishService>(publishing, library);
        services.page = std::make_shared<FakePageService>(FakePageService::Configuration{});
        services.viewers = std::make_shared<FakeViewerService>(FakeViewerService::Configuration{});
        services.batchRuns = std::make_shared<FakeBatchRunService>();
        services.bulk = std::make_shared<FakeBulkService>(FakeBulkService::Configuration{}, FakeBulkService::Sheet{});
        services.vimeo = std::make_shared<FakeVimeoSyncService>(FakeVimeoSyncService::Configuration{},
                                                                FakeVimeoSyncService::State{});
        services.credentials = std::make_shared<InMemoryCredentialStore>(
            missingToken ? std::nullopt
                         : std::optional<R2Credentials>(R2Credentials{"preview-token", "preview-key", "preview-secret", std::nullopt}));
        services.setupToken = std::make_shared<InMemorySetupTokenStore>();
        services.vimeoTokens = std::make_shared<InMemoryVimeoTokenStore>();
        services.vimeoSelections = std::make_shared<InMemoryVimeoSelectionStore>();
        services.catalog = std::make_shared<FakeCatalogService>(FakeCatalogService::Configuration{});
        return services;
    };
    QuarloApp app(std::move(options));

    const std::optional<WindowID> named = windowID(arguments->window);
    if (!named || !app.windows().scene(*named)) return usage("no such window");
    const WindowID identifier = *named;
    const auto hasPage = [](const std::vector<std::string>& pages, const std::string& page) {
        return std::find(pages.begin(), pages.end(), page) != pages.end();
    };
    if (arguments->page && !(identifier == WindowID::upload && hasPage(uploadPages(), *arguments->page)) &&
        !(identifier == WindowID::library && hasPage(libraryPages(), *arguments->page)))
        return usage("the window has no such page");
    WindowValue value;
    if (identifier == WindowID::editVideo)
        value = LibraryEditWindowValue{site.id, "welcome"};
    else if (identifier != WindowID::setup && identifier != WindowID::join && identifier != WindowID::settings)
        value = site.id;
    if (identifier == WindowID::setup) app.model().setUpNewSite();
    SceneWindow* window = app.windows().open(identifier, value);
    if (!arguments->render) return application.exec();

    QPointer<SceneWindow> shown(window);
    int status = 1;
    // The upload window's page: the site is driven there, then the picture is taken.
    const std::string page = arguments->page.value_or("start");
    SiteWorkspace* flow = identifier == WindowID::upload ? app.model().workspace(site.id) : nullptr;
    SiteWorkspace* librarySite = identifier == WindowID::library ? app.model().workspace(site.id) : nullptr;
    int step = 0;
    QTimer drive;
    drive.setInterval(10);
    QElapsedTimer elapsed;
    elapsed.start();
    QObject::connect(&drive, &QTimer::timeout, [&] {
        LibraryView* libraryView = librarySite && shown ? shown->findChild<LibraryView*>() : nullptr;
        if (librarySite && !libraryView) return;
        const bool arrived = libraryView ? driveLibrary(libraryView, librarySite, *gate, libraryService, root,
                                                        arguments->page.value_or("list"), step)
                                         : (!flow || driveUpload(flow, page, step));
        if (arrived) {
            drive.stop();
            QWidget* target = shown;
            if (page == "frame-chooser" && shown) {
                if (auto* review = shown->findChild<PosterReviewView*>()) {
                    review->openFrameChooser();
                    target = review->frameChooser();
                }
            }
            const auto take = [&status, &arguments](QWidget* target) {
                if (target) {
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                    const QPixmap picture = windowPicture(target);
                    if (picture.save(QString::fromStdString(*arguments->out), "PNG")) status = 0;
                    else std::fprintf(stderr, "quarlo-preview: cannot write %s\n", arguments->out->c_str());
                } else {
                    std::fprintf(stderr, "quarlo-preview: the window closed itself\n");
                }
                QCoreApplication::exit(status);
            };
            // A page whose state moves on is taken at once; posters are decoded first.
            if (librarySite && libraryPage != "publish-job")
                // Posters are decoded and the bars laid out first.
                QTimer::singleShot(400, [take, target = QPointer<QWidget>(target)] { take(target); });
            else if (page == "poster-review" || page == "frame-chooser" || !flow)
                QTimer::singleShot(page == "frame-chooser" ? 600 : 150, [take, target = QPointer<QWidget>(target)] { take(target); });
            else
                take(target);
        } else if (elapsed.elapsed() > 30000) {
            drive.stop();
            std::fprintf(stderr, "quarlo-preview: the page did not show\n");
            QCoreApplication::exit(1);
        }
    });
    drive.start();
    application.exec();
    return status;
}
