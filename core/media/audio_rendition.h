// The audio renditions of a video, the audio input of an audio pass and its progress.
#pragma once

#include "media/source_info.h"

#include <filesystem>
#include <string>
#include <vector>

namespace QuarloCore {

struct AudioRendition {
    std::string name;   // "stereo", "surround"
    std::string layout; // an ffmpeg channel layout
    int channels = 0;
    std::string codec; // an ffmpeg audio encoder
    int bitrateKbps = 0;
    std::vector<std::string> extraArguments; // after "-b:a"
    bool operator==(const AudioRendition&) const = default;

    static const AudioRendition& stereo();   // AAC, 2 channels, 256 kbit/s
    static const AudioRendition& surround(); // AAC, 5.1, 640 kbit/s

    // Stereo for fewer than 3 channels, else stereo and surround.
    static std::vector<AudioRendition> renditions(int channels);

    // "a_" + name + ".mp4" in `directory`.
    std::filesystem::path outputFile(const std::filesystem::path& directory) const;
};

struct EncodedAudio {
    AudioRendition rendition;
    std::filesystem::path file;
    bool operator==(const EncodedAudio&) const = default;
};

// The audio stream of a source file, read by one audio pass.
struct AudioSource {
    std::filesystem::path file;
    AudioStream stream;
    double durationSeconds = 0;
    bool operator==(const AudioSource&) const = default;

    // "-hide_banner" "-nostdin" "-y" "-i" file "-map" "0:" + index "-af" filter "-vn" "-sn"
    // "-dn"; the caller appends its output options.
    std::vector<std::string> ffmpegArguments(const std::string& filter) const;
};

namespace AudioProgress {

// The share of an audio pass done at media time `time`: time / duration within 0...1, 0 when
// the duration is not positive.
double timeFraction(double time, double duration);
// An analysis pass covers the first half of a rendition.
double analysis(double time, double duration);
// An encode pass covers the rest after `base`.
double encode(double time, double duration, double base);

} // namespace AudioProgress
} // namespace QuarloCore
