// Packaging encoded renditions into HLS and DASH streams with the packager.
#pragma once

#include "media/audio_rendition.h"
#include "media/tools.h"
#include "media/video_command.h"
#include "platform/coroutine.h"

#include <filesystem>
#include <string>
#include <vector>

namespace QuarloCore {

// One stream the packager wrote: the directory `directoryName` with "init.mp4" and the
// segments "1.m4s", "2.m4s", …, and the playlist `directoryName` + ".m3u8" beside it.
struct PackagedStream {
    std::string directoryName; // "v_" + rung id, or "a_" + rendition name
    bool operator==(const PackagedStream&) const = default;

    std::string playlistName() const { return directoryName + ".m3u8"; }
};

namespace Packager {

inline constexpr const char* audioGroupID = "audio";
// The length of the segments of every published stream.
inline constexpr double segmentSeconds = 6;

// The packager cuts a stream's last segment where the stream ends; one shorter than this is
// taken into the segment before it, as a player may stall before a sliver of a frame or two.
inline constexpr double minimumLastSegmentSeconds = 1;

// The packager's arguments: one stream descriptor per rung, then per audio rendition, then
// the segment duration, "master.m3u8" and a static "manifest.mpd" in `outputDirectory`.
// Throws QuarloError::tool for a path the descriptor syntax cannot carry (a comma, or a "$"
// in the output directory).
std::vector<std::string> arguments(const std::vector<EncodedRung>& rungs, const std::vector<EncodedAudio>& audio,
                                   double segmentDuration, const std::filesystem::path& outputDirectory);

// The streams `arguments` describes: video rungs first in ladder order, then the audio.
std::vector<PackagedStream> streams(const std::vector<EncodedRung>& rungs, const std::vector<EncodedAudio>& audio);

// For each stream whose playlist ends in a segment shorter than minimumLastSegmentSeconds after
// another: joins that segment to the one before it in the stream's directory
// (Chunker::joinLastSegment), in its playlist (HLSRewriter::foldShortLastSegment) and in
// "manifest.mpd" (DASHRewriter::foldLastSegments). Throws their errors and the file system's.
void foldShortLastSegments(const std::vector<PackagedStream>& streams, const std::filesystem::path& outputDirectory);

// Makes the stream directories, runs the packager and folds short last segments. Throws the
// file system's error for a directory, the tool runner's errors and those of the fold.
Async<std::vector<PackagedStream>> run(std::vector<EncodedRung> rungs, std::vector<EncodedAudio> audio, Tools tools,
                                       double segmentDuration, std::filesystem::path outputDirectory);

} // namespace Packager
} // namespace QuarloCore
