// The encoding ladder: the fixed table of renditions and the rungs a source gets.
#pragma once

#include "media/pixel_size.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

enum class VideoCodec { h264, hevc };

std::string_view toString(VideoCodec codec);

// One rendition of the ladder; rates in kbit/s.
struct Rung {
    std::string id;
    int height = 0;
    VideoCodec codec = VideoCodec::h264;
    int maxrateKbps = 0;
    int bufsizeKbps = 0;
    bool operator==(const Rung&) const = default;
};

namespace Ladder {

// "2160uhd", "2160lite", "1080hevc", "1080", "720", "480", "360", in this order.
const std::vector<Rung>& all();

// The rungs a source of this size gets, in table order: those whose frame box, turned to the
// source's orientation, the source fills in width or height; the 360 rung alone when none fits.
std::vector<Rung> rungsForSource(int width, int height);

// The H.264 rung of greatest height, the first on a tie; none without an H.264 rung.
std::optional<Rung> posterRung(const std::vector<Rung>& rungs);

// The 16:9 box a rung's picture fits in: 3840, 1920, 1280 or 854 wide for 2160, 1080, 720
// and 480 lines, 640 for any other height.
PixelSize frameBox(int height);
// The frame box turned to the picture's orientation: a portrait picture (taller than wide)
// fits a rung's box on its side, so that its short side gets the rung's lines (1080 × 1920 for
// a portrait picture at 1080).
PixelSize frameBox(int height, int pictureWidth, int pictureHeight);

} // namespace Ladder
} // namespace QuarloCore
