// The library window with 10,000 simulated videos: each phase of a pass (the window built and
// shown, the listing loaded, the list scrolled one page per frame, the tiles likewise, the
// window closed, another window opened over the loaded listing: "reopen") measured whole by a 1 ms timer on the main
// thread, whose longest gap is the longest time the window could not answer. Per phase: "stall_<phase>_ms", the
// processor time of the main thread in that gap ("work_<phase>_ms") and the longest own work of the main thread, its
// gaps less their waits for a processor ("own_<phase>_ms"; the goal is at most 16 ms). The first pass of a process
// begins with the application's start-up work before its first window ("startup": fonts, pictures and formats loaded
// once), and its build is reported apart ("own_first_build_ms").
#include "common/qt_executor.h"
#include "library_window_run.h"
#include "simulation/fake_library_service.h"
#include "simulation/sample_library.h"
#include "stores/keychain_stores.h"
#include "support/app/workspace_fixture.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Quarlo;
using namespace QuarloBench;

namespace {

constexpr int videoCount = 10'000;

void BM_LibraryWindowLoadsAndScrolls(benchmark::State& state) {
    MainThreadDispatcher::instance();
    BusyLoad busy;
    auto service = std::make_shared<FakeLibraryService>(FakeLibraryService::Configuration{},
                                                        FakeLibraryService::State{sampleLibraryFolders(videoCount)});
    Testing::WorkspaceFixture workspaces;
    PublishFlow& flow = *workspaces.make().flow();
    const BucketAccess access{Testing::WorkspaceFixture::site(), Testing::WorkspaceFixture::credentials()};
    std::map<std::string, PhaseFigures> worst;
    LibraryWindowFigures figures;
    bool first = true;
    for (auto _ : state) {
        LibraryModel library(
            service, std::make_shared<InMemorySetupTokenStore>(), [access] { return access; }, [] {});
        figures = runLibraryWindow(
            library, flow, [&] { return library.listing() && !library.refreshProgress(); }, 100);
        if (first) state.counters["own_first_build_ms"] = figures.phases["build"].own;
        keepWorst(worst, figures.phases);
        first = false;
    }
    reportPhases(state, worst);
    state.counters["videos"] = static_cast<double>(figures.videos);
    state.counters["frames"] = static_cast<double>(figures.frames);
}
BENCHMARK(BM_LibraryWindowLoadsAndScrolls)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
