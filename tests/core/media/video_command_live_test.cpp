#include "media/tool_runner.h"
#include "media/video_command.h"
#include "media_clips.h"
#include "platform/tasks.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <sstream>

using namespace QuarloCore;

namespace {

const Rung& rung(const std::string& id) {
    return *std::find_if(Ladder::all().begin(), Ladder::all().end(), [&](const Rung& r) { return r.id == id; });
}

// The presentation times of the key frames of a file's video.
std::vector<double> keyFrameTimes(const std::filesystem::path& file) {
    auto result = MediaClips::run(MediaClips::tools().ffprobe,
                                  {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time,flags",
                                   "-of", "csv=print_section=0", file.string()});
    std::vector<double> times;
    std::istringstream lines(result.standardOutput);
    std::string line;
    while (std::getline(lines, line)) {
        const auto comma = line.find(',');
        if (comma != std::string::npos && line.find('K', comma) != std::string::npos)
            times.push_back(std::stod(line.substr(0, comma)));
    }
    std::sort(times.begin(), times.end());
    return times;
}

} // namespace

TEST(VideoCommandLive, OneRunEncodesTwoRungsNearTheirTargets) {
    QuarloTest::TempDir directory;
    const auto source = directory / "source.mp4";
    QuarloTest::MediaFixtures::makeVideo(source, {.seconds = 4, .width = 1280, .height = 720});
    const auto info = runBlocking(SourceInfo::probe(source, MediaClips::tools()));
    const X26xEncoder encoder("ultrafast");
    const std::vector<Rung> ladder{rung("1080hevc"), rung("360")};
    const auto command = VideoCommand::make(source, info, ladder, encoder, /*keyFrameInterval=*/1, directory.path());

    std::mutex mutex;
    std::vector<double> progress;
    runBlocking(ToolRunner::runFFmpeg(MediaClips::tools().ffmpeg, command.arguments, [&](double seconds) {
        std::lock_guard lock(mutex);
        progress.push_back(seconds);
    }));
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_NEAR(progress.back(), 4.0, 0.2);

    const struct {
        const char* codec;
        const char* size;
        const char* tag;
        int target;
    } expected[] = {{"hevc", "1280x720", "hvc1", 4815}, {"h264", "640x360", "avc1", 856}};
    for (std::size_t i = 0; i < ladder.size(); ++i) {
        const auto& file = command.outputs[i].file;
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        EXPECT_EQ(MediaClips::probeEntry(file, "v", "stream=codec_name"), expected[i].codec);
        EXPECT_EQ(MediaClips::probeEntry(file, "v", "stream=width") + "x" +
                      MediaClips::probeEntry(file, "v", "stream=height"),
                  expected[i].size);
        EXPECT_EQ(MediaClips::probeEntry(file, "v", "stream=codec_tag_string"), expected[i].tag);
        EXPECT_EQ(MediaClips::run(MediaClips::tools().ffprobe, {"-v", "error", "-show_entries", "stream=codec_type",
                                                                "-of", "csv=print_section=0", file.string()})
                      .standardOutput,
                  "video\n"); // no audio in the video files
        const double kbps = std::stod(MediaClips::probeEntry(file, "v", "stream=bit_rate")) / 1000;
        EXPECT_NEAR(kbps, expected[i].target, 0.3 * expected[i].target) << file;
        const auto keys = keyFrameTimes(file);
        EXPECT_EQ(keys, (std::vector<double>{0, 1, 2, 3})) << file;
    }
}

TEST(VideoCommandLive, HDRSourceKeepsPQInHEVCAndIsToneMappedForH264) {
    QuarloTest::TempDir directory;
    const auto source = MediaClips::makePQVideo(directory / "pq.mp4", 640, 360, 1);
    const auto info = runBlocking(SourceInfo::probe(source, MediaClips::tools()));
    ASSERT_EQ(info.hdr, HDRTransfer::pq);
    const std::vector<Rung> ladder{rung("1080hevc"), rung("360")};
    ASSERT_TRUE(VideoCommand::needsToneMapping(info, ladder));
    ASSERT_TRUE(runBlocking(VideoCommand::hasFilter(MediaClips::tools().ffmpeg, "zscale")));
    const auto command = VideoCommand::make(source, info, ladder, X26xEncoder("ultrafast"), 6, directory.path());
    runBlocking(ToolRunner::runFFmpeg(MediaClips::tools().ffmpeg, command.arguments));

    const auto& hevc = command.outputs[0].file;
    EXPECT_EQ(MediaClips::probeEntry(hevc, "v", "stream=pix_fmt"), "yuv420p10le");
    EXPECT_EQ(MediaClips::probeEntry(hevc, "v", "stream=color_transfer"), "smpte2084");
    EXPECT_EQ(MediaClips::probeEntry(hevc, "v", "stream=profile"), "Main 10");
    // The source's HDR10 metadata reaches the published rendition.
    ASSERT_TRUE(info.masteringDisplay);
    SourceInfo encoded = runBlocking(SourceInfo::probe(hevc, MediaClips::tools()));
    EXPECT_EQ(encoded.masteringDisplay, info.masteringDisplay);
    EXPECT_EQ(encoded.masteringDisplay->maxLuminance, 10000000); // 1000 cd/m²
    EXPECT_EQ(encoded.contentLight, (ContentLight{1000, 400}));
    const auto& h264 = command.outputs[1].file;
    EXPECT_EQ(MediaClips::probeEntry(h264, "v", "stream=pix_fmt"), "yuv420p");
    EXPECT_EQ(MediaClips::probeEntry(h264, "v", "stream=color_transfer"), "bt709");
    EXPECT_EQ(MediaClips::probeEntry(h264, "v", "stream=color_primaries"), "bt709");
}

TEST(VideoCommandLive, FilterListOfThisFFmpeg) {
    const auto ffmpeg = MediaClips::tools().ffmpeg;
    EXPECT_TRUE(runBlocking(VideoCommand::hasFilter(ffmpeg, "loudnorm")));
    EXPECT_TRUE(runBlocking(VideoCommand::hasFilter(ffmpeg, "ebur128")));
    EXPECT_FALSE(runBlocking(VideoCommand::hasFilter(ffmpeg, "nosuchfilter")));
}

TEST(VideoCommandLive, APortraitSourceKeepsItsPixelsInSquarePixels) {
    QuarloTest::TempDir directory;
    const auto source = directory / "portrait.mp4";
    QuarloTest::MediaFixtures::makeVideo(source, {.seconds = 1, .width = 1080, .height = 1920});
    const auto info = runBlocking(SourceInfo::probe(source, MediaClips::tools()));
    const std::vector<Rung> ladder = Ladder::rungsForSource(info.width, info.height);
    ASSERT_EQ(ladder.front().id, "1080hevc");
    const std::vector<Rung> encoded{rung("1080"), rung("480")};
    const auto command = VideoCommand::make(source, info, encoded, X26xEncoder("ultrafast"), 1, directory.path());
    runBlocking(ToolRunner::runFFmpeg(MediaClips::tools().ffmpeg, command.arguments));
    const char* sizes[] = {"1080x1920", "480x854"};
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const auto& file = command.outputs[i].file;
        EXPECT_EQ(MediaClips::probeEntry(file, "v", "stream=width") + "x" +
                      MediaClips::probeEntry(file, "v", "stream=height"),
                  sizes[i]);
        const std::string aspect = MediaClips::probeEntry(file, "v", "stream=sample_aspect_ratio");
        EXPECT_EQ(aspect, "1:1") << file;
    }
}
