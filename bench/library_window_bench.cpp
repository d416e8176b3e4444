// The library window with 10,000 videos: the longest stall of the main thread while the list
// loads into the window and the user scrolls through it as rows and as tiles, and the time the
// window takes to be built and shown ("first_view_build_ms" for the first in the process,
// "view_build_ms" for the next). A timer on the main thread ticks every millisecond; the
// longest gap between two ticks is the longest time the window could not answer (counter
// "longest_stall_ms"; the goal is at most 16 ms), and the main thread's processor time in that
// longest gap tells the work that held it from the waits of a busy machine
// ("longest_main_thread_work_ms").
#include "library/library_list_model.h"
#include "library/library_model.h"
#include "library/library_view.h"
#include "simulation/sample_library.h"
#include "stores/keychain_stores.h"
#include "common/qt_executor.h"
#include "support/app/workspace_fixture.h"
#include "stall_meter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

using namespace Quarlo;
using QuarloBench::runUntil;
using QuarloBench::StallMeter;

namespace {

constexpr int videoCount = 10'000;

// The application that bench/main.cpp runs the benchmarks in, on the offscreen platform.
QApplication& application() {
    MainThreadDispatcher::instance();
    return *qobject_cast<QApplication*>(QCoreApplication::instance());
}

// Scrolls the list from top to bottom a screen at a time, one step per frame.
int frames = 0;

void scrollThrough(QAbstractItemView* list) {
    QScrollBar* bar = list->verticalScrollBar();
    bar->setValue(0);
    QTimer frame;
    frame.setInterval(16);
    bool done = false;
    QObject::connect(&frame, &QTimer::timeout, [&] {
        // Done once the last video is on screen (a long list is laid out a batch at a time).
        const QModelIndex last = list->model()->index(list->model()->rowCount() - 1, 0);
        if (std::getenv("QUARLO_BENCH_TRACE"))
            std::fprintf(stderr, "%lld value %d of %d, last at %d,%d %dx%d\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch() % 100000), bar->value(), bar->maximum(),
                         list->visualRect(last).x(), list->visualRect(last).y(), list->visualRect(last).width(),
                         list->visualRect(last).height());
        if (bar->value() >= bar->maximum() && list->viewport()->rect().intersects(list->visualRect(last))) {
            done = true;
            return;
        }
        bar->setValue(bar->value() + std::max(bar->pageStep(), 1) * 3);
        ++frames;
    });
    frame.start();
    runUntil([&] { return done; });
}

void BM_LibraryWindowLoadsAndScrolls(benchmark::State& state) {
    application();
    QTemporaryDir home;
    auto service = std::make_shared<FakeLibraryService>(FakeLibraryService::Configuration{},
                                                        FakeLibraryService::State{sampleLibraryFolders(videoCount)});
    Testing::WorkspaceFixture workspaces;
    SiteWorkspace& flow = workspaces.make();
    const BucketAccess access{Testing::WorkspaceFixture::site(), Testing::WorkspaceFixture::credentials()};
    double longestLoad = 0;
    double longestList = 0;
    double longestTiles = 0;
    double longestWork = 0;
    bool firstBuild = true;
    for (auto _ : state) {
        LibraryModel library(service, std::make_shared<InMemorySetupTokenStore>(), [access] { return access; }, [] {});
        LibraryViewEnvironment environment;
        environment.library = &library;
        environment.flow = &flow;
        environment.defaults = std::make_shared<UserDefaults>(std::filesystem::path(home.path().toStdString()) / "d.ini");
        environment.credentialsMissing = [] { return false; };
        StallMeter meter;
        const bool trace = std::getenv("QUARLO_BENCH_TRACE") != nullptr;
        // The window is built and shown before the meter starts, and the time it takes is
        // reported on its own: the first build in a process also loads the fonts and the style.
        QElapsedTimer building;
        building.start();
        LibraryView view(environment);
        const qint64 built = building.nsecsElapsed();
        view.resize(1000, 720);
        view.show();
        const qint64 shown = building.nsecsElapsed();
        state.counters[firstBuild ? "first_view_build_ms" : "view_build_ms"] = static_cast<double>(shown) / 1e6;
        firstBuild = false;
        meter.start();
        if (trace) {
            // The first turn lays out and paints the new window.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const qint64 laidOut = building.nsecsElapsed();
            view.repaint();
            std::fprintf(stderr, "view built %.1f ms, shown %.1f ms, laid out %.1f ms, painted %.1f ms\n",
                         built / 1e6, (shown - built) / 1e6, (laidOut - shown) / 1e6,
                         (building.nsecsElapsed() - laidOut) / 1e6);
        }
        if (std::getenv("QUARLO_BENCH_TRACE")) {
            auto* rows = view.listModel();
            QObject::connect(rows, &QAbstractItemModel::rowsInserted, [] { std::fprintf(stderr, "rowsInserted\n"); });
            QObject::connect(rows, &QAbstractItemModel::rowsRemoved, [] { std::fprintf(stderr, "rowsRemoved\n"); });
            QObject::connect(rows, &QAbstractItemModel::layoutChanged, [] { std::fprintf(stderr, "layoutChanged\n"); });
            QObject::connect(rows, &QAbstractItemModel::modelReset, [] { std::fprintf(stderr, "modelReset\n"); });
            QObject::connect(rows, &QAbstractItemModel::dataChanged,
                             [](const QModelIndex& a, const QModelIndex& b, const QList<int>& roles) {
                                 std::fprintf(stderr, "dataChanged %d-%d roles %lld\n", a.row(), b.row(),
                                              static_cast<long long>(roles.size()));
                             });
        }
        runUntil([&] { return library.listing() && !library.refreshProgress(); });
        // The posters of the first screen arrive.
        QElapsedTimer settle;
        settle.start();
        runUntil([&] { return settle.elapsed() > 300; });
        longestLoad = std::max(longestLoad, meter.longestMilliseconds());
        longestWork = std::max(longestWork, meter.longestWorkMilliseconds());
        state.counters["work_load_ms"] = meter.longestWorkMilliseconds();
        if (trace)
            std::fprintf(stderr, "%s: longest stall %.1f ms, longest work %.1f ms\n", "load", meter.longestMilliseconds(),
                         meter.longestWorkMilliseconds());
        meter.start();
        scrollThrough(view.list());
        longestList = std::max(longestList, meter.longestMilliseconds());
        longestWork = std::max(longestWork, meter.longestWorkMilliseconds());
        state.counters["work_list_ms"] = meter.longestWorkMilliseconds();
        if (trace)
            std::fprintf(stderr, "%s: longest stall %.1f ms, longest work %.1f ms\n", "list", meter.longestMilliseconds(),
                         meter.longestWorkMilliseconds());
        meter.start();
        view.setLayout(LibraryView::Layout::tiles);
        scrollThrough(view.list());
        longestTiles = std::max(longestTiles, meter.longestMilliseconds());
        longestWork = std::max(longestWork, meter.longestWorkMilliseconds());
        state.counters["work_tiles_ms"] = meter.longestWorkMilliseconds();
        if (trace)
            std::fprintf(stderr, "%s: longest stall %.1f ms, longest work %.1f ms\n", "tiles", meter.longestMilliseconds(),
                         meter.longestWorkMilliseconds());
        state.counters["videos"] = static_cast<double>(view.listModel()->size());
    }
    state.counters["longest_stall_load_ms"] = longestLoad;
    state.counters["longest_stall_list_scroll_ms"] = longestList;
    state.counters["longest_stall_tile_scroll_ms"] = longestTiles;
    state.counters["longest_stall_ms"] = std::max({longestLoad, longestList, longestTiles});
    state.counters["longest_main_thread_work_ms"] = longestWork;
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_LibraryWindowLoadsAndScrolls)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
