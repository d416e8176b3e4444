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
    int index = 0;     // the stream's index in the file ("-map 0:" + index)
    int channels = 0;
    bool operator==(const AudioStream&) const = default;
};

struct SourceInfo {
    double durationSeconds = 0;
    int width = 0;   // as displayed: a stream rotated by 90° has its sides swapped
    int height = 0;
    double fps = 0;
    std::optional<HDRTransfer> hdr;
    std::optional<AudioStream> audio;
    bool operator==(const SourceInfo&) const = default;

    // Runs ffprobe on `file`. Errors of running ffprobe pass through; a file that lacks what
    // a publish needs throws QuarloError::source ("the file has no video stream", "the video
    // stream has no dimensions", "the video stream has no frame rate", "the file has no known
    // duration").
    static Async<SourceInfo> probe(std::filesystem::path file, Tools tools);

    static std::vector<std::string> probeArguments(const std::filesystem::path& file);
    // Reads ffprobe's JSON output (format and streams), with the errors of `probe`.
    static SourceInfo parse(std::string_view ffprobeJson);
};

} // namespace QuarloCore
