// Small media files made at test time from ffmpeg's lavfi sources (a test pattern and a sine
// tone). Each call runs ffmpeg and fails the test when ffmpeg is missing or fails. Call from
// the test's own thread, never from a core task.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace QuarloTest {

// What makeVideo makes.
struct VideoOptions {
    double seconds = 2;
    int width = 320;
    int height = 240;
    int fps = 25;
    bool withAudio = true;
    int audioChannels = 2;
    // "h264", "hevc", "vp9", "prores" or "mpeg4"; any other text is taken as ffmpeg's
    // encoder name.
    std::string codec = "h264";
};

class MediaFixtures {
public:
    using VideoOptions = QuarloTest::VideoOptions;

    // The container follows the file's extension (".mp4", ".mov", ".mkv", ".webm", …).
    static void makeVideo(const std::filesystem::path& path, const VideoOptions& options = {});
    // A sine tone; the format follows the extension (".m4a", ".wav", ".flac", ".mp3", …).
    static void makeAudioOnly(const std::filesystem::path& path, double seconds = 2, int channels = 2);
    // One frame of the test pattern: ".jpg"/".jpeg" or ".png".
    static void makeStill(const std::filesystem::path& path, int width, int height);

    // The ffmpeg and ffprobe programs on the search path; the test fails when one is missing.
    static std::filesystem::path ffmpeg();
    static std::filesystem::path ffprobe();

    // Runs ffmpeg with the given arguments after "-hide_banner -loglevel error -nostdin -y"; the test
    // fails with ffmpeg's error text when it does not exit with status 0.
    static void runFFmpeg(const std::vector<std::string>& arguments);

    // The seconds of media that ffmpeg decodes from `url` with its first video and audio stream.
    static double decodedSeconds(const std::string& url);
};

} // namespace QuarloTest
