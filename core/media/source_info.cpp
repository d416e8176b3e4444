#include "media/source_info.h"

#include "foundation/quarlo_error.h"
#include "foundation/text_reading.h"
#include "media/tool_runner.h"
#include "platform/crypto.h"
#include "platform/json.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace QuarloCore {

namespace {

const json::object* objectAt(const json::object& object, std::string_view key) {
    const auto* value = object.if_contains(key);
    return value ? value->if_object() : nullptr;
}

std::optional<std::string> stringAt(const json::object& object, std::string_view key) {
    const auto* value = object.if_contains(key);
    if (!value) return std::nullopt;
    if (const auto* text = value->if_string()) return std::string(*text);
    return std::nullopt;
}

std::optional<std::int64_t> integerAt(const json::object& object, std::string_view key) {
    const auto* value = object.if_contains(key);
    if (!value) return std::nullopt;
    if (const auto* number = value->if_int64()) return *number;
    if (const auto* number = value->if_uint64()) return static_cast<std::int64_t>(*number);
    if (const auto* text = value->if_string()) return decimalInteger(*text);
    return std::nullopt;
}

// ffprobe writes durations as decimal text ("10.000000").
std::optional<double> secondsAt(const json::object& object, std::string_view key) {
    const auto text = stringAt(object, key);
    if (!text || text->empty()) return std::nullopt;
    char* end = nullptr;
    const double seconds = std::strtod(text->c_str(), &end);
    if (end != text->c_str() + text->size() || !std::isfinite(seconds)) return std::nullopt;
    return seconds;
}

// The two numbers on either side of the first `separator` in `text`, each the whole of its side;
// none for anything else.
template <class Number>
std::optional<std::pair<Number, Number>> numberPair(std::string_view text, char separator) {
    const auto at = text.find(separator);
    if (at == std::string_view::npos) return std::nullopt;
    Number first = 0, second = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    const auto firstRead = std::from_chars(begin, begin + at, first);
    const auto secondRead = std::from_chars(begin + at + 1, end, second);
    if (firstRead.ec != std::errc() || secondRead.ec != std::errc() || firstRead.ptr != begin + at ||
        secondRead.ptr != end)
        return std::nullopt;
    return std::pair{first, second};
}

struct Rate {
    double perSecond = 0;
    std::string ratio; // as the stream gave it
};

// "30000/1001"; none for "0/0", anything not positive, and a quotient beyond any camera's
// (more than 1000 frames a second or fewer than one in 1000 seconds, infinite included).
std::optional<Rate> rate(const json::object& stream, std::string_view key) {
    const auto text = stringAt(stream, key);
    if (!text) return std::nullopt;
    const auto numbers = numberPair<double>(*text, '/');
    if (!numbers) return std::nullopt;
    const auto [numerator, denominator] = *numbers;
    if (!(numerator > 0) || !(denominator > 0)) return std::nullopt;
    const double quotient = numerator / denominator;
    if (!(quotient >= 0.001 && quotient <= 1000)) return std::nullopt;
    return Rate{quotient, *text};
}

// ffmpeg's field orders of interlaced video: top or bottom field first, coded in either order.
bool isInterlaced(const json::object& stream) {
    const auto order = stringAt(stream, "field_order");
    return order == "tt" || order == "bb" || order == "tb" || order == "bt";
}

// The rate the renditions are encoded at (see SourceInfo::fps).
std::optional<Rate> encodingRate(const json::object& stream, bool interlaced) {
    const auto base = rate(stream, "r_frame_rate");
    const auto average = rate(stream, "avg_frame_rate");
    if (!base) return average;
    if (!average) return base;
    if (base->perSecond > 210 && average->perSecond < 70) return average;
    if (interlaced && std::abs(base->perSecond - 2 * average->perSecond) < 0.01 * base->perSecond) return average;
    return base;
}

// Two whole numbers around `separator` ("34000/50000", "4:3"), the second positive and the
// first not negative; none for anything else.
std::optional<std::pair<long long, long long>> wholeRatio(const json::object& object, std::string_view key,
                                                          char separator) {
    const auto text = stringAt(object, key);
    if (!text) return std::nullopt;
    const auto numbers = numberPair<long long>(*text, separator);
    if (!numbers || numbers->first < 0 || numbers->second <= 0) return std::nullopt;
    return numbers;
}

// The sample aspect ratio of a stream ("4:3": each pixel shown 4/3 as wide as it is high);
// none for square pixels, an unknown ratio ("0:1", "N/A") and one beyond any real format's.
std::optional<double> sampleAspectRatio(const json::object& stream) {
    const auto ratio = wholeRatio(stream, "sample_aspect_ratio", ':');
    if (!ratio || ratio->first == 0 || ratio->first == ratio->second) return std::nullopt;
    const double value = static_cast<double>(ratio->first) / static_cast<double>(ratio->second);
    if (!(value >= 0.01 && value <= 100)) return std::nullopt;
    return value;
}

// Degrees of rotation of a stream: its display matrix, or the older "rotate" tag.
long rotation(const json::object& stream) {
    if (const auto* list = stream.if_contains("side_data_list"); list && list->is_array()) {
        for (const auto& entry : list->get_array()) {
            if (!entry.is_object()) continue;
            if (auto degrees = integerAt(entry.get_object(), "rotation")) return static_cast<long>(*degrees);
        }
    }
    if (const auto* tags = objectAt(stream, "tags")) {
        if (auto degrees = integerAt(*tags, "rotate")) return static_cast<long>(*degrees);
    }
    return 0;
}

// "34000/50000" in units of 1/`scale`, rounded; none for anything else.
std::optional<long long> scaledRational(const json::object& object, std::string_view key, double scale) {
    const auto ratio = wholeRatio(object, key, '/');
    if (!ratio) return std::nullopt;
    const double value = static_cast<double>(ratio->first) / static_cast<double>(ratio->second) * scale;
    if (!(value < 1e15)) return std::nullopt;
    return std::llround(value);
}

// The HDR10 metadata of a side data list (a stream's or a frame's); what is missing or out of
// range is left as it was.
void readHDRSideData(const json::value* list, SourceInfo& info) {
    if (!list || !list->is_array()) return;
    for (const auto& entry : list->get_array()) {
        if (!entry.is_object()) continue;
        const json::object& data = entry.get_object();
        const auto type = stringAt(data, "side_data_type");
        if (type == "Mastering display metadata" && !info.masteringDisplay) {
            const auto chroma = [&](std::string_view key) -> std::optional<int> {
                const auto value = scaledRational(data, key, 50000);
                if (!value || *value > 50000) return std::nullopt;
                return static_cast<int>(*value);
            };
            const auto rx = chroma("red_x"), ry = chroma("red_y"), gx = chroma("green_x"), gy = chroma("green_y"),
                       bx = chroma("blue_x"), by = chroma("blue_y"), wx = chroma("white_point_x"),
                       wy = chroma("white_point_y");
            const auto maxL = scaledRational(data, "max_luminance", 10000),
                       minL = scaledRational(data, "min_luminance", 10000);
            if (rx && ry && gx && gy && bx && by && wx && wy && maxL && minL && *maxL > 0)
                info.masteringDisplay = MasteringDisplay{*rx, *ry, *gx, *gy, *bx, *by, *wx, *wy, *maxL, *minL};
        } else if (type == "Content light level metadata" && !info.contentLight) {
            const auto maxContent = integerAt(data, "max_content"), maxAverage = integerAt(data, "max_average");
            if (maxContent && maxAverage && *maxContent >= 0 && *maxAverage >= 0 && *maxContent <= 65535 &&
                *maxAverage <= 65535)
                info.contentLight = ContentLight{static_cast<int>(*maxContent), static_cast<int>(*maxAverage)};
        }
    }
}

bool isAttachedPicture(const json::object& stream) {
    const auto* disposition = objectAt(stream, "disposition");
    return disposition && integerAt(*disposition, "attached_pic").value_or(0) == 1;
}

} // namespace

std::vector<std::string> SourceInfo::probeArguments(const std::filesystem::path& file) {
    return {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", file.string()};
}

SourceInfo SourceInfo::parse(std::string_view ffprobeJson) {
    json::value document;
    try {
        document = parseJson(ffprobeJson);
    } catch (const std::exception& error) {
        throw QuarloError::tool("ffprobe", std::string("unreadable output: ") + error.what());
    }
    if (!document.is_object()) throw QuarloError::tool("ffprobe", "unreadable output: not a JSON object");
    const json::object& root = document.get_object();

    const json::object* video = nullptr;
    std::optional<AudioStream> audio;
    if (const auto* streams = root.if_contains("streams"); streams && streams->is_array()) {
        for (const auto& entry : streams->get_array()) {
            if (!entry.is_object()) continue;
            const json::object& stream = entry.get_object();
            const auto type = stringAt(stream, "codec_type");
            if (type == "video" && !video && !isAttachedPicture(stream)) video = &stream;
            if (type == "audio" && !audio) {
                const auto index = integerAt(stream, "index");
                const auto channels = integerAt(stream, "channels");
                if (index && channels && *index >= 0 && *index <= INT_MAX && *channels > 0 && *channels <= INT_MAX)
                    audio = AudioStream{static_cast<int>(*index), static_cast<int>(*channels)};
            }
        }
    }
    if (!video) throw QuarloError::source("the file has no video stream");

    const auto width = integerAt(*video, "width");
    const auto height = integerAt(*video, "height");
    if (!width || !height || *width <= 0 || *height <= 0 || *width > INT_MAX || *height > INT_MAX)
        throw QuarloError::source("the video stream has no dimensions");

    const bool interlaced = isInterlaced(*video);
    const auto fps = encodingRate(*video, interlaced);
    if (!fps) throw QuarloError::source("the video stream has no frame rate");

    std::optional<double> duration;
    if (const auto* format = objectAt(root, "format")) duration = secondsAt(*format, "duration");
    if (!duration) duration = secondsAt(*video, "duration");
    if (!duration || !(*duration > 0)) throw QuarloError::source("the file has no known duration");

    SourceInfo info;
    info.durationSeconds = *duration;
    // Pixels that are not square are shown wider or narrower than they are coded: the width
    // is stretched to the picture's shape, the lines kept.
    double shownWidth = static_cast<double>(*width);
    if (const auto ratio = sampleAspectRatio(*video)) shownWidth = std::max(1.0, std::round(shownWidth * *ratio));
    if (shownWidth > INT_MAX) throw QuarloError::source("the video stream has no dimensions");
    info.width = static_cast<int>(shownWidth);
    info.height = static_cast<int>(*height);
    if ((rotation(*video) % 180 + 180) % 180 == 90) std::swap(info.width, info.height);
    info.fps = fps->perSecond;
    info.frameRate = fps->ratio;
    info.interlaced = interlaced;
    const auto transfer = stringAt(*video, "color_transfer");
    if (transfer == "smpte2084")
        info.hdr = HDRTransfer::pq;
    else if (transfer == "arib-std-b67")
        info.hdr = HDRTransfer::hlg;
    info.audio = audio;
    readHDRSideData(video->if_contains("side_data_list"), info);
    return info;
}

std::vector<std::string> SourceInfo::frameProbeArguments(const std::filesystem::path& file) {
    return {"-v",
            "error",
            "-print_format",
            "json",
            "-select_streams",
            "V:0",
            "-read_intervals",
            "%+#1",
            "-show_frames",
            "-show_entries",
            "frame=side_data_list",
            file.string()};
}

void SourceInfo::addFrameSideData(SourceInfo& info, std::string_view ffprobeJson) {
    json::value document;
    try {
        document = parseJson(ffprobeJson);
    } catch (const std::exception&) {
        return; // the metadata is a refinement; a source without it still publishes
    }
    const auto* root = document.if_object();
    const auto* frames = root ? root->if_contains("frames") : nullptr;
    if (!frames || !frames->is_array()) return;
    for (const auto& frame : frames->get_array())
        if (const auto* object = frame.if_object()) readHDRSideData(object->if_contains("side_data_list"), info);
}

Async<SourceInfo> SourceInfo::probe(std::filesystem::path file, Tools tools) {
    ToolOutput output = co_await ToolRunner::run("ffprobe", tools.ffprobe, probeArguments(file));
    SourceInfo info = parse(asText(output.standardOutput));
    if (info.hdr == HDRTransfer::pq && (!info.masteringDisplay || !info.contentLight)) {
        ToolOutput frame = co_await ToolRunner::run("ffprobe", tools.ffprobe, frameProbeArguments(file));
        addFrameSideData(info, asText(frame.standardOutput));
    }
    co_return info;
}

} // namespace QuarloCore
