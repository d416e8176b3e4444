// The library window over the live library service (the CoreLibraryService and CorePipeline
// that the application builds) on moto's S3 server, with 10,000 published videos whose posters
// are in the bucket, every tenth missing: the phases of a pass as the simulated window
// benchmark measures them, and the process's resident memory after the list and after the
// tiles were scrolled end to end ("resident_after_list_mb", "resident_after_tiles_mb", and
// "resident_peak_mb"; the goal is under 300 MB), with the poster reads the service made.
#include "adapters/core_library_service.h"
#include "adapters/core_pipeline.h"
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

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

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
            const Core::VideoMetadata record(
                Core::VideoDetails(std::string("Clip ") + folder, std::nullopt, std::nullopt,
                                   Core::VideoVisibility::public_),
                Core::PosterFile("poster-0a1b2c3d.jpg", {1280, 720}), 60.0, Core::PixelSize{1920, 1080}, now, now,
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

void BM_LiveLibraryWindowScrollsTenThousandVideos(benchmark::State& state) {
    MainThreadDispatcher::instance();
    auto& moto = QuarloTest::MotoServer::shared();
    const std::string& bucketName = filledBucket();
    const BucketAccess access = Testing::liveSiteAccess(bucketName, moto);
    LiveEndpoints endpoints;
    endpoints.storage = Core::StorageEndpoint{moto.scheme(), moto.host(), moto.port(), false};
    auto service = std::make_shared<CountingLibraryService>(std::make_shared<CorePipeline>(endpoints),
                                                            std::make_shared<Core::LibraryCache>(std::nullopt, std::nullopt));
    Testing::WorkspaceFixture workspaces;
    PublishFlow& flow = *workspaces.make().flow();
    BusyLoad busy;
    std::map<std::string, PhaseFigures> worst;
    LibraryWindowFigures figures;
    double afterList = 0;
    double afterTiles = 0;
    for (auto _ : state) {
        LibraryModel library(service, std::make_shared<InMemorySetupTokenStore>(), [access] { return access; }, [] {});
        figures = runLibraryWindow(
            library, flow, [&] { return library.listing() && !library.refreshProgress(); }, 2'000);
        keepWorst(worst, figures.phases);
        afterList = std::max(afterList, figures.residentAfterListMB);
        afterTiles = std::max(afterTiles, figures.residentAfterTilesMB);
    }
    reportPhases(state, worst);
    state.counters["resident_after_list_mb"] = afterList;
    state.counters["resident_after_tiles_mb"] = afterTiles;
    state.counters["resident_peak_mb"] = residentMegabytes("VmHWM:");
    state.counters["videos"] = static_cast<double>(figures.videos);
    state.counters["frames"] = static_cast<double>(figures.frames);
    state.counters["poster_reads"] = static_cast<double>(service->posterReads.load());
}
BENCHMARK(BM_LiveLibraryWindowScrollsTenThousandVideos)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace
