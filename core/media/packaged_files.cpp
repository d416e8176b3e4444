#include "media/packaged_files.h"

#include "media/dash_rewriter.h"
#include "media/hls_rewriter.h"
#include "platform/files.h"

namespace QuarloCore {

Async<PackagedFiles> chunkAndRewrite(std::vector<PackagedStream> streams, std::filesystem::path packageDirectory,
                                     std::filesystem::path publishDirectory, std::uint64_t maxChunkBytes) {
    co_await checkCancellation();
    PackagedFiles files;
    std::vector<StreamLayout> layouts;
    for (const auto& stream : streams) {
        StreamLayout layout = co_await Chunker::chunk(stream, packageDirectory, publishDirectory, maxChunkBytes);
        for (auto& file : layout.files()) files.media.push_back(std::move(file));
        const std::string playlist = readTextFile(packageDirectory / stream.playlistName());
        writeFileAtomically(publishDirectory / stream.playlistName(), HLSRewriter::rewrite(playlist, layout));
        files.manifests.push_back(stream.playlistName());
        layouts.push_back(std::move(layout));
    }
    std::filesystem::create_directories(publishDirectory);
    writeFileAtomically(publishDirectory / "master.m3u8",
                        HLSRewriter::defaultAudioFirst(readTextFile(packageDirectory / "master.m3u8")));
    const std::string manifest = readTextFile(packageDirectory / "manifest.mpd");
    writeFileAtomically(publishDirectory / "manifest.mpd", DASHRewriter::rewrite(manifest, layouts));
    files.manifests.push_back("master.m3u8");
    files.manifests.push_back("manifest.mpd");
    co_return files;
}

} // namespace QuarloCore
