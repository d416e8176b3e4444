#include "media/audio_rendition.h"

#include <algorithm>

namespace QuarloCore {

const AudioRendition& AudioRendition::stereo() {
    static const AudioRendition rendition{"stereo", "stereo", 2, "aac", 256, {}};
    return rendition;
}

const AudioRendition& AudioRendition::surround() {
    static const AudioRendition rendition{"surround", "5.1", 6, "aac", 640, {}};
    return rendition;
}

std::vector<AudioRendition> AudioRendition::renditions(int channels) {
    if (channels < 3) return {stereo()};
    return {stereo(), surround()};
}

std::filesystem::path AudioRendition::outputFile(const std::filesystem::path& directory) const {
    return directory / ("a_" + name + ".mp4");
}

std::vector<std::string> AudioSource::ffmpegArguments(const std::string& filter) const {
    return {"-hide_banner", "-nostdin", "-y",  "-i",  file.string(), "-map", "0:" + std::to_string(stream.index),
            "-af",          filter,     "-vn", "-sn", "-dn"};
}

namespace AudioProgress {

double timeFraction(double time, double duration) {
    if (!(duration > 0)) return 0;
    return std::clamp(time / duration, 0.0, 1.0);
}

double analysis(double time, double duration) { return 0.5 * timeFraction(time, duration); }

double encode(double time, double duration, double base) { return base + (1 - base) * timeFraction(time, duration); }

} // namespace AudioProgress
} // namespace QuarloCore
