#include "foundation/quarlo_error.h"
#include "media/source_info.h"
#include "media_clips.h"
#include "platform/tasks.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace QuarloCore;

namespace {

std::string sourceError(const std::filesystem::path& file) {
    try {
        runBlocking(SourceInfo::probe(file, MediaClips::tools()));
    } catch (const QuarloError& error) {
        if (const auto* source = error.as<QuarloError::Source>()) return source->message;
        return std::string("other error: ") + error.what();
    }
    return "no error";
}

} // namespace

TEST(SourceInfoLive, ProbesSizeRateDurationAndAudio) {
    QuarloTest::TempDir directory;
    const auto file = directory / "clip.mp4";
    QuarloTest::MediaFixtures::makeVideo(file, {.seconds = 2, .width = 320, .height = 180, .fps = 30});
    const auto info = runBlocking(SourceInfo::probe(file, MediaClips::tools()));
    EXPECT_NEAR(info.durationSeconds, 2.0, 0.1);
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 180);
    EXPECT_DOUBLE_EQ(info.fps, 30);
    EXPECT_EQ(info.hdr, std::nullopt);
    EXPECT_EQ(info.audio, (AudioStream{1, 2}));
}

TEST(SourceInfoLive, ProbesSurroundAudioAndNoAudio) {
    QuarloTest::TempDir directory;
    const auto surround = directory / "surround.mov";
    QuarloTest::MediaFixtures::makeVideo(surround, {.seconds = 1, .audioChannels = 6});
    EXPECT_EQ(runBlocking(SourceInfo::probe(surround, MediaClips::tools())).audio, (AudioStream{1, 6}));
    const auto silent = directory / "silent.mp4";
    QuarloTest::MediaFixtures::makeVideo(silent, {.seconds = 1, .withAudio = false});
    EXPECT_EQ(runBlocking(SourceInfo::probe(silent, MediaClips::tools())).audio, std::nullopt);
}

TEST(SourceInfoLive, ProbesThePQTransfer) {
    QuarloTest::TempDir directory;
    const auto file = MediaClips::makePQVideo(directory / "pq.mp4", 320, 240, 1);
    EXPECT_EQ(runBlocking(SourceInfo::probe(file, MediaClips::tools())).hdr, HDRTransfer::pq);
}

TEST(SourceInfoLive, RefusesFilesThatLackWhatAPublishNeeds) {
    QuarloTest::TempDir directory;
    // Audio only.
    QuarloTest::MediaFixtures::makeAudioOnly(directory / "audio.m4a", 1);
    EXPECT_EQ(sourceError(directory / "audio.m4a"), "the file has no video stream");
    // A transport stream that declares a video stream whose packets were all dropped.
    QuarloTest::MediaFixtures::runFFmpeg({"-f",
                                          "lavfi",
                                          "-i",
                                          "testsrc2=s=160x120:d=1",
                                          "-f",
                                          "lavfi",
                                          "-i",
                                          "sine=d=1",
                                          "-map",
                                          "0",
                                          "-map",
                                          "1",
                                          "-c:v",
                                          "libx264",
                                          "-preset",
                                          "ultrafast",
                                          "-bsf:v",
                                          "noise=drop=1",
                                          "-c:a",
                                          "aac",
                                          "-f",
                                          "mpegts",
                                          (directory / "empty-video.ts").string()});
    EXPECT_EQ(sourceError(directory / "empty-video.ts"), "the video stream has no dimensions");
    // A raw H.264 stream has no duration.
    QuarloTest::MediaFixtures::runFFmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x120:d=1", "-c:v", "libx264", "-preset",
                                          "ultrafast", "-f", "h264", (directory / "raw.h264").string()});
    EXPECT_EQ(sourceError(directory / "raw.h264"), "the file has no known duration");
}

TEST(SourceInfoLive, AFileFFprobeCannotReadIsAToolError) {
    QuarloTest::TempDir directory;
    MediaClips::run("/bin/sh", {"-c", "echo 'not a video' > '" + (directory / "notes.mov").string() + "'"});
    try {
        runBlocking(SourceInfo::probe(directory / "notes.mov", MediaClips::tools()));
        FAIL() << "no error";
    } catch (const QuarloError& error) {
        const auto* tool = error.as<QuarloError::Tool>();
        ASSERT_NE(tool, nullptr) << error.what();
        EXPECT_EQ(tool->tool, "ffprobe");
        EXPECT_TRUE(tool->detail.starts_with("exit status: 1\n")) << tool->detail;
        EXPECT_NE(tool->detail.find("notes.mov"), std::string::npos) << tool->detail;
    }
}
