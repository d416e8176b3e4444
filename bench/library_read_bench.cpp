// Reads a library of 10,000 video folders from moto's S3 server: cold (no cache: one listing
// range and every video.json fetched) and from the cache (the listing split in 8 ranges and no
// record fetched).
#include "foundation/bucket.h"
#include "library/library.h"
#include "platform/files.h"
#include "platform/task_group.h"
#include "support/moto_server.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace QuarloCore;
using QuarloTest::MotoServer;

namespace {

constexpr std::size_t folderCount = 10'000;

// The bucket, filled once per run of the program: each folder holds its video.json and its
// master playlist.
const Destination& filledDestination() {
    static const Destination destination = [] {
        auto& moto = MotoServer::shared();
        auto bucket = std::make_shared<Bucket>(
            BucketLocation{"account", moto.newBucket()}, S3Credentials{moto.accessKeyID(), moto.secretAccessKey()}, 32,
            UrlSessionOptions{}, StorageEndpoint{moto.scheme(), moto.host(), moto.port(), false});
        Destination filled(bucket, "videos");
        const auto now = VideoMetadata::timestampNow();
        runBlocking(runBounded(32, folderCount, [&](std::size_t i) -> Async<void> {
            char name[32];
            std::snprintf(name, sizeof name, "clip-%05zu", i);
            const VideoMetadata record(
                VideoDetails(std::string("Clip ") + name, std::nullopt, std::nullopt, VideoVisibility::public_),
                PosterFile("poster-0a1b2c3d.jpg", {1920, 1080}), 60.0, PixelSize{1920, 1080}, now, now,
                VideoAudio::track(AudioLoudness::web));
            const std::string prefix = filled.folderPrefix(name);
            co_await bucket->putObject(prefix + "video.json", RequestBody(record.jsonData()),
                                       ObjectHeaders::noCacheJSON());
            co_await bucket->putObject(prefix + "master.m3u8", RequestBody::fromText("#EXTM3U\n"),
                                       ObjectHeaders::forMediaFile("master.m3u8"));
        }));
        return filled;
    }();
    return destination;
}

std::size_t readAll(const Library& library) {
    const auto videos = runBlocking([&]() -> Async<std::vector<LibraryVideo>> {
        co_return co_await library.read([](const LibraryReadProgress&) {});
    });
    return videos.size();
}

} // namespace

static void BM_ReadLibraryCold(benchmark::State& state) {
    const Library library(filledDestination(), UploadOptions{}, nullptr);
    std::size_t folders = 0;
    for (auto _ : state) folders = readAll(library);
    state.counters["folders"] = static_cast<double>(folders);
}
BENCHMARK(BM_ReadLibraryCold)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

static void BM_ReadLibraryFromCache(benchmark::State& state) {
    const WorkDirectoryHandle directory(temporaryDirectory(), "quarlo-bench-library-");
    auto cache = std::make_shared<LibraryCache>(directory.path() / LibraryCache::listFileName,
                                                directory.path() / LibraryCache::thumbnailFolderName);
    const Library library(filledDestination(), UploadOptions{}, cache);
    readAll(library); // fills the cache
    std::size_t folders = 0;
    for (auto _ : state) folders = readAll(library);
    state.counters["folders"] = static_cast<double>(folders);
}
BENCHMARK(BM_ReadLibraryFromCache)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
