// Short clips made at test time with ffmpeg's lavfi sources, and measurements of outputs.
#pragma once

#include "media/tools.h"
#include "platform/process.h"
#include "platform/tasks.h"
#include "support/media_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace MediaClips {

namespace fs = std::filesystem;

// ffmpeg and ffprobe from PATH; the packager from QUARLO_PACKAGER (not used by these tests).
inline QuarloCore::Tools tools() {
    const char* packager = std::getenv("QUARLO_PACKAGER");
    return QuarloCore::Tools{QuarloTest::MediaFixtures::ffmpeg(), QuarloTest::MediaFixtures::ffprobe(),
                             packager ? fs::path(packager) : fs::path("/nonexistent/packager")};
}

// Runs a program directly (not through the code under test) and returns its output.
inline QuarloCore::ProcessResult run(const fs::path& program, std::vector<std::string> arguments) {
    auto result = QuarloCore::runBlocking(QuarloCore::runProcess(program, std::move(arguments)));
    if (result.termination != QuarloCore::ProcessTermination{}) {
        throw std::runtime_error(
            program.string() + " failed: " +
            result.standardError.substr(result.standardError.size() > 2000 ? result.standardError.size() - 2000 : 0));
    }
    return result;
}

// A testsrc2 clip without audio in 10-bit HEVC, tagged with the PQ transfer and BT.2020.
// The stream carries HDR10 metadata in its SEI: a 1000 cd/m² mastering display, MaxCLL 1000 and
// MaxFALL 400.
inline fs::path makePQVideo(const fs::path& file, int width, int height, double seconds) {
    QuarloTest::MediaFixtures::runFFmpeg(
        {"-f", "lavfi", "-i",
         "testsrc2=s=" + std::to_string(width) + "x" + std::to_string(height) + ":r=25:d=" + std::to_string(seconds),
         "-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-x265-params",
         "log-level=error:hdr10-opt=1:repeat-headers=1:master-display=G(13250,34500)B(7500,3000)R(34000,16000)"
         "WP(15635,16450)L(10000000,50):max-cll=1000,400",
         "-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace", "bt2020nc", file.string()});
    return file;
}

// A clip whose stereo audio is the aevalsrc `expression` in both channels.
inline fs::path makeAudio(const fs::path& file, const std::string& expression, double seconds) {
    const std::string length = std::to_string(seconds);
    QuarloTest::MediaFixtures::runFFmpeg(
        {"-f", "lavfi", "-i", "aevalsrc=exprs=" + expression + "|" + expression + ":s=48000:c=stereo:d=" + length, "-f",
         "lavfi", "-i", "color=c=gray:s=64x64:r=10:d=" + length, "-map", "1:v", "-map", "0:a", "-c:v", "libx264",
         "-preset", "ultrafast", "-c:a", "pcm_s16le", file.string()});
    return file;
}

// A stereo 1 kHz tone of the given amplitude, optionally with short loud clicks (high peaks).
inline fs::path makeTone(const fs::path& file, double amplitude, double seconds, bool clicks = false) {
    std::string expression = std::to_string(amplitude) + "*sin(2*PI*1000*t)";
    if (clicks) expression += "+0.5*lt(mod(t\\,0.5)\\,0.002)*sin(2*PI*3000*t)";
    return makeAudio(file, expression, seconds);
}

struct Loudness {
    double integrated = 0; // LUFS
    double truePeak = 0;   // dBTP
};

// EBU R 128 integrated loudness and true peak of a file's audio, from loudnorm's summary (two
// decimals, so that a peak of -1.96 dBTP does not read as -2.0).
inline Loudness measureLoudness(const fs::path& file) {
    auto result = run(tools().ffmpeg, {"-hide_banner", "-nostdin", "-nostats", "-i", file.string(), "-map", "0:a:0",
                                       "-filter:a", "loudnorm=print_format=json", "-f", "null", "-"});
    const std::string& log = result.standardError;
    std::smatch match;
    Loudness loudness;
    const auto number = [&](const char* key) {
        if (!std::regex_search(log, match, std::regex(std::string("\"") + key + R"re(" : "(-?[0-9.]+|-inf)")re")))
            throw std::runtime_error(std::string("no ") + key + " in: " + log);
        return match[1] == "-inf" ? -std::numeric_limits<double>::infinity() : std::stod(match[1]);
    };
    loudness.integrated = number("input_i");
    loudness.truePeak = number("input_tp");
    return loudness;
}

// One value of ffprobe's "-show_entries" for the first stream of a kind ("v" or "a").
inline std::string probeEntry(const fs::path& file, const std::string& kind, const std::string& entry) {
    auto result = run(tools().ffprobe, {"-v", "error", "-select_streams", kind + ":0", "-show_entries", entry, "-of",
                                        "default=noprint_wrappers=1:nokey=1", file.string()});
    std::string text = result.standardOutput;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The seconds of every "key: seconds" an ffmpeg filter printed (silencedetect's "silence_end",
// blackdetect's "black_end"), in order.
inline std::vector<double> reported(const std::string& log, const std::string& key) {
    std::vector<double> times;
    const std::regex pattern(key + R"re(: ?(-?[0-9.]+))re");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), pattern); it != std::sregex_iterator(); ++it)
        times.push_back(std::stod((*it)[1]));
    return times;
}

// What ffmpeg printed running `filter` over the first stream of a kind ("v" or "a") of a file
// or an address.
inline std::string filterLog(const fs::path& input, const std::string& kind, const std::string& filter) {
    return run(tools().ffmpeg, {"-hide_banner", "-nostdin", "-i", input.string(), "-map", "0:" + kind + ":0",
                                "-filter:" + kind, filter, "-f", "null", "-"})
        .standardError;
}

} // namespace MediaClips
