#include "media/packager.h"
#include "publishing/publisher.h"

namespace QuarloCore {

Async<PackagedFiles> Publisher::package(std::vector<EncodedRung> rungs, std::vector<EncodedAudio> audio,
                                        std::filesystem::path packageDirectory,
                                        std::filesystem::path publishDirectory) const {
    std::vector<PackagedStream> streams = co_await Packager::run(std::move(rungs), std::move(audio), settings_.tools,
                                                                 Packager::segmentSeconds, packageDirectory);
    co_return co_await chunkAndRewrite(std::move(streams), std::move(packageDirectory), std::move(publishDirectory));
}

Async<PackagedFiles> Publisher::chunkAndRewrite(std::vector<PackagedStream> streams,
                                                std::filesystem::path packageDirectory,
                                                std::filesystem::path publishDirectory) const {
    co_return co_await QuarloCore::chunkAndRewrite(std::move(streams), std::move(packageDirectory),
                                                   std::move(publishDirectory), settings_.maxChunkBytes);
}

} // namespace QuarloCore
