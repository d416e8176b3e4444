#include "preview/bulk_upload_pages.h"

#include "bulk/bulk_mapping_view.h"
#include "bulk/bulk_run_view.h"
#include "bulk/bulk_upload_model.h"
#include "publish/site_publish_flow.h"
#include "simulation/fake_batch_run_service.h"
#include "simulation/fake_bulk_service.h"
#include "windows/bulk_upload_window.h"
#include "workspace/site_workspace.h"

#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>

#include <algorithm>

namespace Quarlo {

namespace {

const std::filesystem::path sheetFile = "/home/preview/Videos/Spring talks.csv";

FakeBulkService::Sheet previewSheet() {
    FakeBulkService::Sheet sheet;
    sheet.header = {"File", "Title", "Reference", "Description", "Notes"};
    const char* rows[][4] = {
        {"talks/opening-keynote.mov", "Opening Keynote", "ST-001", "Welcome and the year ahead."},
        {"talks/harbour-ecology.mov", "Harbour Ecology", "ST-002", "What lives under the pier."},
        {"talks/tidal-energy.mp4", "Tidal Energy in Practice", "ST-003", "Turbines, *tides* and the grid."},
        {"talks/panel-fail.mov", "Panel: City and Sea", "ST-004", "Four guests, one question."},
        {"talks/night-walk.mov", "Night Walk", "ST-005", ""},
        {"talks/boat-building.mp4", "Boat Building Workshop", "ST-006", "From plank to hull."},
        {"talks/closing.mov", "Closing Words", "ST-007", "Thanks and farewells."},
        {"talks/q-and-a.mov", "Questions and Answers", "ST-008", ""},
    };
    for (const auto& row : rows) sheet.rows.push_back({row[0], row[1], row[2], row[3], ""});
    return sheet;
}

bool has(const std::string& page, const char* prefix) { return page.rfind(prefix, 0) == 0; }

} // namespace

const std::vector<std::string>& bulkUploadPages() {
    static const std::vector<std::string> pages{"empty",
                                                "chooser",
                                                "drop",
                                                "drop-outline",
                                                "opening",
                                                "unreadable",
                                                "mapping",
                                                "mapping:first-rows",
                                                "mapping:no-file",
                                                "mapping:counting",
                                                "mapping:reimport",
                                                "mapping:publishing",
                                                "mapping:other-computer",
                                                "run:starting",
                                                "run",
                                                "run:speed",
                                                "run:confirm-stop",
                                                "run:stopping",
                                                "end:completed",
                                                "end:failed-rows",
                                                "end:stopped",
                                                "failed",
                                                "notice"};
    return pages;
}

void useBulkPreviewServices(SiteServices& services, const std::string& page,
                            const std::shared_ptr<SteppedClock>& clock) {
    using namespace std::chrono_literals;
    FakeBulkService::Configuration configuration;
    configuration.tick = 1s;
    configuration.simulatedSecondsPerTick = 1;
    configuration.latency = 1s;
    configuration.cleanupTime = 3s;
    configuration.buildSeconds = 8;
    configuration.rowBytes = 60'000'000;
    configuration.networkRate = 6'000'000;
    configuration.failureMarker = page == "end:failed-rows" ? "fail" : "no failure in the preview";
    if (page == "failed") configuration.unreadableFolder = "talks";
    services.bulk = std::make_shared<FakeBulkService>(configuration, previewSheet(), clock->sleep());
    std::optional<ActiveBatchRun> other;
    if (page == "mapping:other-computer")
        other = ActiveBatchRun{ActiveBatchRun::Kind::bulkUpload, "Studio Computer", 4};
    services.batchRuns = std::make_shared<FakeBatchRunService>(other);
}

bool driveBulkUpload(SiteWorkspace* site, QWidget* window, const std::string& page, int& step,
                     const std::function<QWidget*()>& openUploadWindow, QWidget** target) {
    using Phase = BulkUploadModel::Phase;
    BulkUploadModel* bulk = site->bulkUpload();
    auto* view = window->findChild<BulkUploadView*>();
    if (!view) return false;
    // A mapping page shows its lower sections a part per turn: it is taken once all are there.
    if (const auto* mapping = qobject_cast<BulkMappingView*>(view->page()); mapping && !mapping->isBuilt())
        return false;
    const Phase& phase = bulk->phase();
    if (page == "empty") return true;
    if (page == "chooser") {
        if (step++ == 0) bulk->chooseSheet();
        return view->chooser() != nullptr;
    }
    if (page == "drop") {
        view->setDropTargeted(true);
        return true;
    }
    if (step == 0) {
        ++step;
        if (page == "unreadable")
            bulk->open("/home/preview/Videos/Spring talks.numbers");
        else if (page == "drop-outline")
            view->drop({QUrl("https://example.com/talks.csv"), QUrl::fromLocalFile(sheetFile.c_str())});
        else
            bulk->open(sheetFile);
        // The reading page shows at once; the simulated read ends with the clock's next step.
        return page == "opening";
    }
    if (page == "unreadable") return phase.get<Phase::Unreadable>() != nullptr;
    const auto* mapping = phase.get<Phase::Mapping>();
    if (step == 1) {
        if (!mapping || mapping->state.plan.isCounting()) return false;
        ++step;
        if (page == "drop-outline") view->setDropTargeted(true);
        if (page == "mapping:no-file") bulk->setColumn(std::nullopt, BulkColumnRole::file);
        if (page == "mapping:publishing") site->flow()->open({"/home/preview/Videos/Harbour Walk.mov"});
        // A run of the whole sheet first, so that the sheet opens as the results of an earlier upload.
        if (page == "mapping:reimport" || has(page, "run") || has(page, "end") || page == "failed" || page == "notice")
            bulk->start();
        // The run page before its first report shows at once, before the clock moves on.
        return page == "run:starting";
    }
    if (page == "mapping:counting") {
        // Held while a column change is counted, as a big sheet shows it for a moment.
        if (!mapping) return false;
        if (!mapping->state.plan.isCounting()) {
            BulkMappingState state = mapping->state;
            state.plan = BulkMappingState::PlanStatus::counting();
            bulk->setPhase(Phase::mapping(std::move(state)));
        }
        return true;
    }
    if (page == "mapping" || page == "drop-outline") return mapping && !mapping->state.plan.isCounting();
    if (page == "mapping:first-rows") {
        // Taken scrolled down to the first rows and the results file.
        auto* view = window->findChild<BulkMappingView*>();
        auto* form = view ? qobject_cast<QScrollArea*>(view->form()) : nullptr;
        if (!form) return false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        form->verticalScrollBar()->setValue(form->verticalScrollBar()->maximum());
        return true;
    }
    if (page == "mapping:no-file") return mapping && !mapping->state.choice.file;
    if (page == "mapping:publishing" || page == "mapping:other-computer") return bulk->startRefusal().has_value();

    const auto* running = phase.get<Phase::Running>();
    const auto* ended = phase.get<Phase::Ended>();
    if (page == "failed") return phase.get<Phase::Failed>() != nullptr;
    if (page == "mapping:reimport") {
        if (step == 2) {
            if (!ended) return false;
            ++step;
            bulk->openAgain();
            return false;
        }
        if (!mapping || mapping->state.plan.isCounting()) return false;
        if (mapping->state.reimport == ReimportMode::skip) {
            BulkMappingState state = mapping->state;
            state.reimport = ReimportMode::videoAndAudio;
            bulk->setPhase(Phase::mapping(std::move(state)));
        }
        return true;
    }
    if (page == "end:completed" || page == "end:failed-rows") return ended != nullptr;
    // The pages in the middle of the run: two rows published, others at work.
    const bool underway = running && running->state.progress && running->state.progress->counts.published >= 2 &&
                          !running->state.progress->activeRows.empty();
    if (page == "end:stopped") {
        if (step == 2) {
            if (!underway) return false;
            ++step;
            bulk->stop();
            return false;
        }
        return ended != nullptr;
    }
    if (!underway) return false;
    auto* runView = window->findChild<BulkRunView*>();
    if (!runView) return false;
    if (page == "run:speed") site->flow()->setUploadLimit(UploadLimit::megabitsPerSecond(50));
    if (page == "run:confirm-stop") {
        runView->confirmStop();
        return runView->isConfirmingStop();
    }
    if (page == "run:stopping") {
        bulk->stop();
        return true;
    }
    if (page == "notice") {
        *target = openUploadWindow();
        return *target != nullptr;
    }
    return true;
}

} // namespace Quarlo
