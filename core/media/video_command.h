// The one ffmpeg run that encodes every rung of the ladder from a single decode of the source.
#pragma once

#include "media/ladder.h"
#include "media/source_info.h"
#include "media/video_encoder.h"
#include "platform/coroutine.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

struct EncodedRung {
    Rung rung;
    std::filesystem::path file;
    bool operator==(const EncodedRung&) const = default;
};

struct VideoCommand {
    std::vector<std::string> arguments; // for ToolRunner::runFFmpeg
    std::vector<EncodedRung> outputs;   // one per rung, in ladder order

    // Each rung is written to "v_" + rung id + ".mp4" in `outputDirectory`.
    static VideoCommand make(const std::filesystem::path& source, const SourceInfo& info,
                             const std::vector<Rung>& ladder, const VideoEncoder& encoder, double keyFrameInterval,
                             const std::filesystem::path& outputDirectory);

    // The filters between the source's picture and the split into rungs: the picture on the
    // source's timeline at a constant frame rate, progressive, from the start to the source's
    // end (the last picture held to the end of the sound, never past it).
    static std::string timelineFilters(const SourceInfo& info);

    // An HDR source with a rung that is not HEVC: that rung is tone-mapped to SDR, which
    // needs ffmpeg's "zscale" filter.
    static bool needsToneMapping(const SourceInfo& info, const std::vector<Rung>& ladder);

    // The picture size of a rung: the source's displayed size scaled down (never up) to fit
    // the rung's frame box turned to the source's orientation, each side rounded to an even
    // number.
    static PixelSize pictureSize(const SourceInfo& info, const Rung& rung);

    // Whether the output of "ffmpeg -hide_banner -filters" has a line whose second word is the
    // name (its first is the filter's flags).
    static bool filterListHas(std::string_view filterList, std::string_view name);
    // Whether this ffmpeg has the filter, by that list; errors of running it pass through.
    static Async<bool> hasFilter(std::filesystem::path ffmpeg, std::string filter);
};

} // namespace QuarloCore
