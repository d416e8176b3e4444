// One pass of the library window over a library model, shared by the window benchmarks on the
// simulated and on the live library service: the window built and shown, the listing loaded,
// the list scrolled from top to bottom a page at a time at the pass's pace, the same as tiles,
// the window closed, and another window opened over the listing the model holds. Each phase is measured whole by a
// stall meter started before it; the process's resident memory is read at the end of each phase and every few pages of
// a scroll. The first pass of a process begins with the application's start-up work before its first window, measured
// as a phase of its own.
#pragma once

#include "library/library_list_model.h"
#include "library/library_model.h"
#include "library/library_view.h"
#include "stall_meter.h"
#include "start_up.h"

#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace QuarloBench {

// The phases of a pass in order, and the memory after each scroll.
struct LibraryWindowFigures {
    // startup (the first pass of a process only), build, load, list, tiles, close, reopen
    std::map<std::string, PhaseFigures> phases;
    // The resident memory at the end of each phase, and the highest read during the pass.
    std::map<std::string, double> residentMB;
    double residentHighestMB = 0;
    double residentAfterListMB = 0;
    double residentAfterTilesMB = 0;
    int frames = 0;
    std::size_t videos = 0;
};

// Scrolls the list from top to bottom a page every `pace` ms (at 16 ms, one per frame: every
// screen is painted, and most posters leave before they arrive; at 60 ms, as a reader skims,
// the posters of each screen arrive), until the last video is on screen, then waits `settle` ms
// for what the last screens started. The resident memory is read every eighth page into
// `highest`, when given.
inline int scrollThrough(QAbstractItemView* list, int settle, int pace = 16, double* highest = nullptr) {
    QScrollBar* bar = list->verticalScrollBar();
    bar->setValue(0);
    QTimer frame;
    frame.setInterval(pace);
    bool done = false;
    int frames = 0;
    QObject::connect(&frame, &QTimer::timeout, [&] {
        // Done once the last video is on screen (a long list is laid out a part at a time).
        const QModelIndex last = list->model()->index(list->model()->rowCount() - 1, 0);
        if (bar->value() >= bar->maximum() && list->viewport()->rect().intersects(list->visualRect(last))) {
            done = true;
            return;
        }
        bar->setValue(bar->value() + std::max(bar->pageStep(), 1));
        if (++frames % 8 == 0 && highest) *highest = std::max(*highest, residentMegabytes());
    });
    frame.start();
    runUntil([&] { return done; });
    frame.stop();
    runFor(settle);
    return frames;
}

// A pass of the library window over `library` (which reads its listing when the window shows
// it). `loaded` tells when the load phase has ended; `settle` is how long each scroll waits
// at its end, `pace` the time between its pages.
template <class Loaded>
LibraryWindowFigures runLibraryWindow(Quarlo::LibraryModel& library, Quarlo::PublishFlow& flow, Loaded loaded,
                                      int settle, int pace = 16) {
    using namespace Quarlo;
    const bool trace = std::getenv("QUARLO_BENCH_TRACE") != nullptr;
    LibraryWindowFigures figures;
    QTemporaryDir home;
    LibraryViewEnvironment environment;
    environment.library = &library;
    environment.flow = &flow;
    environment.defaults = std::make_shared<UserDefaults>(std::filesystem::path(home.path().toStdString()) / "d.ini");
    environment.credentialsMissing = [] { return false; };
    StallMeter meter;
    const auto phase = [&](const char* name) {
        meter.finish();
        figures.phases[name] = figuresOf(meter);
        figures.residentMB[name] = residentMegabytes();
        figures.residentHighestMB = std::max(figures.residentHighestMB, figures.residentMB[name]);
        if (trace)
            std::fprintf(stderr, "%s: longest stall %.1f ms (its processor time %.1f ms), longest own work %.1f ms\n",
                         name, meter.longestMilliseconds(), meter.longestWorkMilliseconds(),
                         meter.longestOwnWorkMilliseconds());
        meter.start();
    };

    // The application's start-up before its first window: fonts, pictures and formats loaded
    // once per process (the first pass of a process only).
    meter.start();
    if (startUpOnce()) phase("startup");

    // Built, shown and laid out, with its first paint.
    meter.start();
    auto view = std::make_unique<LibraryView>(environment);
    view->resize(1000, 720);
    view->show();
    runFor(50);
    phase("build");

    runUntil(loaded);
    runFor(300); // the posters of the first screen arrive
    phase("load");

    figures.frames += scrollThrough(view->list(), settle, pace, &figures.residentHighestMB);
    phase("list");
    figures.residentAfterListMB = residentMegabytes();

    view->setLayout(LibraryView::Layout::tiles);
    figures.frames += scrollThrough(view->list(), settle, pace, &figures.residentHighestMB);
    phase("tiles");
    figures.residentAfterTilesMB = residentMegabytes();
    figures.videos = static_cast<std::size_t>(view->listModel()->size());

    view->close();
    view.reset();
    runFor(50);
    phase("close");

    // Another window over the listing the model now holds, as every window of a site after its
    // first opens: built, shown and laid out, with its first paint. What the closed window left
    // is freed first.
    runFor(500);
    meter.start();
    auto reopened = std::make_unique<LibraryView>(environment);
    reopened->resize(1000, 720);
    reopened->show();
    runFor(50);
    phase("reopen");
    meter.finish();
    reopened->close();
    reopened.reset();
    runFor(50);
    return figures;
}

} // namespace QuarloBench
