// The library window over the live library service on moto's S3 server, built as the
// application builds it (the CoreLibraryService and CorePipeline with the list and thumbnail
// cache on disk), with 10,000 published videos whose posters are in the bucket, every tenth
// missing. One library model lives through a session of several windows, as the site's
// workspace keeps it: each window is opened, its list and then its tiles scrolled end to end at
// the window's pace (a page per 16 ms frame, or a page every 60 ms, so that the posters
// arrive), and closed. Measured: the phases of each window as the simulated window benchmark
// measures them, and the process's resident memory at the end of each phase of each window
// ("resident_<window>_<phase>_mb"), before the first ("resident_start_mb"), a few seconds after
// the last closed ("resident_end_mb") and the highest read at any point of the session, also
// every few pages of a scroll ("resident_highest_mb"); with the growth over the session's own
// start ("growth_highest_mb", "growth_end_mb"), which holds when other benchmarks ran before in
// the same process, and the bytes the allocator has handed out at the end (with glibc's, leaving
// out the large blocks it maps one by one; "malloc_in_use_end_mb"). The goal is under
// 300 MB resident at any point, measured in a process of its own
// (--benchmark_filter=LiveLibraryWindow). With the poster reads the service made.
#include "adapters/core_library_service.h"
#include "adapters/core_pipeline.h"
#include "common/process_allocator.h"
#include "common/qt_executor.h"
#include "foundation/bucket.h"
#include "library/destination.h"
#include "library/library_cache.h"
#include "library/video_metadata.h"
#include "library_window_run.h"
#include "platform/task_group.h"
#include "stores/keychain_stores.h"
#include "support/app/live_site.h"
#include "support/app/workspace_fixture.h"
#include "support/moto_server.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

using namespace Quarlo;
using namespace QuarloBench;
namespace Core = QuarloCore;

namespace {

constexpr std::size_t videoCount = 10'000;
constexpr std::size_t missingPosterEvery = 10;

// A 1280 × 720 poster, as published posters are.
Core::Bytes posterJPEG() {
    QImage image(1280, 720, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1280, 720);
    gradient.setColorAt(0, QColor(30, 60, 120));
    gradient.setColorAt(1, QColor(200, 140, 60));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return Core::Bytes(bytes.begin(), bytes.end());
}

// The bucket of the site, filled once per run of the program: each folder holds its
// video.json naming its poster, its master playlist and (but every tenth) the poster.
const std::string& filledBucket() {
    static const std::string name = [] {
        auto& moto = QuarloTest::MotoServer::shared();
        std::string bucketName = moto.newBucket();
        auto bucket = Testing::motoBucket(moto, bucketName);
        const Core::Destination filled(bucket, "videos");
        const auto now = Core::VideoMetadata::timestampNow();
        const Core::Bytes poster = posterJPEG();
        Core::runBlocking(Core::runBounded(32, videoCount, [&](std::size_t i) -> Core::Async<void> {
            char folder[32];
            std::snprintf(folder, sizeof folder, "clip-%05zu", i);
            const Core::VideoMetadata record(Core::VideoDetails(std::string("Clip ") + folder, std::nullopt,
                                                                std::nullopt, Core::VideoVisibility::public_),
                                             Core::PosterFile("poster-0a1b2c3d.jpg", {1280, 720}), 60.0,
                                             Core::PixelSize{1920, 1080}, now, now,
                                             Core::VideoAudio::track(Core::AudioLoudness::web));
            const std::string prefix = filled.folderPrefix(folder);
            co_await bucket->putObject(prefix + "video.json", Core::RequestBody(record.jsonData()),
                                       Core::ObjectHeaders::noCacheJSON());
            co_await bucket->putObject(prefix + "master.m3u8", Core::RequestBody::fromText("#EXTM3U\n"),
                                       Core::ObjectHeaders::forMediaFile("master.m3u8"));
            if (i % missingPosterEvery != 0)
                co_await bucket->putObject(prefix + "poster-0a1b2c3d.jpg", Core::RequestBody(poster),
                                           Core::ObjectHeaders::forMediaFile("poster-0a1b2c3d.jpg"));
        }));
        return bucketName;
    }();
    return name;
}

// The bytes that the allocator has handed out and not had back (with glibc's, not the large
// blocks it maps one by one), in megabytes.
double mallocInUseMegabytes() { return static_cast<double>(allocatedBytes().value_or(0)) / (1024.0 * 1024.0); }

// The live service, counting its poster reads.
class CountingLibraryService final : public CoreLibraryService {
public:
    using CoreLibraryService::CoreLibraryService;
    Async<std::optional<Bytes>> posterThumbnail(LibraryEntry entry, std::int64_t size, BucketAccess access) override {
        ++posterReads;
        return CoreLibraryService::posterThumbnail(std::move(entry), size, std::move(access));
    }
    std::atomic<std::int64_t> posterReads{0};
};

// The windows of a session, each with the pace of its scrolls in ms a page.
constexpr int windowPaces[] = {60, 16, 60, 16};

void BM_LiveLibraryWindowSession(benchmark::State& state) {
    MainThreadDispatcher::instance();
    auto& moto = QuarloTest::MotoServer::shared();
    const std::string& bucketName = filledBucket();
    const BucketAccess access = Testing::liveSiteAccess(bucketName, moto);
    LiveEndpoints endpoints;
    endpoints.storage = Core::StorageEndpoint{moto.scheme(), moto.host(), moto.port(), false};
    // The site's cache folder, as the application's live services make it.
    QTemporaryDir caches;
    const std::filesystem::path cacheFolder = caches.path().toStdString();
    auto service = std::make_shared<CountingLibraryService>(
        std::make_shared<CorePipeline>(endpoints),
        std::make_shared<Core::LibraryCache>(cacheFolder / Core::LibraryCache::listFileName,
                                             cacheFolder / Core::LibraryCache::thumbnailFolderName));
    Testing::WorkspaceFixture workspaces;
    PublishFlow& flow = *workspaces.make().flow();
    BusyLoad busy;
    std::map<std::string, PhaseFigures> worst;
    LibraryWindowFigures figures;
    for (auto _ : state) {
        const double start = residentMegabytes();
        double highest = start;
        state.counters["resident_start_mb"] = start;
        LibraryModel library(
            service, std::make_shared<InMemorySetupTokenStore>(), [access] { return access; }, [] {});
        int window = 0;
        for (const int pace : windowPaces) {
            ++window;
            figures = runLibraryWindow(
                library, flow, [&] { return library.listing() && !library.refreshProgress(); }, 2'000, pace);
            keepWorst(worst, figures.phases);
            highest = std::max(highest, figures.residentHighestMB);
            for (const auto& [phase, resident] : figures.residentMB)
                state.counters["resident_" + std::to_string(window) + "_" + phase + "_mb"] = resident;
        }
        // What the last window left is released over the next turns.
        runFor(5'000);
        const double end = residentMegabytes();
        highest = std::max(highest, end);
        state.counters["resident_end_mb"] = end;
        state.counters["resident_highest_mb"] = highest;
        state.counters["growth_end_mb"] = end - start;
        state.counters["growth_highest_mb"] = highest - start;
        state.counters["malloc_in_use_end_mb"] = mallocInUseMegabytes();
    }
    reportPhases(state, worst);
    state.counters["videos"] = static_cast<double>(figures.videos);
    state.counters["poster_reads"] = static_cast<double>(service->posterReads.load());
}
BENCHMARK(BM_LiveLibraryWindowSession)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace
