#include "media/ladder.h"

#include <cmath>

namespace QuarloCore {

std::string_view toString(VideoCodec codec) { return codec == VideoCodec::h264 ? "h264" : "hevc"; }

namespace Ladder {
namespace {

// The maximum rate is chosen so that 0.8 of it, rounded, gives the target rate again.
Rung makeRung(std::string id, int height, VideoCodec codec, int targetKbps) {
    const int maxrate = static_cast<int>(std::ceil(targetKbps / 0.8));
    return Rung{std::move(id), height, codec, maxrate, 2 * maxrate};
}

} // namespace

const std::vector<Rung>& all() {
    static const std::vector<Rung> rungs{
        makeRung("2160uhd", 2160, VideoCodec::hevc, 16000), makeRung("2160lite", 2160, VideoCodec::hevc, 9630),
        makeRung("1080hevc", 1080, VideoCodec::hevc, 4815), makeRung("1080", 1080, VideoCodec::h264, 5350),
        makeRung("720", 720, VideoCodec::h264, 3210),       makeRung("480", 480, VideoCodec::h264, 1600),
        makeRung("360", 360, VideoCodec::h264, 856),
    };
    return rungs;
}

PixelSize frameBox(int height) {
    switch (height) {
    case 2160: return {3840, 2160};
    case 1080: return {1920, 1080};
    case 720: return {1280, 720};
    case 480: return {854, 480};
    default: return {640, height};
    }
}

PixelSize frameBox(int height, int pictureWidth, int pictureHeight) {
    const PixelSize box = frameBox(height);
    return pictureHeight > pictureWidth ? PixelSize{box.height, box.width} : box;
}

std::vector<Rung> rungsForSource(int width, int height) {
    std::vector<Rung> rungs;
    for (const Rung& rung : all()) {
        const PixelSize box = frameBox(rung.height, width, height);
        if (width >= box.width || height >= box.height) rungs.push_back(rung);
    }
    if (rungs.empty()) rungs.push_back(all().back());
    return rungs;
}

std::optional<Rung> posterRung(const std::vector<Rung>& rungs) {
    std::optional<Rung> best;
    for (const Rung& rung : rungs) {
        if (rung.codec != VideoCodec::h264) continue;
        if (!best || rung.height > best->height) best = rung;
    }
    return best;
}

} // namespace Ladder
} // namespace QuarloCore
