#include "support/media_fixtures.h"

#include "platform/process.h"
#include "platform/tasks.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace QuarloTest {

namespace fs = std::filesystem;
using namespace QuarloCore;

namespace {

[[noreturn]] void fail(const std::string& message) {
    ADD_FAILURE() << message;
    throw std::runtime_error(message);
}

fs::path tool(const char* name) {
    const auto found = findOnSearchPath(name);
    if (!found) fail(std::string(name) + " is not installed (not found on PATH); it makes the media fixtures");
    return *found;
}

std::string number(double value) {
    std::string text = std::to_string(value);
    while (text.size() > 1 && text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

std::vector<std::string> videoEncoder(const std::string& codec) {
    if (codec == "h264") return {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    if (codec == "hevc" || codec == "h265")
        return {"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-x265-params", "log-level=error"};
    if (codec == "vp9") return {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-pix_fmt", "yuv420p"};
    if (codec == "prores") return {"-c:v", "prores_ks", "-profile:v", "0"};
    if (codec == "mpeg4") return {"-c:v", "mpeg4"};
    return {"-c:v", codec};
}

std::string sine(double seconds) { return "sine=frequency=440:sample_rate=48000:duration=" + number(seconds); }

} // namespace

fs::path MediaFixtures::ffmpeg() { return tool("ffmpeg"); }
fs::path MediaFixtures::ffprobe() { return tool("ffprobe"); }

void MediaFixtures::runFFmpeg(const std::vector<std::string>& arguments) {
    const fs::path program = ffmpeg();
    std::vector<std::string> all = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    ProcessResult result;
    try {
        result = runBlocking(runProcess(program, all));
    } catch (const std::exception& error) {
        fail(std::string("ffmpeg did not run: ") + error.what());
    }
    if (result.termination != ProcessTermination{ProcessTermination::Kind::exit, 0}) {
        std::string command = program.string();
        for (const auto& argument : all) command += " " + argument;
        fail("ffmpeg failed (" +
             std::string(result.termination.kind == ProcessTermination::Kind::exit ? "exit status " : "signal ") +
             std::to_string(result.termination.value) + "): " + command + "\n" + result.standardError);
    }
}

void MediaFixtures::makeVideo(const fs::path& path, const VideoOptions& options) {
    std::vector<std::string> arguments = {"-f", "lavfi", "-i",
                                          "testsrc2=duration=" + number(options.seconds) +
                                              ":size=" + std::to_string(options.width) + "x" +
                                              std::to_string(options.height) + ":rate=" + std::to_string(options.fps)};
    if (options.withAudio) {
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i", sine(options.seconds)});
    }
    const auto encoder = videoEncoder(options.codec);
    arguments.insert(arguments.end(), encoder.begin(), encoder.end());
    if (options.withAudio) {
        arguments.insert(arguments.end(), {"-ac", std::to_string(options.audioChannels)});
    }
    arguments.push_back(path.string());
    runFFmpeg(arguments);
}

void MediaFixtures::makeAudioOnly(const fs::path& path, double seconds, int channels) {
    runFFmpeg({"-f", "lavfi", "-i", sine(seconds), "-ac", std::to_string(channels), path.string()});
}

void MediaFixtures::makeStill(const fs::path& path, int width, int height) {
    runFFmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height),
               "-frames:v", "1", "-update", "1", path.string()});
}

double MediaFixtures::decodedSeconds(const std::string& url) {
    std::vector<std::string> arguments{"-hide_banner", "-nostdin", "-v",   "error", "-i", url,
                                       "-map",         "0:v:0",    "-map", "0:a:0", "-f", "null",
                                       "-progress",    "pipe:1",   "-"};
    const auto result = QuarloCore::runBlocking(QuarloCore::runProcess(ffmpeg(), arguments));
    EXPECT_EQ(result.termination, QuarloCore::ProcessTermination{}) << result.standardError;
    double seconds = 0;
    std::istringstream lines(result.standardOutput);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("out_time_us=") && line != "out_time_us=N/A") seconds = std::stod(line.substr(12)) / 1e6;
    return seconds;
}

} // namespace QuarloTest
