// The probed facts of a source video file.
#pragma once

#include "media/tools.h"
#include "platform/coroutine.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

enum class HDRTransfer { pq, hlg };

struct AudioStream {
    int index = 0; // the stream's index in the file ("-map 0:" + index)
    int channels = 0;
    bool operator==(const AudioStream&) const = default;
};

// The HDR10 metadata of a PQ source in the units of the HEVC encoder's parameters: the
// mastering display's chromaticities in 1/50000, its luminances in 1/10000 cd/m²; the content
// light levels in cd/m².
struct MasteringDisplay {
    int redX = 0, redY = 0, greenX = 0, greenY = 0, blueX = 0, blueY = 0, whiteX = 0, whiteY = 0;
    long long maxLuminance = 0, minLuminance = 0;
    bool operator==(const MasteringDisplay&) const = default;
};
struct ContentLight {
    int maxContent = 0; // MaxCLL
    int maxAverage = 0; // MaxFALL
    bool operator==(const ContentLight&) const = default;
};

struct SourceInfo {
    double durationSeconds = 0;
    // As displayed: the coded width times the sample aspect ratio (the lines as coded), and
    // the sides swapped for a stream rotated by 90°.
    int width = 0;
    int height = 0;
    // Frames a second as the renditions are encoded: the stream's base rate, on which every
    // frame's time falls, so that a variable-rate recording counts at its nominal rate and not
    // at its average; the average where the base rate is missing, beyond any camera's (over 210
    // beside an average under 70, as ffmpeg judges it) or an interlaced stream's field rate.
    double fps = 0;
    std::optional<HDRTransfer> hdr;
    std::optional<AudioStream> audio;
    std::optional<MasteringDisplay> masteringDisplay;
    std::optional<ContentLight> contentLight;
    // The frames are interlaced fields (the stream reports a field order).
    bool interlaced = false;
    // `fps` as the ratio the stream gave it ("30000/1001"), which the renditions are encoded
    // at; empty when `fps` is all there is.
    std::string frameRate;
    bool operator==(const SourceInfo&) const = default;

    // Runs ffprobe on `file`. Errors of running ffprobe pass through; a file that lacks what
    // a publish needs throws QuarloError::source ("the file has no video stream", "the video
    // stream has no dimensions", "the video stream has no frame rate", "the file has no known
    // duration").
    static Async<SourceInfo> probe(std::filesystem::path file, Tools tools);

    static std::vector<std::string> probeArguments(const std::filesystem::path& file);
    // Reads ffprobe's JSON output (format and streams), with the errors of `probe`.
    static SourceInfo parse(std::string_view ffprobeJson);

    // A PQ source whose streams carry no HDR10 metadata may carry it in its first frame (an
    // HEVC stream's SEI): the ffprobe arguments that read that frame's side data, and the
    // reading of their output into `info` (what the streams gave is kept).
    static std::vector<std::string> frameProbeArguments(const std::filesystem::path& file);
    static void addFrameSideData(SourceInfo& info, std::string_view ffprobeJson);
};

} // namespace QuarloCore
