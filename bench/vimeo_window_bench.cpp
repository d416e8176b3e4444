// The Vimeo sync window with an account of 5,000 videos, in three phases measured whole: the
// window's build until its plan shows every row ("show"), the plan scrolled a page per frame
// ("scroll"), and an import of every video reporting its progress into the run table, scrolled
// a page per frame ("run"). Per phase the longest stall of the main thread ("stall_<phase>_ms"),
// the main thread's processor time in it ("work_<phase>_ms") and its longest own work, its gaps
// less their waits for a processor ("own_<phase>_ms"; the goal is at most 16 ms).
// QUARLO_BENCH_BUSY=N keeps N threads busy beside it; with QUARLO_BENCH_TRACE each phase's
// figures are printed as it ends, after its long gaps.
#include "simulation/fake_vimeo_sync_service.h"
#include "stall_meter.h"
#include "start_up.h"
#include "stores/keychain_stores.h"
#include "stores/vimeo_stores.h"
#include "support/app/app_fixtures.h"
#include "vimeo/vimeo_plan_view.h"
#include "vimeo/vimeo_run_view.h"
#include "windows/vimeo_sync_window.h"
#include "workspace/site_workspace.h"

#include <QScrollBar>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

using namespace Quarlo;
using QuarloBench::runUntil;
using QuarloBench::StallMeter;

namespace {

constexpr int videoCount = 5'000;

std::vector<FakeVimeoSyncService::Video> manyVideos() {
    using namespace std::chrono;
    std::vector<FakeVimeoSyncService::Video> videos;
    const auto start = sys_days{January / 1 / 2020};
    for (int i = 0; i < videoCount; ++i) {
        const std::string number = std::to_string(i);
        videos.push_back({"v" + number, "Video " + number, i % 7 == 0 ? "unlisted" : "anybody", std::nullopt, false,
                          VimeoSourceFile::transcode("HD"), FakeVimeoSyncService::FolderFile::missing,
                          VimeoSubtitles::noTracks(), true, start + hours(i), 30.0 + i % 90});
    }
    return videos;
}

// Scrolls a table's rows one page per frame, down to the end and back.
class PagePerFrame {
public:
    explicit PagePerFrame(std::function<QAbstractItemView*()> view) : view_(std::move(view)) {
        frame_.setInterval(16);
        QObject::connect(&frame_, &QTimer::timeout, [this] {
            QAbstractItemView* shown = view_();
            if (!shown) return;
            QScrollBar* bar = shown->verticalScrollBar();
            if (bar->value() >= bar->maximum()) direction_ = -1;
            if (bar->value() <= 0) direction_ = 1;
            bar->setValue(bar->value() + direction_ * std::max(bar->pageStep(), 1));
        });
        frame_.start();
    }

private:
    std::function<QAbstractItemView*()> view_;
    QTimer frame_;
    int direction_ = 1;
};

void BM_VimeoWindowPlansAndImportsFiveThousandVideos(benchmark::State& state) {
    using namespace std::chrono_literals;
    FakeVimeoSyncService::Configuration configuration;
    configuration.step = 2ms; // a report every 2 ms, as fast as a run can go
    configuration.subtitleStep = 1ms;
    configuration.videos = manyVideos();
    QuarloBench::BusyLoad busy;
    const bool trace = std::getenv("QUARLO_BENCH_TRACE") != nullptr;
    std::map<std::string, QuarloBench::PhaseFigures> worst;
    for (auto _ : state) {
        FakeVimeoSyncService::State account;
        for (const auto& video : configuration.videos) account.subtitlesRead.insert(video.id);
        auto service = std::make_shared<FakeVimeoSyncService>(configuration, account);
        auto tokens = std::make_shared<InMemoryVimeoTokenStore>();
        tokens->saveToken("vimeo-token");
        SiteServices services;
        services.vimeo = service;
        services.vimeoTokens = tokens;
        services.vimeoSelections = std::make_shared<InMemoryVimeoSelectionStore>();
        services.credentials = std::make_shared<InMemoryCredentialStore>(QuarloTest::r2Credentials());
        QuarloTest::fillWithSimulation(services);
        SiteWorkspace site(QuarloTest::localSite("00000000-0000-4000-8000-0000000000bb",
                                                 QuarloTest::siteSettings("account", "bucket", "Bench Films")),
                           services, nullptr, SiteWorkspace::Host{.macSettings = [] { return LocalSettings{}; }}, 5ms,
                           60s);
        std::map<std::string, QuarloBench::PhaseFigures> phases;
        StallMeter meter;
        const auto ended = [&](const char* name) {
            meter.finish();
            phases[name] = QuarloBench::figuresOf(meter);
            if (trace)
                std::fprintf(
                    stderr, "%s: longest stall %.1f ms (its processor time %.1f ms), longest own work %.1f ms\n", name,
                    meter.longestMilliseconds(), meter.longestWorkMilliseconds(), meter.longestOwnWorkMilliseconds());
        };

        // The application's start-up before its first window, in the first pass of a process.
        meter.start();
        if (QuarloBench::startUpOnce()) ended("startup");

        // The window opens, reads the account and shows the plan, every row of it.
        meter.start();
        VimeoWindowEnvironment environment;
        auto view = std::make_unique<VimeoSyncView>(&site, environment, [](WindowID) {});
        view->resize(1080, 640);
        view->show();
        const auto plan = [&] { return qobject_cast<VimeoPlanView*>(view->pageView()); };
        runUntil([&] {
            return plan() && plan()->table()->rows()->size() == videoCount && !plan()->table()->isPreparingAhead() &&
                   plan()->updatesEnabled();
        });
        ended("show");

        // The plan scrolled a page per frame for a while.
        meter.start();
        {
            PagePerFrame scrolling([&]() -> QAbstractItemView* { return plan() ? plan()->table() : nullptr; });
            QElapsedTimer shown;
            shown.start();
            runUntil([&] { return shown.elapsed() > 1500; });
        }
        ended("scroll");

        // Every video imported, the run table scrolled a page per frame as the reports come.
        site.vimeoSync()->setChosen(true, site.vimeoSync()->plan()->entries);
        meter.start();
        plan()->importButton()->click();
        const auto run = [&] { return qobject_cast<VimeoRunView*>(view->pageView()); };
        {
            PagePerFrame scrolling([&]() -> QAbstractItemView* { return run() ? run()->table() : nullptr; });
            runUntil([&] {
                const auto* running = site.vimeoSync()->phase().as<VimeoRunState>();
                return running && running->progress && running->progress->counts.published >= 200;
            });
        }
        ended("run");
        QuarloBench::keepWorst(worst, phases);
        site.vimeoSync()->stop();
        runUntil([&] { return !site.vimeoSync()->phase().as<VimeoRunState>(); });
    }
    QuarloBench::reportPhases(state, worst);
    state.counters["videos"] = videoCount;
}
BENCHMARK(BM_VimeoWindowPlansAndImportsFiveThousandVideos)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
