// The bulk upload window opening a real sheet of 100,000 rows through the application's bulk
// service, from the open until the counted mapping page shows ("open"). And the bulk upload
// window with a sheet of 10,000 rows during a simulated run, in two phases
// measured whole: the run, while it reports its progress into the rows table and the user
// scrolls through it ("run"), and the stop of the run until the window shows it stopped
// ("stop"). Per phase the longest stall of the main thread ("stall_<phase>_ms"), the main
// thread's processor time in it ("work_<phase>_ms") and its longest own work, its gaps less
// their waits for a processor ("own_<phase>_ms"; the goal is at most 16 ms).
#include "adapters/core_bulk_service.h"
#include "adapters/core_pipeline.h"
#include "big_sheet.h"
#include "bulk/bulk_mapping_view.h"
#include "bulk/bulk_run_view.h"
#include "bulk/bulk_upload_model.h"
#include "simulation/fake_bulk_service.h"
#include "stall_meter.h"
#include "support/app/app_fixtures.h"
#include "support/app/workspace_fixture.h"
#include "windows/bulk_upload_window.h"

#include <QApplication>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

using namespace Quarlo;
using namespace QuarloBench;

namespace {

constexpr int rowCount = 10'000;

FakeBulkService::Sheet bigSheet() {
    FakeBulkService::Sheet sheet;
    sheet.header = {"File", "Title", "Reference"};
    for (int row = 0; row < rowCount; ++row) {
        const std::string number = std::to_string(row);
        sheet.rows.push_back({"clips/video-" + number + ".mov", "Video " + number, "R-" + number});
    }
    return sheet;
}

// A bulk upload window shown on a site whose bulk service is `bulk` and whose other services
// are simulated.
struct BulkWindow {
    static SiteServices servicesWith(std::shared_ptr<BulkService> bulk, const Testing::WorkspaceFixture& fixture) {
        SiteServices services;
        services.bulk = std::move(bulk);
        services.credentials = fixture.credentialStore;
        services.setupToken = fixture.setupTokens;
        QuarloTest::fillWithSimulation(services);
        return services;
    }
    explicit BulkWindow(std::shared_ptr<BulkService> bulk)
        : site(fixture.local, servicesWith(std::move(bulk), fixture), nullptr,
               SiteWorkspace::Host{.macSettings = [] { return LocalSettings{}; }}, std::chrono::milliseconds(5),
               std::chrono::seconds(60)),
          view(&site, PageEnvironment{site.flow(), [](WindowID) {}, [](const QUrl&) {}}) {
        view.resize(920, 640);
        view.show();
    }
    Testing::WorkspaceFixture fixture;
    SiteWorkspace site;
    BulkUploadView view;
};

void BM_BulkWindowRunsTenThousandRows(benchmark::State& state) {
    using namespace std::chrono_literals;
    FakeBulkService::Configuration configuration;
    configuration.tick = 2ms; // a progress report every 2 ms, as fast as a run can go
    configuration.latency = 1ms;
    configuration.cleanupTime = 1ms;
    configuration.buildSeconds = 3;
    configuration.rowBytes = 3'000'000;
    configuration.networkRate = 1'000'000;
    configuration.failureMarker = "no failure here";
    BusyLoad busy;
    std::map<std::string, PhaseFigures> worst;
    std::int64_t reports = 0;
    for (auto _ : state) {
        BulkWindow window(std::make_shared<FakeBulkService>(configuration, bigSheet()));
        BulkUploadView& view = window.view;
        BulkUploadModel* model = window.site.bulkUpload();
        model->open("/home/bench/Videos/big.csv");
        runUntil([&] {
            const auto* mapping = model->phase().get<BulkUploadModel::Phase::Mapping>();
            return mapping && !mapping->state.plan.isCounting();
        });

        StallMeter meter;
        meter.start();
        std::int64_t seen = 0;
        QObject::connect(model, &BulkUploadModel::phaseChanged, &view, [&] { ++seen; });
        model->start();
        // The run goes on while the table is scrolled a screen at a time, one step per frame,
        // from the top to the end and back.
        QTimer frame;
        frame.setInterval(16);
        int direction = 1;
        QObject::connect(&frame, &QTimer::timeout, [&] {
            auto* run = qobject_cast<BulkRunView*>(view.page());
            if (!run || run->showsReading()) return;
            QScrollBar* bar = run->table()->verticalScrollBar();
            if (bar->value() >= bar->maximum()) direction = -1;
            if (bar->value() <= 0) direction = 1;
            bar->setValue(bar->value() + direction * std::max(bar->pageStep(), 1) * 4);
        });
        frame.start();
        runUntil([&] {
            const auto* running = model->phase().get<BulkUploadModel::Phase::Running>();
            return running && running->state.progress && running->state.progress->counts.published >= 40;
        });
        frame.stop();
        meter.finish();
        std::map<std::string, PhaseFigures> phases;
        phases["run"] = figuresOf(meter);
        reports += seen;
        meter.start();
        model->stop();
        runUntil([&] { return !model->phase().isRunning(); });
        meter.finish();
        phases["stop"] = figuresOf(meter);
        keepWorst(worst, phases);
        state.counters["rows"] = static_cast<double>(rowCount);
    }
    reportPhases(state, worst);
    state.counters["phase_updates"] = static_cast<double>(reports);
}
BENCHMARK(BM_BulkWindowRunsTenThousandRows)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_BulkWindowOpensHundredThousandRows(benchmark::State& state) {
    using namespace std::chrono_literals;
    BusyLoad busy;
    const auto sheet = QuarloBench::bigSheet();
    std::map<std::string, PhaseFigures> worst;
    for (auto _ : state) {
        BulkWindow window(std::make_shared<CoreBulkService>(std::make_shared<CorePipeline>(), nullptr, "Studio"));
        BulkUploadView& view = window.view;
        runFor(50);
        BulkUploadModel* model = window.site.bulkUpload();
        StallMeter meter;
        meter.start();
        model->open(sheet);
        // Until the counted mapping page shows, and what it started meanwhile.
        runUntil([&] {
            const auto* mapping = model->phase().get<BulkUploadModel::Phase::Mapping>();
            return mapping && mapping->state.plan.countedPlan() && qobject_cast<BulkMappingView*>(view.page());
        });
        runFor(100);
        meter.finish();
        keepWorst(worst, {{"open", figuresOf(meter)}});
    }
    reportPhases(state, worst);
    state.counters["rows"] = static_cast<double>(bigSheetRows);
}
BENCHMARK(BM_BulkWindowOpensHundredThousandRows)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
