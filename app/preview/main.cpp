// quarlo-preview: the application's windows on a simulated site, for development and tests.
//   quarlo-preview [WINDOW[:PAGE]]               opens the window (the site's library by default),
//                                                driven to the page and left open to be used
//   quarlo-preview --render WINDOW[:PAGE] --out FILE   renders it offscreen to a PNG file
// WINDOW is a scene identifier: library, edit-video, upload, bulk-upload, vimeo-sync,
// site-check, site-settings, setup, join or settings, on the simulation services. The upload
// window's pages are start, missing-token, inspecting, confirm, publishing, poster-review,
// frame-chooser, published, failure, replacement and stop-confirm (the confirmation of Cancel
// while publishing): the simulated site is driven there. The frame chooser's other states
// (frame-chooser-loading, frame-chooser-failed) are listed in app/preview/frame_chooser_pages.h.
// The setup window's pages are driven on a simulated Cloudflare account:
//   before-you-begin
//   token, token-stored (a token of an earlier setup in the keyring), token-permissions (the
//     permission list open), token-user-token and token-not-token (the hints of a pasted text),
//     token-checking, token-error (a token that Cloudflare refuses)
//   choice (a new bucket), choice-reading, choice-accounts (a token that sees two accounts),
//     choice-r2-off, choice-no-domain, choice-no-access (no domain the token can configure),
//     choice-failed (the account cannot be read), choice-problems (a bad bucket name, an empty
//     media folder, the page hostname equal to the media hostname), choice-existing-site (a
//     bucket that holds a site, planned again), choice-domains (a bucket with a custom domain),
//     choice-newer (settings of a newer version), choice-unreadable (settings that cannot be read),
//     choice-r2-dev (a bucket of the user's files with r2.dev access on)
//   run (steps advancing, waiting for the media hostname), run-failed (a failed step),
//     run-dashboard (a task in the dashboard), run-manual-token (an R2 API token to make by
//     hand), run-manual-failed (a pasted token that is refused), run-no-bundle (this copy of
//     Quarlo without its page Worker bundle)
// The edit window's states are listed in editVideoPages() (app/preview/edit_video_pages.cpp).
// The library window's states are listed in libraryPages(); its sheets, alerts and menus are
// drawn over its picture where they would show. library:quit-waiting is the box of a quit that
// waits for the site's list of videos to be written.
// The scene "pane" shows one pane of the Site Settings window alone: pane:design[:STATE], the
// states listed in designPanePages().
// The Vimeo sync window's pages (vimeo-sync:PAGE[:STATE]) are listed in vimeoSyncPages():
//   token, token:failed, reading, folder-reading, problem, running-notice (the upload window)
//   plan with filter, filter-menu, search, sorted, select-menu, options-menu, reimport,
//     folder-read, folder-menu, file-menu, visibility-menu, no-matches, no-videos, refused
//   run, run:progress, run:activities, run:confirm, run:stopping, end, end:stopped,
//     end:all-failed (a run whose every video failed)
// It also shows pane:NAME[:STATE] of morePanePages(): the embedding, audio, cloudflare and
// collaborators panes, and the invite and join sheets; without --render, driven to the state and
// left open to be used.
#include "adapters/worker_directory.h"
#include "preview/edit_video_pages.h"
#include "preview/frame_chooser_pages.h"
#include "preview/layout_check.h"
#include "setup/setup_wizard_model.h"
#include "workspace/app_model.h"
#include "workspace/app_updater.h"
// The bulk upload window's pages are listed in bulkUploadPages() (bulk-upload:run:speed and the
// like); "notice" is the upload window while the bulk upload runs.
#include "preview/bulk_upload_pages.h"
// --icon-theme NAME (or none) and --palette light|dark give the pictures another look; "about" is
// the About box. --check keys|contrast|all also walks the rendered window's Tab chain, presses
// Return on its buttons and Escape where a Cancel or Back stands, and measures the contrast of
// its controls (preview/scene_checks.h), failing on a problem.
#include "preview/appearance_pages.h"
// The settings window's tabs (settings:uploads, sites, updates), the Site Settings window's tabs
// and their states (site-settings:site, player-controls, viewers-link, …) and the Upgrade
// window's states (site-check:before, no-token, running, media-waiting, done, dashboard,
// offline) are listed in preview/settings_pages.cpp.
#include "common/process_allocator.h"
#include "common/qt_executor.h"
#include "common/text.h"
#include "library/catalog_model.h"
#include "library/library_delegates.h"
#include "library/library_export_flow.h"
#include "library/library_list_model.h"
#include "library/library_model.h"
#include "library/library_selection_bar.h"
#include "library/library_view.h"
#include "preview/pane_pages.h"
#include "preview/pane_pages_more.h"
#include "preview/scene_checks.h"
#include "preview/settings_pages.h"
#include "preview/vimeo_sync_pages.h"
#include "publish/poster_image_view.h"
#include "publish/poster_review_view.h"
#include "publish/publishing_view.h"
#include "publish/site_publish_flow.h"
#include "setup/setup_page.h"
#include "setup/setup_token_view.h"
#include "setup/worker_bundle.h"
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
#include "simulation/sample_library.h"
#include "simulation/stepped_clock.h"
#include "stores/keychain_stores.h"
#include "stores/local_settings_store.h"
#include "stores/vimeo_stores.h"
#include "widgets/keyboard_access.h"
#include "windows/library_window.h"
#include "windows/upload_window.h"
#include "workspace/site_workspace.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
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
    std::optional<std::string> iconTheme;
    std::optional<std::string> palette;
    bool check = false; // the layout
    SceneChecks checks;
};

// With --check, the faults of the layout in the last picture taken.
bool checksLayout = false;
std::vector<std::string> pictureFaults;

int usage(const char* problem) {
    std::fprintf(stderr,
                 "quarlo-preview: %s\nusage: quarlo-preview [WINDOW[:PAGE]] | --render WINDOW[:PAGE] --out FILE\n"
                 "quarlo-preview --help lists the windows and their pages.\n",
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
        } else if (argument == "--icon-theme" && i + 1 < argc) {
            arguments.iconTheme = argv[++i];
        } else if (argument == "--palette" && i + 1 < argc) {
            arguments.palette = argv[++i];
        } else if (argument == "--check") {
            // Alone, the layout; with keys, contrast or all, the Tab chain or the contrast or
            // both (all: the layout too).
            const std::string_view next = i + 1 < argc ? std::string_view(argv[i + 1]) : std::string_view();
            if (next == "keys" || next == "contrast" || next == "all") {
                ++i;
                arguments.checks.tabChain |= next == "keys" || next == "all";
                arguments.checks.contrast |= next == "contrast" || next == "all";
                arguments.check |= next == "all";
            } else {
                arguments.check = true;
            }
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
    static const std::vector<std::string> pages{
        "start",         "missing-token",         "inspecting",          "confirm", "publishing",
        "poster-review", "frame-chooser",         "published",           "failure", "replacement",
        "stop-confirm",  "frame-chooser-loading", "frame-chooser-failed"};
    return pages;
}

// The states of the library window, each reached by driving the simulated library.
const std::vector<std::string>& libraryPages() {
    static const std::vector<std::string> pages{"list",
                                                "tiles",
                                                "search",
                                                "filter",
                                                "filter-menu",
                                                "no-match",
                                                "reading",
                                                "refresh-failed",
                                                "read-failed",
                                                "empty",
                                                "missing-token",
                                                "selection",
                                                "deleting",
                                                "delete-report",
                                                "delete-confirm",
                                                "actions",
                                                "publish-job",
                                                "publish-refresh",
                                                "export-progress",
                                                "export-complete",
                                                "published",
                                                "published-edited",
                                                "quit-waiting"};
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

bool driveUpload(SitePublishFlow* flow, const std::string& page, int& step);

// The box of a quit that waits for the site's list of videos, once it shows.
QMessageBox* quitWaitBox() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget);
            box && box->isVisible() && box->windowTitle() == QObject::tr("Quitting"))
            return box;
    return nullptr;
}

// Moves the library window one step towards the page; true once the page shows.
bool driveLibrary(LibraryView* view, SiteWorkspace* site, PreviewGate& gate,
                  const std::shared_ptr<FakeLibraryService>& service,
                  const std::shared_ptr<FakeCatalogService>& catalogService, const std::filesystem::path& root,
                  const std::string& page, int& step) {
    LibraryModel* library = site->library();
    if (page == "missing-token") return true;
    if (page == "reading") return library->refreshProgress().has_value();
    if (page == "read-failed") return library->refreshFailure().has_value();
    if (!library->listing() || (step == 0 && library->refreshProgress())) return false;
    if (step == 0) {
        // The first screen's posters arrive before anything holds the service: painting the
        // view asks for them.
        view->grab();
        if (view->listModel()->isLoadingThumbnails() || view->list()->isFramingPosters()) return false;
    }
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
        if (page == "no-match")
            view->setFilter(LibraryFilter{"cats", Visibility::unlisted, std::nullopt, std::nullopt});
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
            menu->popup(view->list()->viewport()->mapToGlobal(LibraryRowDelegate::actionsButtonRect(row).bottomLeft() -
                                                              QPoint(180, 0)));
        }
        if (page == "export-progress" || page == "export-complete") {
            library->beginExport();
            library->exportFileChosen(root / "Quarlo videos.csv");
        }
        if (page == "publish-job" || page.starts_with("published"))
            site->flow()->open({"/home/preview/Videos/Harbour Walk.mov"});
        // The simulated rebuild of the site's list of videos is held: the quit waits for it.
        if (page == "quit-waiting") site->catalog()->requestRebuild();
        return false;
    default:
        if (page == "quit-waiting") {
            if (catalogService->heldRebuildCount() == 0) return false;
            if (!quitWaitBox()) {
                QEvent quit(QEvent::Quit);
                QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
            }
            return quitWaitBox() != nullptr;
        }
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
            return driveUpload(site->flow(), "publishing", uploadStep);
        }
        if (page.starts_with("published")) {
            // The bar after the publish; "published-edited" once a video of the list has changed
            // after it (its visibility).
            int uploadStep = 1;
            if (!driveUpload(site->flow(), "published", uploadStep)) return false;
            if (page == "published") return true;
            static bool edited = false;
            if (!edited) {
                if (library->refreshProgress()) return false;
                edited = true;
                library->setVisibility(Visibility::unlisted, {view->visibleEntries().front()});
                return false;
            }
            return library->changes().empty() && !library->bulkChange() && !library->refreshProgress();
        }
        return true;
    }
}

// The window's picture with what shows over it: its open sheets and alerts, centred under its
// top edge, and its open menus where they pop up.
QPixmap windowPicture(QWidget* target) {
    // Symbols that bounce and counts that count are taken at rest.
    for (auto* animation : target->findChildren<QVariantAnimation*>())
        if (animation->state() == QAbstractAnimation::Running) animation->setCurrentTime(animation->totalDuration());
    // A layout that changes another's (a pane shown in its tab) settles in a few rounds.
    for (int round = 0; round < 4; ++round) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QPixmap picture = target->grab();
    if (checksLayout) pictureFaults = layoutFaults(target);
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
        if (checksLayout) {
            const auto faults = layoutFaults(widget);
            pictureFaults.insert(pictureFaults.end(), faults.begin(), faults.end());
        }
        painter.fillRect(picture.rect(), QColor(0, 0, 0, 40));
        painter.drawPixmap((picture.width() - sheet.width()) / 2, 28, sheet);
    }
    return picture;
}

// The picture of a scene, after which the checks that --check chose look at its window.
QPixmap scenePicture(QWidget* target) {
    QPixmap picture = windowPicture(target);
    runSceneChecks(target);
    return picture;
}

// A published video of the simulated library, with two subtitle tracks.
LibraryEntry previewEntry() {
    VideoRecord record{VideoDetails::make("Harbour Walk at Dawn", std::nullopt, std::nullopt, Visibility::public_)};
    record.duration = 187;
    return LibraryEntry::make("harbour-walk", "harbour-walk/", LibraryEntry::MetadataFile::valid(record), true);
}

// Asks to stop the publish once it encodes; true once the confirmation shows.
bool stopConfirmationShows(const PublishingState* publishing, int& step) {
    if (!publishing->progress || publishing->progress->stage != JobProgress::Stage::encoding) return false;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(widget) && widget->isVisible()) return true;
    if (step != 1) return false;
    for (QWidget* widget : QApplication::topLevelWidgets())
        for (auto* view : widget->findChildren<PublishingView*>())
            for (auto* button : view->findChildren<QPushButton*>())
                if (QString(button->text()).remove(QLatin1Char('&')) == QObject::tr("Cancel")) {
                    ++step;
                    button->click();
                    return false;
                }
    return false;
}

// Moves the site's flow one step towards the page; true once the page shows.
bool driveUpload(SitePublishFlow* flow, const std::string& page, int& step) {
    const Screen& screen = flow->screen();
    const auto publishing = screen.as<PublishingState>();
    if (page == "start" || page == "missing-token") return true;
    if (page == "inspecting") {
        if (step++ == 0) flow->open({"/home/preview/Videos/Harbour Walk at Dawn, the long version.mov"});
        return screen.is<Screen::Inspecting>();
    }
    if (page == "replacement") {
        if (step++ == 0) flow->beginReplacement(previewEntry(), "/home/preview/Videos/Harbour Walk (new edit).mov");
        return screen.is<ReplacementConfirmState>();
    }
    if (screen.is<Screen::Start>() && step == 0) {
        ++step;
        flow->open(
            {page == "failure" ? "/home/preview/Videos/Harbour Walk fail.mov" : "/home/preview/Videos/Harbour Walk.mov",
             "/home/preview/Videos/Harbour Walk.en.vtt"});
        return false;
    }
    if (const auto* confirm = screen.as<ConfirmState>()) {
        const bool resolved = std::holds_alternative<ConfirmState::NameStatus::Resolved>(confirm->nameStatus.value);
        if (page == "confirm") return resolved && !confirm->subtitleFiles.files.empty();
        if (resolved) flow->publish();
        return false;
    }
    if (publishing && page == "stop-confirm") return stopConfirmationShows(publishing, step);
    if (publishing)
        return page == "publishing" && publishing->progress &&
               publishing->progress->stage == JobProgress::Stage::encoding && publishing->progress->stageFraction > 0.3;
    if (screen.is<PosterReviewState>()) {
        if (page == "poster-review" || FrameChooserPage::offers(page)) return true;
        flow->confirmPoster();
        return false;
    }
    if (screen.is<PublishedState>()) return page == "published";
    if (screen.is<Failure>()) return page == "failure";
    return false;
}

// The pages of the setup window.
const std::vector<std::string>& setupPages() {
    static const std::vector<std::string> pages{"before-you-begin",
                                                "token",
                                                "token-stored",
                                                "token-permissions",
                                                "token-user-token",
                                                "token-not-token",
                                                "token-checking",
                                                "token-error",
                                                "choice",
                                                "choice-reading",
                                                "choice-accounts",
                                                "choice-r2-off",
                                                "choice-no-domain",
                                                "choice-no-access",
                                                "choice-failed",
                                                "choice-problems",
                                                "choice-existing-site",
                                                "choice-domains",
                                                "choice-newer",
                                                "choice-unreadable",
                                                "choice-r2-dev",
                                                "run",
                                                "run-failed",
                                                "run-dashboard",
                                                "run-manual-token",
                                                "run-manual-failed",
                                                "run-no-bundle"};
    return pages;
}

const CloudflareZone previewZone{"zone-1", "example.com"};
const CloudflareZone fullZone{"zone-2", "full-rules.example"};

// The simulated Cloudflare account of the setup window's page.
FakeSetupService::State previewSetupState(const std::string& page) {
    FakeSetupService::State state;
    const Hostname cdn = *Hostname::parse("cdn.example.com");
    FakeSetupService::Account studio{{"acc-studio", "Harbour Studio"},
                                     {previewZone, fullZone},
                                     {{"archive", {ZoneHostname{cdn, previewZone}}},
                                      {"old-site", {}},
                                      {"site-newer", {}},
                                      {"photos-unreadable", {}},
                                      {"downloads", {}}},
                                     true};
    studio.developmentAddresses = {"downloads"};
    if (page == "choice-no-domain") studio.zones.clear();
    state.accounts.push_back(studio);
    if (page == "choice-accounts")
        state.accounts.push_back(FakeSetupService::Account{{"acc-second", "Second Studio"}, {previewZone}, {}, true});
    SiteSettings existing{.accountID = "acc-studio",
                          .bucket = "old-site",
                          .folderPath = "clips",
                          .mediaHost = *Hostname::parse("m.example.com"),
                          .pageHost = *Hostname::parse("tv.example.com")};
    state.sites.insert_or_assign(FakeSetupService::siteKey("acc-studio", "old-site"), SiteRecord{existing, "1.0.0"});
    return state;
}

// Where the setup without the page Worker bundle looked for it: a program installed under /opt
// whose resources are missing.
const std::filesystem::path missingWorkerBundle = "/opt/quarlo/share/quarlo/Worker";

// The page Worker bundle at `directory`, read as the live setup service reads it: its version, or
// "Unknown" where it cannot be read, a setup run then failing with the reason.
void readWorkerBundle(FakeSetupService::Configuration& configuration, const std::filesystem::path& directory) {
    try {
        configuration.bundledWorkerVersion = QuarloCore::WorkerBundle(directory).version().description();
    } catch (...) {
        configuration.bundledWorkerVersion = modelText("Unknown");
        configuration.unreadableBundle = std::current_exception();
    }
}

// The account token typed on the token page on the way to the page.
std::string previewToken(const std::string& page) {
    if (page == "choice-r2-off") return "cfat_preview-nor2-token-0123456789";
    if (page == "choice-no-access") return "cfat_preview-nozone-token-0123456789";
    if (page.starts_with("run-manual")) return "cfat_preview-manual-token-0123456789";
    return "cfat_preview-setup-token-0123456789";
}

// Moves the setup one step towards the page; true once the page shows.
bool driveSetup(SetupModel& setup, const std::string& page, int& step, std::atomic<bool>& slow, QWidget* window) {
    using Stage = SetupModel::Stage;
    const Stage& stage = setup.stage();
    if (page == "before-you-begin") return true;
    if (step == 0) {
        ++step;
        setup.begin();
        return false;
    }
    if (page.starts_with("token")) {
        const TokenEntry* entry = stage.tokenEntry();
        if (!entry) return false;
        if (step == 1) {
            ++step;
            if (page == "token-permissions")
                if (auto* view = window->findChild<SetupTokenView*>()) view->setShowsPermissions(true);
            if (page == "token-user-token") setup.setTokenText("cfut_a-user-api-token");
            if (page == "token-not-token") setup.setTokenText("8f3a0c2d-r2-secret-access-key");
            if (page == "token-checking") {
                slow = true;
                setup.setTokenText(previewToken(page));
                setup.checkToken();
            }
            if (page == "token-error") {
                setup.setTokenText("cfat_too-short");
                setup.checkToken();
            }
            return false;
        }
        if (page == "token-checking") return entry->status.isChecking();
        if (page == "token-error") return std::holds_alternative<EntryStatus::Failed>(entry->status.value);
        return true;
    }
    if (step == 1) {
        ++step;
        setup.setTokenText(previewToken(page));
        setup.checkToken();
        return false;
    }
    const SiteChoice* choice = stage.choice();
    if (step == 2) {
        if (!choice || choice->overview.isLoading() || choice->isReadingBucket()) return false;
        ++step;
        if (page == "choice-reading") {
            slow = true;
            setup.reloadOverview();
        } else if (page == "choice-failed") {
            SiteChoice failed = *choice;
            failed.overview = Loadable<AccountOverview>::failed(
                "Cloudflare returned 503 Service Unavailable. This failure is simulated.");
            setup.setStage(Stage::choose(std::move(failed)));
        } else if (page == "choice-problems") {
            setup.setNewBucketName("Videos");
            setup.setFolderPath("");
            setup.setPageHost(SiteChoice::HostnameEntry{"media", previewZone});
        } else if (page == "choice-existing-site") {
            setup.selectBucket(std::string("old-site"));
        } else if (page == "choice-domains") {
            setup.selectBucket(std::string("archive"));
        } else if (page == "choice-newer") {
            setup.selectBucket(std::string("site-newer"));
        } else if (page == "choice-unreadable") {
            setup.selectBucket(std::string("photos-unreadable"));
        } else if (page == "choice-r2-dev") {
            setup.selectBucket(std::string("downloads"));
        } else if (page == "run") {
            setup.setUpSite();
        } else if (page == "run-failed") {
            setup.setNewBucketName("quarlo-fail-once");
            setup.setUpSite();
        } else if (page == "run-dashboard") {
            setup.setNewMediaHost(SiteChoice::HostnameEntry{"media", fullZone});
            setup.setPageHost(SiteChoice::HostnameEntry{"watch", fullZone});
            setup.setUpSite();
        } else if (page.starts_with("run-manual") || page == "run-no-bundle") {
            setup.setUpSite();
        }
        return false;
    }
    if (page.starts_with("choice")) return choice && (page == "choice-reading" || !choice->isReadingBucket());
    const SetupRun* run = stage.setupRun();
    if (!run) return false;
    if (page == "run") {
        for (const auto& each : run->steps)
            if (each.kind == SetupStep::mediaHostname)
                return std::holds_alternative<SetupStatus::Running>(each.status.value);
        return false;
    }
    if (run->isRunning) return false;
    if (page == "run-manual-failed") {
        if (!run->manualToken) return false;
        if (step == 3) {
            ++step;
            setup.setManualTokenText("refused-token");
            setup.useManualToken();
            return false;
        }
        return std::holds_alternative<EntryStatus::Failed>(run->manualToken->status.value);
    }
    return true;
}

// Whether every poster that the widget shows is decoded: a poster view without a picture yet,
// or still waiting for its frame, keeps the picture from being taken.
bool postersShown(QWidget* widget) {
    const auto views = widget->findChildren<PosterImageView*>();
    return std::all_of(views.begin(), views.end(), [widget](const PosterImageView* view) {
        return !view->isVisibleTo(widget) || (!view->poster().jpeg.empty() && view->image());
    });
}

} // namespace

// Every window, and the pages of those that have pages; then the scenes that are no window of
// the application (the settings panes shown alone).
std::vector<std::pair<std::string, std::vector<std::string>>> renderablePages() {
    const std::pair<WindowID, const std::vector<std::string>*> paged[] = {
        {WindowID::library, &libraryPages()},     {WindowID::upload, &uploadPages()},
        {WindowID::setup, &setupPages()},         {WindowID::vimeoSync, &vimeoSyncPages()},
        {WindowID::editVideo, &editVideoPages()}, {WindowID::bulkUpload, &bulkUploadPages()},
        {WindowID::settings, &settingsPages()},   {WindowID::siteSettings, &siteSettingsPages()},
        {WindowID::siteCheck, &siteCheckPages()}};
    std::vector<std::pair<std::string, std::vector<std::string>>> all;
    for (const WindowID id :
         {WindowID::library, WindowID::editVideo, WindowID::upload, WindowID::bulkUpload, WindowID::vimeoSync,
          WindowID::siteCheck, WindowID::siteSettings, WindowID::setup, WindowID::join, WindowID::settings}) {
        all.push_back({std::string(toString(id)), {}});
        for (const auto& [window, pages] : paged)
            if (window == id) all.back().second = *pages;
    }
    all.push_back({"about", {}});
    std::vector<std::string> panes = designPanePages();
    panes.insert(panes.end(), morePanePages().begin(), morePanePages().end());
    all.push_back({"pane", panes});
    return all;
}

// The windows and the pages that --render can show.
int help() {
    std::printf("quarlo-preview: the application's windows on a simulated site.\n"
                "usage: quarlo-preview [WINDOW[:PAGE]]               opens the window, driven to the page\n"
                "       quarlo-preview --render WINDOW[:PAGE] --out FILE   renders it offscreen to a PNG file\n"
                "       quarlo-preview --list                        lists every WINDOW and WINDOW:PAGE, one a line\n"
                "options: --icon-theme NAME|none (the icon theme), --palette light|dark,\n"
                "         --check (with --render: fails where the picture shows a text cut or a page that\n"
                "         scrolls sideways)\n"
                "         --check keys|contrast|all (with --render: checks the Tab chain, Return on each button\n"
                "         and Escape where a Cancel or Back stands, or the contrast, or both and the layout)\n\n"
                "windows and their pages:\n");
    for (const auto& [scene, pages] : renderablePages()) {
        std::printf("  %s\n", scene.c_str());
        if (pages.empty()) continue;
        std::string line = "    ";
        for (const auto& page : pages) {
            if (line.size() + page.size() > 96) {
                std::printf("%s\n", line.c_str());
                line = "    ";
            }
            line += page + " ";
        }
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

int list() {
    for (const auto& [scene, pages] : renderablePages()) {
        if (scene != "pane") std::printf("%s\n", scene.c_str());
        for (const auto& page : pages) std::printf("%s:%s\n", scene.c_str(), page.c_str());
    }
    return 0;
}

static int run(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h")
            return help();
        else if (std::string_view(argv[i]) == "--list")
            return list();
    const char* problem = "";
    const std::optional<Arguments> arguments = parse(argc, argv, &problem);
    if (!arguments) return usage(problem);
    checksLayout = arguments->check && arguments->render;
    // Offscreen, on a screen large enough for every window at the size it opens with.
    QTemporaryDir screens;
    if (arguments->render) {
        const QString configuration = screens.filePath(QStringLiteral("screens.json"));
        QFile file(configuration);
        if (file.open(QIODevice::WriteOnly))
            file.write(
                R"({"screens": [{"name": "preview", "x": 0, "y": 0, "width": 1920, "height": 1200, "logicalDpi": 96}]})");
        file.close();
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + configuration).toLocal8Bit());
    }
    chooseSceneChecks(arguments->checks,
                      arguments->window + (arguments->page ? ":" + *arguments->page : std::string()));

    Quarlo::configureProcessAllocator();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quarlo Preview"));
    MainThreadDispatcher::instance();
    installKeyboardAccess(application);
    if (!applyAppearance(arguments->iconTheme, arguments->palette, &problem)) return usage(problem);
    if (arguments->window == "about")
        return showAboutBox(arguments->render ? arguments->out : std::nullopt, scenePicture);
    if (arguments->window == "pane" && arguments->page && isMorePanePage(*arguments->page))
        return renderMorePanePage(*arguments->page, arguments->render ? arguments->out : std::nullopt, scenePicture);
    if (arguments->window == "pane") {
        const std::string pane = arguments->page.value_or("design");
        const auto& design = designPanePages();
        if (std::find(design.begin(), design.end(), pane) != design.end())
            return showDesignPane(pane, arguments->render ? arguments->out : std::nullopt, scenePicture);
        return usage("the pane scene has no such page");
    }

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
    const std::string setupPage =
        arguments->window == "setup" ? arguments->page.value_or("before-you-begin") : std::string();
    // The simulated waits of the setup service last long while `slow` is set, and the media
    // hostname of the running setup does not become active while the picture is taken.
    auto slow = std::make_shared<std::atomic<bool>>(false);
    FakeSetupService::Configuration setupConfiguration;
    // The version that the Upgrade window and the Cloudflare pane compare the site's with is that
    // of the bundle beside this program, as in the application.
    readWorkerBundle(setupConfiguration, setupPage == "run-no-bundle" ? missingWorkerBundle : setupWorkerDirectory());
    if (setupPage == "run") setupConfiguration.hostnameActivation = std::chrono::minutes(10);
    const std::optional<WindowID> settingsWindow = windowID(arguments->window);
    const bool showsSettings =
        settingsWindow && (*settingsWindow == WindowID::settings || *settingsWindow == WindowID::siteSettings ||
                           *settingsWindow == WindowID::siteCheck);
    const std::string settingsPage = arguments->page.value_or("");
    FakeSetupService::State setupState = previewSetupState(setupPage);
    if (showsSettings) addPreviewSite(setupState, site, settingsPage);
    // The media test's poll waits while the picture is taken.
    if (showsSettings && settingsPage == "media-waiting") setupConfiguration.mediaAccessPoll = std::chrono::minutes(10);
    auto setupService = std::make_shared<FakeSetupService>(
        setupConfiguration, setupState, [slow](QuarloCore::ContinuousClock::duration duration) {
            return QuarloCore::sleep(*slow ? std::chrono::minutes(10) : duration);
        });
    options.setup = setupService;
    const bool missingToken = arguments->page == "missing-token";
    const bool storedSetupToken =
        setupPage == "token-stored" || (showsSettings && settingsPageHasSetupToken(*settingsWindow, settingsPage));
    const bool quick = arguments->render;
    // The simulated publish moves on only when the picture's driver steps its clock, so that
    // no page is passed by while the driver looks, however loaded the computer is.
    const auto publishClock = std::make_shared<SteppedClock>();
    const bool libraryWindow = arguments->window == "library";
    const std::string libraryPage = arguments->page.value_or("list");
    auto gate = std::make_shared<PreviewGate>();
    gate->holding = libraryWindow && libraryPage == "reading";
    std::shared_ptr<FakeLibraryService> libraryService;
    std::shared_ptr<FakeCatalogService> catalogService;
    const bool vimeoWindow = arguments->window == "vimeo-sync";
    const bool editWindow = arguments->window == "edit-video";
    const bool bulkWindow = arguments->window == "bulk-upload";
    const std::string bulkPage = arguments->page.value_or("empty");
    options.site = [missingToken, quick, storedSetupToken, publishClock, libraryWindow, libraryPage, gate, editWindow,
                    &libraryService, &catalogService, vimeoWindow, &arguments, bulkWindow,
                    bulkPage](const SiteID&, bool) {
        SiteServices services;
        FakeLibraryService::State libraryState;
        libraryState.folders["harbour-walk"] =
            FakeLibraryService::Folder{"harbour-walk",
                                       previewEntry().metadataFile,
                                       true,
                                       {},
                                       {{"harbour-walk.en", "en", "English"}, {"harbour-walk.de", "de", "Deutsch"}}};
        FakeLibraryService::Configuration libraryConfiguration;
        if (libraryWindow) {
            // The library window shows a library with a video in each state.
            if (libraryPage == "empty")
                libraryState.folders.clear();
            else
                libraryState.folders = sampleLibraryFolders(14);
            libraryState.failsListing = libraryPage == "read-failed";
            if (libraryPage == "delete-report") libraryConfiguration.failureMarker = "morning-market";
        }
        if (editWindow) {
            libraryState.folders = editVideoFolders();
            libraryConfiguration.failureMarker = editVideoFailureMarker;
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
        services.publish = quick ? std::make_shared<FakePublishService>(
                                       publishing, library, FakePublishService::State{}, publishClock->sleep())
                                 : std::make_shared<FakePublishService>(publishing, library);
        services.page = std::make_shared<FakePageService>(FakePageService::Configuration{});
        services.viewers = std::make_shared<FakeViewerService>(
            FakeViewerService::Configuration{.now = std::chrono::system_clock::now()}, FakeViewerService::State{});
        services.batchRuns = std::make_shared<FakeBatchRunService>();
        services.bulk = std::make_shared<FakeBulkService>(FakeBulkService::Configuration{}, FakeBulkService::Sheet{});
        if (bulkWindow) useBulkPreviewServices(services, bulkPage, publishClock);
        services.vimeo = std::make_shared<FakeVimeoSyncService>(FakeVimeoSyncService::Configuration{},
                                                                FakeVimeoSyncService::State{});
        std::optional<VimeoPreviewServices> vimeoPage;
        if (vimeoWindow) vimeoPage = vimeoPreviewServices(arguments->page.value_or("plan"));
        services.credentials = std::make_shared<InMemoryCredentialStore>(
            missingToken ? std::nullopt
                         : std::optional<R2Credentials>(
                               R2Credentials{"preview-token", "preview-key", "preview-secret", std::nullopt}));
        services.setupToken = storedSetupToken
                                  ? std::make_shared<InMemorySetupTokenStore>(InMemorySetupTokenStore::State{
                                        SetupToken{"cfat_an-earlier-setup-token-0123456789"}, {}, false})
                                  : std::make_shared<InMemorySetupTokenStore>();
        services.vimeoTokens = std::make_shared<InMemoryVimeoTokenStore>();
        services.vimeoSelections = std::make_shared<InMemoryVimeoSelectionStore>();
        if (vimeoPage) {
            // The simulated account moves on only when the picture's driver steps its clock.
            services.vimeo = std::make_shared<FakeVimeoSyncService>(vimeoPage->configuration, vimeoPage->state,
                                                                    publishClock->sleep());
            services.vimeoTokens = vimeoPage->tokens;
            services.vimeoSelections = vimeoPage->selections;
            services.batchRuns = std::make_shared<FakeBatchRunService>(vimeoPage->otherRun);
        }
        catalogService = std::make_shared<FakeCatalogService>(FakeCatalogService::Configuration{}, false,
                                                              libraryWindow && libraryPage == "quit-waiting");
        services.catalog = catalogService;
        return services;
    };
    QuarloApp app(std::move(options));

    const std::optional<WindowID> named = windowID(arguments->window);
    if (!named || !app.windows().scene(*named)) return usage("no such window");
    const WindowID identifier = *named;
    const auto offers = [&](const std::vector<std::string>& pages) {
        return std::find(pages.begin(), pages.end(), *arguments->page) != pages.end();
    };
    if (arguments->page && !(identifier == WindowID::upload && offers(uploadPages())) &&
        !(identifier == WindowID::setup && offers(setupPages())) &&
        !(identifier == WindowID::library && offers(libraryPages())) &&
        !(identifier == WindowID::vimeoSync && offers(vimeoSyncPages())) &&
        !(identifier == WindowID::editVideo && offers(editVideoPages())) &&
        !(identifier == WindowID::bulkUpload && offers(bulkUploadPages())) &&
        !(showsSettings && offersSettingsPage(identifier, *arguments->page)))
        return usage("the window has no such page");
    if (identifier == WindowID::editVideo)
        return runEditVideoPreview({&app, site.id, arguments->page.value_or("details"),
                                    arguments->render ? arguments->out : std::nullopt,
                                    [gate](bool hold) { gate->holding = hold; }, scenePicture,
                                    [publishClock] { publishClock->step(); }, root});
    WindowValue value;
    if (identifier == WindowID::editVideo)
        value = LibraryEditWindowValue{site.id, "welcome"};
    else if (identifier != WindowID::setup && identifier != WindowID::join && identifier != WindowID::settings)
        value = site.id;
    if (identifier == WindowID::setup) app.model().setUpNewSite();
    SceneWindow* window = app.windows().open(identifier, value);
    // Without --render a page is reached as for its picture, and the window is left open there
    // to be used; the program ends when its last window closes.
    if (!arguments->render && !arguments->page) return application.exec();

    QPointer<SceneWindow> shown(window);
    int status = 1;
    // The upload window's page: the site is driven there, then the picture is taken.
    const std::string page = identifier == WindowID::setup ? setupPage : arguments->page.value_or("start");
    SiteWorkspace* uploadSite = identifier == WindowID::upload ? app.model().workspace(site.id) : nullptr;
    std::shared_ptr<SetupModel> setup =
        identifier == WindowID::setup && app.model().setup() ? app.model().setup()->model : nullptr;
    SiteWorkspace* librarySite = identifier == WindowID::library ? app.model().workspace(site.id) : nullptr;
    SiteWorkspace* vimeoSite = identifier == WindowID::vimeoSync ? app.model().workspace(site.id) : nullptr;
    const std::string vimeoPage = arguments->page.value_or("plan");
    const auto openUpload = [&app, &site]() -> QWidget* { return app.windows().open(WindowID::upload, site.id); };
    SiteWorkspace* bulkSite = bulkWindow ? app.model().workspace(site.id) : nullptr;
    QWidget* bulkTarget = nullptr;
    const auto openUploadWindow = [&app, &site]() -> QWidget* { return app.windows().open(WindowID::upload, site.id); };
    int step = 0;
    // The page shows; then the picture is taken once its posters are decoded.
    bool shows = false;
    QPointer<QWidget> target;
    std::optional<FrameChooserPage> chooserPage;
    if (uploadSite && FrameChooserPage::offers(page)) chooserPage.emplace(page);
    QTimer drive;
    drive.setInterval(5);
    QElapsedTimer elapsed;
    elapsed.start();
    const auto take = [&status, &arguments](QWidget* target) {
        if (!arguments->render) {
            // Left open to be used; the line tells a script that drives it by keys that the page shows.
            std::printf("quarlo-preview: %s:%s shows\n", arguments->window.c_str(), arguments->page->c_str());
            std::fflush(stdout);
            return;
        }
        if (target) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const QPixmap picture = scenePicture(target);
            if (picture.save(QString::fromStdString(*arguments->out), "PNG"))
                status = 0;
            else
                std::fprintf(stderr, "quarlo-preview: cannot write %s\n", arguments->out->c_str());
        } else {
            std::fprintf(stderr, "quarlo-preview: the window closed itself\n");
        }
        QCoreApplication::exit(status);
    };
    QObject::connect(&drive, &QTimer::timeout, [&] {
        LibraryView* libraryView = librarySite && shown ? shown->findChild<LibraryView*>() : nullptr;
        if (librarySite && !libraryView) return;
        if (!shows && showsSettings) {
            SiteWorkspace* settingsSite = identifier == WindowID::settings ? nullptr : app.model().workspace(site.id);
            shows = driveSettingsWindow(identifier, shown, settingsSite, settingsPage, step, *slow);
            if (!shows) return;
            target = shown.data();
        }
        if (!shows) {
            QWidget* vimeoTarget = nullptr;
            shows = setup         ? driveSetup(*setup, page, step, *slow, shown)
                    : libraryView ? driveLibrary(libraryView, librarySite, *gate, libraryService, catalogService, root,
                                                 libraryPage, step)
                    : vimeoSite   ? driveVimeoSync(shown, vimeoSite, vimeoPage, step, openUpload, &vimeoTarget)
                    : bulkSite
                        ? shown && driveBulkUpload(bulkSite, shown, bulkPage, step, openUploadWindow, &bulkTarget)
                        : !uploadSite || driveUpload(uploadSite->flow(), page, step);
            if (!shows) {
                publishClock->step();
            } else {
                // The pages whose state shows at the end of the form are taken scrolled to the end.
                if (setup &&
                    ((page.starts_with("token-") && page != "token-permissions") || page.starts_with("run-manual")))
                    if (auto* frame = shown ? shown->findChild<SetupPage*>() : nullptr) {
                        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                        frame->form()->verticalScrollBar()->setValue(frame->form()->verticalScrollBar()->maximum());
                    }
                target = bulkTarget ? bulkTarget : shown.data();
                if (vimeoSite) target = vimeoTarget;
                // The box of the quit is a window of its own, over the library.
                if (librarySite && libraryPage == "quit-waiting") target = quitWaitBox();
                if (chooserPage && shown)
                    if (auto* review = shown->findChild<PosterReviewView*>())
                        target = chooserPage->open(review, *uploadSite->flow());
            }
        }
        if (shows) {
            if (vimeoSite) {
                // The page's layout and its open menus settle before the picture.
                drive.stop();
                QTimer::singleShot(200, [take, target] { take(target); });
                return;
            }
            if (librarySite && libraryPage != "publish-job") {
                // Painting the window asks for the posters on screen; the picture is taken
                // once a painting asks for none that is still on its way.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                if (target) windowPicture(target);
                if (!libraryView->listModel()->isLoadingThumbnails() && !libraryView->list()->isFramingPosters()) {
                    drive.stop();
                    take(target);
                    return;
                }
            } else if (!target || (postersShown(target) && (!chooserPage || chooserPage->shows()))) {
                drive.stop();
                take(target);
                return;
            }
            // The frame chooser's frames come from the simulated publish.
            if (chooserPage) publishClock->step();
        }
        if (elapsed.elapsed() > 120000) {
            drive.stop();
            std::fprintf(stderr, "quarlo-preview: the page did not show\n");
            if (arguments->render) QCoreApplication::exit(1);
        }
    });
    drive.start();
    application.exec();
    return arguments->render ? status : 0;
}

int main(int argc, char* argv[]) {
    const int status = run(argc, argv);
    if (status != 0) return status;
    for (const auto& fault : pictureFaults) std::fprintf(stderr, "quarlo-preview: %s\n", fault.c_str());
    if (!pictureFaults.empty()) return 3;
    return sceneChecksFailed() ? 1 : 0;
}
