#include "media/video_encoder.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace QuarloCore {

namespace {

std::string kilobits(int kbps) { return std::to_string(kbps) + "k"; }

std::string decimal(double value) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << value;
    return text.str();
}

} // namespace

std::string X26xEncoder::name(VideoCodec codec) const { return codec == VideoCodec::h264 ? "libx264" : "libx265"; }

std::string X26xEncoder::pixelFormat(VideoCodec codec, bool keepsHDR) const {
    return codec == VideoCodec::hevc && keepsHDR ? "yuv420p10le" : "yuv420p";
}

int X26xEncoder::targetBitrateKbps(const Rung& rung) const {
    return static_cast<int>(std::lround(0.8 * rung.maxrateKbps));
}

std::vector<std::string> X26xEncoder::arguments(const Rung& rung, const SourceInfo& source,
                                                double keyFrameInterval) const {
    const bool keepsHDR = rung.codec == VideoCodec::hevc && source.hdr.has_value();
    const long gop = std::max(1L, std::lround(source.fps * keyFrameInterval));
    std::vector<std::string> arguments{
        "-preset",
        preset_,
        "-b:v",
        kilobits(targetBitrateKbps(rung)),
        "-maxrate",
        kilobits(rung.maxrateKbps),
        "-bufsize",
        kilobits(rung.bufsizeKbps),
        "-force_key_frames",
        "expr:gte(t,n_forced*" + decimal(keyFrameInterval) + ")",
        "-forced-idr",
        "1",
    };
    const auto append = [&](std::initializer_list<std::string> more) { arguments.insert(arguments.end(), more); };
    if (rung.codec == VideoCodec::h264) {
        append({"-profile:v", "high", "-g", std::to_string(gop), "-keyint_min", std::to_string(gop), "-sc_threshold",
                "0"});
        // An SDR rendition of an HDR source is tone-mapped to BT.709.
        if (source.hdr) append({"-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709"});
    } else {
        std::string params = "keyint=" + std::to_string(gop) + ":min-keyint=" + std::to_string(gop) +
                             ":scenecut=0:open-gop=0:log-level=error";
        append({"-profile:v", keepsHDR ? "main10" : "main", "-tag:v", "hvc1"});
        if (keepsHDR) {
            const char* transfer = *source.hdr == HDRTransfer::pq ? "smpte2084" : "arib-std-b67";
            append({"-color_primaries", "bt2020", "-color_trc", transfer, "-colorspace", "bt2020nc"});
            params += ":repeat-headers=1";
            if (*source.hdr == HDRTransfer::pq) {
                params += ":hdr10-opt=1";
                // ffmpeg does not hand the source's HDR10 metadata to the encoder by itself.
                if (const auto& d = source.masteringDisplay) {
                    const auto pair = [](int x, int y) {
                        return "(" + std::to_string(x) + "," + std::to_string(y) + ")";
                    };
                    params += ":master-display=G" + pair(d->greenX, d->greenY) + "B" + pair(d->blueX, d->blueY) + "R" +
                              pair(d->redX, d->redY) + "WP" + pair(d->whiteX, d->whiteY) + "L(" +
                              std::to_string(d->maxLuminance) + "," + std::to_string(d->minLuminance) + ")";
                }
                if (const auto& light = source.contentLight)
                    params += ":max-cll=" + std::to_string(light->maxContent) + "," + std::to_string(light->maxAverage);
            }
        }
        append({"-x265-params", params});
    }
    return arguments;
}

} // namespace QuarloCore
