#include "media/loudnorm.h"

#include "platform/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace QuarloCore {
namespace Loudnorm {

namespace {

std::optional<double> number(const std::string& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool within(std::optional<double> value, double low, double high) { return value && *value >= low && *value <= high; }

} // namespace

std::optional<std::string> volumeFilter(double gain) {
    if (!std::isfinite(gain) || std::fabs(gain) < 0.005) return std::nullopt;
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, gain, std::chars_format::fixed, 2).ptr;
    return "volume=" + std::string(digits, end) + "dB";
}

std::optional<Measurement> Measurement::parse(std::string_view output) {
    // The measurement is a flat object: the last span from a "{" to the next "}" with neither
    // inside that reads as one. Such spans never overlap, so the output is read once from its end
    // however many braces it holds.
    std::size_t close = std::string_view::npos;
    for (std::size_t open = output.size(); open-- > 0;) {
        if (output[open] == '}') {
            close = open;
            continue;
        }
        if (output[open] != '{') continue;
        const std::size_t end = std::exchange(close, std::string_view::npos);
        if (end == std::string_view::npos) continue;
        json::value document;
        try {
            document = parseJson(output.substr(open, end - open + 1));
        } catch (const std::exception&) {
            continue;
        }
        const auto* object = document.if_object();
        if (!object) continue;
        const auto field = [&](std::string_view key) -> std::optional<std::string> {
            const auto* value = object->if_contains(key);
            if (!value || !value->is_string()) return std::nullopt;
            return std::string(value->get_string());
        };
        auto i = field("input_i"), tp = field("input_tp"), lra = field("input_lra"), thresh = field("input_thresh"),
             offset = field("target_offset");
        if (i && tp && lra && thresh && offset) return Measurement{*i, *tp, *lra, *thresh, *offset};
    }
    return std::nullopt;
}

std::optional<std::string> secondPassFilter(AudioLoudness loudness, const Measurement& measurement) {
    const auto i = number(measurement.inputI);
    const auto tp = number(measurement.inputTP);
    switch (loudness) {
    case AudioLoudness::original:
        if (!tp) return std::nullopt;
        return volumeFilter(std::min(0.0, peakCeiling - *tp));
    case AudioLoudness::web:
        if (!i || !tp) return std::nullopt;
        return volumeFilter(std::min(webLoudness - *i, peakCeiling - *tp));
    case AudioLoudness::broadcast: {
        // The ranges loudnorm accepts for its measured values.
        if (!within(i, -99, 0) || !within(tp, -99, 99) || !within(number(measurement.inputLRA), 0, 99) ||
            !within(number(measurement.inputThresh), -99, 0) || !within(number(measurement.targetOffset), -99, 99))
            return std::nullopt;
        return std::string("loudnorm=") + analysisTarget + ":measured_I=" + measurement.inputI +
               ":measured_TP=" + measurement.inputTP + ":measured_LRA=" + measurement.inputLRA +
               ":measured_thresh=" + measurement.inputThresh + ":offset=" + measurement.targetOffset + ":linear=true";
    }
    }
    return std::nullopt;
}

std::vector<std::string> truePeakArguments(const std::filesystem::path& file) {
    return {"-hide_banner", "-nostdin",    "-nostats",
            "-i",           file.string(), "-map",
            "0:a:0",        "-af",         "loudnorm=print_format=json",
            "-f",           "null",        "-"};
}

std::optional<double> measuredTruePeak(std::string_view output) {
    const auto measurement = Measurement::parse(output);
    if (!measurement) return std::nullopt;
    return number(measurement->inputTP);
}

std::optional<double> peakCorrection(double truePeak) {
    if (!std::isfinite(truePeak) || truePeak <= peakCeiling) return std::nullopt;
    return peakCeiling - truePeak - 0.2;
}

} // namespace Loudnorm
} // namespace QuarloCore
