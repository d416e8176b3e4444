#include "media/video_command.h"

#include "media/tool_runner.h"
#include "platform/crypto.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

namespace QuarloCore {

namespace {

std::int64_t evenSide(double side) { return std::max<std::int64_t>(2, 2 * std::llround(side / 2)); }

// Linear light, BT.709 primaries, Hable's curve, back to BT.709 video levels.
constexpr const char* toneMapping =
    "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
    "zscale=t=bt709:m=bt709:r=tv";

// Seconds as a filter option takes them, to the microsecond.
std::string secondsText(double value) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::fixed << std::setprecision(6) << std::max(0.0, value);
    return text.str();
}

} // namespace

std::string VideoCommand::timelineFilters(const SourceInfo& info) {
    std::string filters;
    // Players show whole frames: the fields of an interlaced frame are woven into one, at the
    // source's frame rate, before any scaling mixes them.
    if (info.interlaced) filters += "bwdif=mode=send_frame:parity=auto:deint=all,";
    std::ostringstream fps;
    fps.imbue(std::locale::classic());
    fps << std::setprecision(10) << info.fps;
    const std::string rate = info.frameRate.empty() ? fps.str() : info.frameRate;
    // Each frame on the nearest frame of a constant rate: after a gap in the timestamps the
    // picture comes back where the source has it, and a picture that stands still until the
    // next frame is repeated, not stretched. The last picture stands until the source's end
    // (the sound's, when that is later), and the video ends there: the frame that starts within
    // half a frame of the end is the last.
    const double duration = info.durationSeconds;
    const double halfFrame = info.fps > 0 ? 0.5 / info.fps : 0;
    filters += "fps=" + rate + ",tpad=stop_mode=clone:stop_duration=" + secondsText(duration) +
               ",trim=end=" + secondsText(duration - halfFrame);
    return filters;
}

PixelSize VideoCommand::pictureSize(const SourceInfo& info, const Rung& rung) {
    const PixelSize box = Ladder::frameBox(rung.height, info.width, info.height);
    const double factor =
        std::min({1.0, static_cast<double>(box.width) / info.width, static_cast<double>(box.height) / info.height});
    return {std::min(box.width, evenSide(info.width * factor)), std::min(box.height, evenSide(info.height * factor))};
}

bool VideoCommand::needsToneMapping(const SourceInfo& info, const std::vector<Rung>& ladder) {
    return info.hdr &&
           std::any_of(ladder.begin(), ladder.end(), [](const Rung& rung) { return rung.codec != VideoCodec::hevc; });
}

VideoCommand VideoCommand::make(const std::filesystem::path& source, const SourceInfo& info,
                                const std::vector<Rung>& ladder, const VideoEncoder& encoder, double keyFrameInterval,
                                const std::filesystem::path& outputDirectory) {
    VideoCommand command;
    // "V" leaves out attached pictures, as the probe does.
    std::string graph = "[0:V:0]" + timelineFilters(info) + ",split=" + std::to_string(ladder.size());
    for (std::size_t i = 0; i < ladder.size(); ++i) graph += "[s" + std::to_string(i) + "]";
    for (std::size_t i = 0; i < ladder.size(); ++i) {
        const Rung& rung = ladder[i];
        const bool keepsHDR = info.hdr && rung.codec == VideoCodec::hevc;
        const PixelSize size = pictureSize(info, rung);
        // Even sides make the picture's shape a little off; its pixels stay square all the same.
        graph += ";[s" + std::to_string(i) + "]scale=" + std::to_string(size.width) + ":" +
                 std::to_string(size.height) + ",setsar=1";
        if (info.hdr && !keepsHDR) graph += std::string(",") + toneMapping;
        graph += ",format=" + encoder.pixelFormat(rung.codec, keepsHDR) + "[v" + std::to_string(i) + "]";
    }

    command.arguments = {"-hide_banner", "-nostdin", "-y", "-i", source.string(), "-filter_complex", graph};
    for (std::size_t i = 0; i < ladder.size(); ++i) {
        const Rung& rung = ladder[i];
        const auto file = outputDirectory / ("v_" + rung.id + ".mp4");
        const std::vector<std::string> head{"-map", "[v" + std::to_string(i) + "]", "-an", "-sn", "-dn",
                                            "-c:v", encoder.name(rung.codec)};
        command.arguments.insert(command.arguments.end(), head.begin(), head.end());
        const auto options = encoder.arguments(rung, info, keyFrameInterval);
        command.arguments.insert(command.arguments.end(), options.begin(), options.end());
        command.arguments.push_back(file.string());
        command.outputs.push_back(EncodedRung{rung, file});
    }
    return command;
}

bool VideoCommand::filterListHas(std::string_view filterList, std::string_view name) {
    std::istringstream lines{std::string(filterList)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string first, second;
        if (words >> first >> second && second == name) return true;
    }
    return false;
}

Async<bool> VideoCommand::hasFilter(std::filesystem::path ffmpeg, std::string filter) {
    std::vector<std::string> arguments{"-hide_banner", "-filters"};
    const ToolOutput output = co_await ToolRunner::run("ffmpeg", std::move(ffmpeg), std::move(arguments));
    co_return filterListHas(asText(output.standardOutput), filter);
}

} // namespace QuarloCore
