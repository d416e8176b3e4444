// ffmpeg's loudnorm filter: the measurement of an analysis pass and the filter of the
// encode pass that each loudness treatment makes of it.
#pragma once

#include "media/audio_loudness.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {
namespace Loudnorm {

// The analysis pass measures against the broadcast target.
inline constexpr const char* analysisTarget = "I=-24:TP=-2:LRA=20";
inline constexpr double broadcastLoudness = -24; // LUFS
inline constexpr double webLoudness = -14;       // LUFS
inline constexpr double peakCeiling = -2;        // dBTP

// The first-pass values as ffmpeg prints them ("-23.54", "-inf").
struct Measurement {
    std::string inputI;
    std::string inputTP;
    std::string inputLRA;
    std::string inputThresh;
    std::string targetOffset;
    bool operator==(const Measurement&) const = default;

    // The last loudnorm JSON object in the output of an analysis run; none without one.
    static std::optional<Measurement> parse(std::string_view output);
};

// The filter of the encode pass: a "volume=" gain for original (only down, so that peaks stay
// under the ceiling) and web (towards -14 LUFS, never past the peak ceiling), a measured
// "loudnorm=" for broadcast. None when the measurement gives no usable filter (silence, values
// out of range) or no change is needed.
std::optional<std::string> secondPassFilter(AudioLoudness loudness, const Measurement& measurement);

// "volume=" + the gain with two decimals + "dB"; none for no change (under 0.005 dB).
std::optional<std::string> volumeFilter(double gain);

// The ffmpeg arguments that measure the true peak of a file's first audio stream: loudnorm's
// summary gives it with two decimals, where ebur128's rounds it to one (-1.96 would read -2.0
// and pass the ceiling).
std::vector<std::string> truePeakArguments(const std::filesystem::path& file);
// The true peak in dBTP of the last loudnorm summary of the output; none without one or for
// silence ("-inf").
std::optional<double> measuredTruePeak(std::string_view output);
// The gain that brings an encoded true peak back under the ceiling, with a little room for the
// encoder's own overshoot; none when the peak is under it already.
std::optional<double> peakCorrection(double truePeak);

} // namespace Loudnorm
} // namespace QuarloCore
