// Chunking every packaged stream and rewriting the manifests to the chunk files' byte
// ranges: what a publish directory receives from a package directory.
#pragma once

#include "media/chunker.h"
#include "media/packager.h"
#include "platform/coroutine.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace QuarloCore {

struct PackagedFiles {
    std::vector<std::string> media;     // chunk files, stream by stream, each stream's in layout order
    std::vector<std::string> manifests; // the stream playlists, then "master.m3u8", then "manifest.mpd"
    bool operator==(const PackagedFiles&) const = default;
};

// For each stream in order: chunks it into `publishDirectory` and writes its playlist there,
// rewritten to byte ranges. Then writes "master.m3u8" with its default audio first
// (HLSRewriter::defaultAudioFirst) and "manifest.mpd" rewritten with every layout. Playlists and the manifest are
// written atomically. Throws the chunker's, the rewriters' and the file system's errors at once; what was written
// stays.
Async<PackagedFiles> chunkAndRewrite(std::vector<PackagedStream> streams, std::filesystem::path packageDirectory,
                                     std::filesystem::path publishDirectory,
                                     std::uint64_t maxChunkBytes = Chunker::defaultMaxChunkBytes);

} // namespace QuarloCore
