// How long the main thread goes without turning its event loop while the application's models
// and windows work offscreen. A 1 ms timer on the main thread ticks throughout; a gap between two
// ticks, less the time the thread waited for a CPU meanwhile (/proc/thread-self/schedstat), is
// time the thread itself spent on one piece of work. Each benchmark reports its longest such gap
// in milliseconds; the goal is under 16 ms for every one. QUARLO_BENCH_BUSY=N keeps N threads
// busy beside it.
//
// - opening a spreadsheet of 100,000 rows (resumed from its output copy) and changing one column;
// - a publish through the upload window of a clip whose built folder holds 1 GB, whose first
//   upload fails and whose retry publishes, with the longest gap while each page shows;
// - showing each page of the upload window ten times over: for each page the longest gap of its
//   first showing (whatever the process meets for the first time), the longest of the later
//   showings and their median;
// - loading a library of 10,000 videos, the first load and the ones after it.
// With QUARLO_BENCH_TRACE, each gap above 16 ms is printed with the main thread's processor time
// in it, its wait for a processor, and the upload window's page at its end.
#include "adapters/core_bulk_service.h"
#include "adapters/core_pipeline.h"
#include "batch/bulk_sheet_file.h"
#include "big_sheet.h"
#include "bulk/bulk_upload_model.h"
#include "library/library_list_model.h"
#include "library/library_model.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/tasks.h"
#include "publishing/built_folder.h"
#include "simulation/fake_library_service.h"
#include "simulation/fake_publish_service.h"
#include "stall_meter.h"
#include "stores/keychain_stores.h"
#include "support/app/app_fixtures.h"
#include "support/app/event_loop.h"
#include "support/app/scripted_publish_service.h"
#include "support/app/workspace_fixture.h"
#include "windows/upload_window.h"
#include "workspace/site_workspace.h"

#include <QApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

using namespace Quarlo;
using namespace std::chrono_literals;
namespace Core = QuarloCore;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

void application() {
    Core::Log::setSink([](const Core::LogLine&) {});
}

double milliseconds(std::chrono::nanoseconds duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The main thread's own gaps between ticks of a 1 ms timer, each given to `onGap` as well;
// `traced` names what a traced gap ended in.
class GapProbe {
public:
    explicit GapProbe(std::function<void(std::chrono::nanoseconds)> onGap = {},
                      std::function<std::string()> traced = {})
        : onGap_(std::move(onGap)), traced_(std::move(traced)) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        reset();
        timer_.start();
    }
    void reset() {
        last_ = Clock::now();
        lastWait_ = std::chrono::nanoseconds(wait_.nanoseconds());
        lastWork_ = QuarloBench::threadNanoseconds();
        longest_ = {};
    }
    double longestMilliseconds() const { return std::chrono::duration<double, std::milli>(longest_).count(); }

private:
    void tick() {
        const auto now = Clock::now();
        const auto wait = std::chrono::nanoseconds(wait_.nanoseconds());
        const auto gap = std::chrono::duration_cast<std::chrono::nanoseconds>(now - last_) - (wait - lastWait_);
        longest_ = std::max(longest_, gap);
        const std::int64_t work = QuarloBench::threadNanoseconds();
        if (trace_ && gap > 16ms)
            std::fprintf(stderr, "gap: own %.1f ms, processor %.1f ms, run queue %.1f ms, at %s\n", milliseconds(gap),
                         static_cast<double>(work - lastWork_) / 1e6, milliseconds(wait - lastWait_),
                         traced_ ? traced_().c_str() : "");
        last_ = now;
        lastWait_ = wait;
        lastWork_ = work;
        if (onGap_) onGap_(gap);
    }

    QTimer timer_;
    QuarloBench::RunQueueWait wait_;
    Clock::time_point last_;
    std::chrono::nanoseconds lastWait_{};
    std::chrono::nanoseconds longest_{};
    std::int64_t lastWork_ = 0;
    std::function<void(std::chrono::nanoseconds)> onGap_;
    std::function<std::string()> traced_;
    bool trace_ = std::getenv("QUARLO_BENCH_TRACE") != nullptr;
};

// The class of the upload window's page, for a traced gap.
std::string pageName(const UploadView* view) {
    const QWidget* page = view ? view->page() : nullptr;
    return page ? page->metaObject()->className() : "none";
}

template <class F>
void spinUntil(F done, std::chrono::milliseconds limit = 120s) {
    // In an event loop of its own, as the application's: a page or a row that a call of the
    // benchmark replaced is deleted on a later turn, as it is there, and not kept for ever as
    // under processEvents alone.
    QElapsedTimer clock;
    clock.start();
    QuarloBench::runUntil([&] { return done() || clock.elapsed() > limit.count(); });
    if (!done()) throw std::runtime_error("the benchmark's work did not end");
}

// Turns the event loop for `duration`, as spinUntil does.
void spinFor(std::chrono::milliseconds duration) { QuarloBench::runFor(static_cast<int>(duration.count())); }

// --- The spreadsheet ---

BatchHost idleHost() {
    return BatchHost{
        .access =
            [] {
                return BucketAccess{Testing::WorkspaceFixture::site(), Testing::WorkspaceFixture::credentials()};
            },
        .expectedUploadRate = [] { return std::optional<double>(); },
        .uploadTuning = [] { return UploadTuning{}; },
        .isPublishing = [] { return false; },
        .isOtherBatchRunning = [] { return false; },
        .activeRun = [] { return std::optional<ActiveBatchRun>(); },
        .willStart = [] {},
        .didPublish = [] {},
        .didReplace = [](std::vector<std::string>) {},
        .replacementsChanged = [](std::set<std::string>) {},
        .didEnd = [] {},
    };
}

const BulkMappingState* countedMapping(const BulkUploadModel& model) {
    const auto* mapping = model.phase().get<BulkUploadModel::Phase::Mapping>();
    return mapping && mapping->state.plan.countedPlan() ? &mapping->state : nullptr;
}

void BM_BulkSheetOpenAndColumnChange(benchmark::State& state) {
    QuarloBench::BusyLoad busy;
    application();
    const fs::path sheet = QuarloBench::bigSheet();
    auto service = std::make_shared<CoreBulkService>(std::make_shared<CorePipeline>(), nullptr, "Studio");
    double opening = 0, changing = 0;
    for (auto _ : state) {
        BulkUploadModel model(service, idleHost());
        GapProbe probe;
        model.open(sheet);
        spinUntil([&] { return countedMapping(model) != nullptr; });
        spinFor(20ms);
        opening = std::max(opening, probe.longestMilliseconds());

        probe.reset();
        const BulkColumn description = countedMapping(model)->sheet.columns.at(3);
        model.setColumn(description, BulkColumnRole::description);
        spinUntil([&] {
            const auto* counted = countedMapping(model);
            return counted && counted->choice.description == description;
        });
        spinFor(20ms);
        changing = std::max(changing, probe.longestMilliseconds());
    }
    state.counters["open_gap_ms"] = opening;
    state.counters["column_change_gap_ms"] = changing;
}

// --- The upload window ---

constexpr std::uint64_t builtBytes = 1ull << 30;

// 1 GB in 1,024 files of 1 MiB, as a built folder's work directory holds its segments.
std::shared_ptr<Core::BuiltFolder> bigBuiltFolder(const fs::path& root) {
    const Core::WorkDirectory work = Core::WorkDirectory::create("clip", root);
    const fs::path publish = work.url / "publish";
    fs::create_directories(publish / "v_1080");
    const std::string block(1 << 20, '\x5a');
    Core::Built built;
    for (std::uint64_t written = 0, index = 0; written < builtBytes; written += block.size(), ++index) {
        const std::string name = "v_1080/" + std::to_string(index) + ".m4s";
        std::ofstream(publish / name, std::ios::binary).write(block.data(), static_cast<std::streamsize>(block.size()));
        built.media.push_back(name);
    }
    return std::make_shared<Core::BuiltFolder>(std::move(built), publish, builtBytes, work);
}

// The scripted publish service, whose built video is a real folder of 1 GB.
class BigBuildPublishService final : public PublishService {
public:
    BigBuildPublishService(std::shared_ptr<Testing::ScriptedPublishService> script,
                           std::shared_ptr<Core::BuiltFolder> folder)
        : script_(std::move(script)), folder_(std::move(folder)) {}

    // Lets go of the folder: from now on only the window's screens hold it.
    void forgetFolder() { folder_.reset(); }

    Async<VideoInspection> inspect(std::filesystem::path file) override { return script_->inspect(std::move(file)); }
    Async<VideoSubtitle> readSubtitle(std::filesystem::path file) override {
        return script_->readSubtitle(std::move(file));
    }
    Async<ResolvedFolder> resolveFolder(std::string name, BucketAccess access) override {
        return script_->resolveFolder(std::move(name), std::move(access));
    }
    Async<PublishedVideo> publish(PublishRequest request, std::function<void(PublishEvent)> events) override {
        auto video = std::make_shared<BuiltVideo>(std::any(folder_));
        if (request.built) request.built = video;
        co_return co_await script_->publish(std::move(request), [events, video](PublishEvent event) {
            if (std::holds_alternative<PublishEvent::Built>(event.value)) event = PublishEvent::built(video);
            events(std::move(event));
        });
    }
    void setUploadLimit(UploadLimit limit) override { script_->setUploadLimit(limit); }

private:
    std::shared_ptr<Testing::ScriptedPublishService> script_;
    std::shared_ptr<Core::BuiltFolder> folder_;
};

void BM_UploadWindowPublishOf1GBBuild(benchmark::State& state) {
    QuarloBench::BusyLoad busy;
    application();
    Core::WorkDirectoryHandle root(Core::temporaryDirectory(), "quarlo-bench-build-");
    std::map<std::string, double> pages;
    double whole = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Testing::WorkspaceFixture fixture;
        auto script = std::make_shared<Testing::ScriptedPublishService>();
        script->configure([](auto& s) { s.failingUploads = 1; });
        auto folder = bigBuiltFolder(root.path());
        const fs::path work = folder->work.url;
        auto service = std::make_shared<BigBuildPublishService>(script, std::move(folder));
        SiteServices services;
        services.publish = service;
        services.credentials = fixture.credentialStore;
        services.setupToken = fixture.setupTokens;
        QuarloTest::fillWithSimulation(services);
        SiteWorkspace::Host host{.macSettings = [] { return LocalSettings{}; }};
        SiteWorkspace site(fixture.local, services, nullptr, host, 5ms, 50ms);
        auto view = std::make_unique<UploadView>(&site, PageEnvironment{});
        view->resize(560, 680);
        view->show();
        state.ResumeTiming();

        GapProbe probe(
            [&](std::chrono::nanoseconds gap) {
                const QWidget* page = view ? view->page() : nullptr;
                auto& longest = pages[page ? page->metaObject()->className() : "closed"];
                longest = std::max(longest, milliseconds(gap));
            },
            [&] { return pageName(view.get()); });
        site.flow()->open({"/videos/harbour walk.mov"});
        spinUntil([&] {
            const auto* confirm = site.flow()->screen().as<ConfirmState>();
            return confirm && std::holds_alternative<ConfirmState::NameStatus::Resolved>(confirm->nameStatus.value);
        });
        site.flow()->publish();
        spinUntil([&] { return site.flow()->screen().is<Failure>(); });
        service->forgetFolder();
        site.flow()->retryPublishing();
        spinUntil([&] { return site.flow()->screen().is<PublishedState>(); });
        site.flow()->publishAnother();
        spinUntil([&] { return site.flow()->screen().is<Screen::Start>(); });
        view.reset();
        // The built folder goes once nothing shows it; its removal may take a while elsewhere.
        spinUntil([&] { return !fs::exists(work); });
        spinFor(100ms);
        whole = std::max(whole, probe.longestMilliseconds());
    }
    for (const auto& [page, longest] : pages) state.counters[page + "_gap_ms"] = longest;
    state.counters["whole_gap_ms"] = whole;
}

// --- Each page of the upload window ---

constexpr int pageRounds = 10;

// The longest gap of each showing of a page, by the page's class.
class PageGaps {
public:
    explicit PageGaps(const UploadView* view) : view_(view) {}

    void add(std::chrono::nanoseconds gap) {
        const QWidget* page = view_->page();
        auto& gaps = showings_[page ? page->metaObject()->className() : "none"];
        if (page != shown_) {
            shown_ = page;
            gaps.push_back(0);
        }
        gaps.back() = std::max(gaps.back(), milliseconds(gap));
    }

    void report(benchmark::State& state) const {
        for (const auto& [page, gaps] : showings_) {
            state.counters[page + "_first_gap_ms"] = gaps.front();
            if (gaps.size() < 2) continue;
            std::vector<double> later(gaps.begin() + 1, gaps.end());
            std::sort(later.begin(), later.end());
            state.counters[page + "_gap_ms"] = later.back();
            state.counters[page + "_median_gap_ms"] = later[later.size() / 2];
        }
    }

private:
    const UploadView* view_;
    const QWidget* shown_ = nullptr;
    std::map<std::string, std::vector<double>> showings_;
};

void BM_UploadWindowShowsEachPage(benchmark::State& state) {
    QuarloBench::BusyLoad busy;
    application();
    const Testing::PublishedHarbourWalk harbour = Testing::publishedHarbourWalk();
    const LibraryEntry& entry = harbour.entry;
    const FakeLibraryService::State& library = harbour.library;
    for (auto _ : state) {
        state.PauseTiming();
        Testing::WorkspaceFixture fixture;
        SiteServices services;
        services.library = std::make_shared<FakeLibraryService>(FakeLibraryService::Configuration{}, library);
        auto libraryService = std::static_pointer_cast<FakeLibraryService>(services.library);
        services.publish = std::make_shared<FakePublishService>(Testing::quickPublishing(5), libraryService);
        services.credentials = fixture.credentialStore;
        services.setupToken = fixture.setupTokens;
        QuarloTest::fillWithSimulation(services);
        SiteWorkspace::Host host{.macSettings = [] { return LocalSettings{}; }};
        SiteWorkspace site(fixture.local, services, nullptr, host, 5ms, 60s);
        UploadView view(&site, PageEnvironment{});
        view.resize(560, 680);
        view.show();
        spinFor(50ms);
        state.ResumeTiming();

        PageGaps gaps(&view);
        GapProbe probe([&](std::chrono::nanoseconds gap) { gaps.add(gap); }, [&] { return pageName(&view); });
        // Each page stays a while once it is there, so that whatever it builds later is built.
        const auto reach = [&](auto shows) {
            spinUntil(shows);
            spinFor(30ms);
        };
        const auto confirmed = [&] {
            const auto* confirm = site.flow()->screen().as<ConfirmState>();
            return confirm && std::holds_alternative<ConfirmState::NameStatus::Resolved>(confirm->nameStatus.value);
        };
        for (int round = 0; round < pageRounds; ++round) {
            site.flow()->open({"/videos/harbour walk.mov"});
            reach(confirmed);
            site.flow()->publish();
            reach([&] { return site.flow()->screen().is<PosterReviewState>(); });
            site.flow()->confirmPoster();
            reach([&] { return site.flow()->screen().is<PublishedState>(); });
            site.flow()->publishAnother();
            reach([&] { return site.flow()->screen().is<Screen::Start>(); });

            // An upload that fails.
            site.flow()->open({"/videos/fail walk.mov"});
            reach(confirmed);
            site.flow()->publish();
            reach([&] { return site.flow()->screen().is<PosterReviewState>() || site.flow()->screen().is<Failure>(); });
            if (site.flow()->screen().is<PosterReviewState>()) site.flow()->confirmPoster();
            reach([&] { return site.flow()->screen().is<Failure>(); });
            site.flow()->publishAnother();
            reach([&] { return site.flow()->screen().is<Screen::Start>(); });

            // A new file for a video of the library.
            site.flow()->beginReplacement(entry, "/videos/new edit.mov");
            reach([&] { return site.flow()->screen().is<ReplacementConfirmState>(); });
            site.flow()->publishAnother();
            reach([&] { return site.flow()->screen().is<Screen::Start>(); });
        }
        state.PauseTiming();
        gaps.report(state);
        state.ResumeTiming();
    }
}

// --- The library ---

constexpr int libraryVideos = 10'000;

FakeLibraryService::State bigLibrary() {
    FakeLibraryService::State library;
    for (int index = 0; index < libraryVideos; ++index) {
        const std::string name = "video-" + std::to_string(index);
        VideoRecord record{VideoDetails::make("Video " + std::to_string(index), "ref-" + std::to_string(index),
                                              std::nullopt, Visibility::public_)};
        record.duration = 60 + index % 600;
        library.folders[name] = FakeLibraryService::Folder{name, LibraryEntry::MetadataFile::valid(record), true};
    }
    return library;
}

void BM_LibraryLoadOf10000Videos(benchmark::State& state) {
    QuarloBench::BusyLoad busy;
    application();
    static const FakeLibraryService::State library = bigLibrary();
    double first = -1, later = 0;
    for (auto _ : state) {
        Testing::WorkspaceFixture fixture;
        SiteServices services;
        services.library = std::make_shared<FakeLibraryService>(FakeLibraryService::Configuration{}, library);
        services.credentials = fixture.credentialStore;
        services.setupToken = fixture.setupTokens;
        QuarloTest::fillWithSimulation(services);
        SiteWorkspace::Host host{.macSettings = [] { return LocalSettings{}; }};
        SiteWorkspace site(fixture.local, services, nullptr, host, SiteWorkspace::defaultNameCheckDelay, 30s);
        GapProbe probe;
        LibraryModel* model = site.library();
        LibraryListModel rows(model);
        model->refresh();
        spinUntil([&] { return rows.rowCount() == libraryVideos; });
        spinFor(50ms);
        const double gap = probe.longestMilliseconds();
        if (first < 0)
            first = gap;
        else
            later = std::max(later, gap);
    }
    state.counters["first_load_gap_ms"] = first;
    state.counters["later_load_gap_ms"] = later;
}

} // namespace

BENCHMARK(BM_BulkSheetOpenAndColumnChange)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_UploadWindowPublishOf1GBBuild)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_UploadWindowShowsEachPage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_LibraryLoadOf10000Videos)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();
