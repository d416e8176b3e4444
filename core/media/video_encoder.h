// The video encoder strategy of the ladder's ffmpeg run, and the libx264/libx265 encoder.
#pragma once

#include "media/ladder.h"
#include "media/source_info.h"

#include <string>
#include <vector>

namespace QuarloCore {

class VideoEncoder {
public:
    virtual ~VideoEncoder() = default;
    // The ffmpeg encoder of a codec.
    virtual std::string name(VideoCodec codec) const = 0;
    // The pixel format the encoder is given; `keepsHDR` for an HEVC rung of an HDR source.
    virtual std::string pixelFormat(VideoCodec codec, bool keepsHDR) const = 0;
    // The output options of one rung after "-c:v" + name: rate control, profile, key frames
    // every `keyFrameInterval` seconds, colour tags.
    virtual std::vector<std::string> arguments(const Rung& rung, const SourceInfo& source,
                                               double keyFrameInterval) const = 0;
    // The average bitrate aimed at for a rung, in kbit/s.
    virtual int targetBitrateKbps(const Rung& rung) const = 0;
};

// libx264 for H.264 (8-bit 4:2:0, High profile) and libx265 for HEVC (Main, or Main 10 with
// the source's HDR transfer, tagged "hvc1"). The rate is an average of 0.8 × the rung's
// maximum rate under the rung's maximum rate and buffer size; key frames are IDR frames at
// every key-frame interval, with no other scene-cut key frames.
class X26xEncoder : public VideoEncoder {
public:
    explicit X26xEncoder(std::string preset = "fast") : preset_(std::move(preset)) {}

    std::string name(VideoCodec codec) const override;
    std::string pixelFormat(VideoCodec codec, bool keepsHDR) const override;
    std::vector<std::string> arguments(const Rung& rung, const SourceInfo& source,
                                       double keyFrameInterval) const override;
    int targetBitrateKbps(const Rung& rung) const override;

    const std::string& preset() const { return preset_; }

private:
    std::string preset_;
};

} // namespace QuarloCore
