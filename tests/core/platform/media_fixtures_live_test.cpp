#include "platform/json.h"
#include "platform/process.h"
#include "platform/tasks.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

using namespace QuarloCore;
using QuarloTest::MediaFixtures;

namespace {

json::value probe(const std::filesystem::path& file) {
    const ProcessResult result =
        runBlocking(runProcess(MediaFixtures::ffprobe(), {"-v", "error", "-print_format", "json", "-show_format",
                                                          "-show_streams", file.string()}));
    EXPECT_EQ(result.termination, (ProcessTermination{ProcessTermination::Kind::exit, 0})) << result.standardError;
    return parseJson(result.standardOutput);
}

} // namespace

TEST(MediaFixtures, MakesClipsStillsAndAudioThatFfprobeReads) {
    QuarloTest::TempDir dir;
    MediaFixtures::makeVideo(dir / "clip.mp4", {.seconds = 2, .width = 320, .height = 180, .audioChannels = 1});
    const json::value clip = probe(dir / "clip.mp4");
    const auto& streams = clip.at("streams").as_array();
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].at("codec_name"), "h264");
    EXPECT_EQ(streams[0].at("width"), 320);
    EXPECT_EQ(streams[0].at("height"), 180);
    EXPECT_EQ(streams[1].at("codec_type"), "audio");
    EXPECT_EQ(streams[1].at("channels"), 1);
    const double duration = std::stod(std::string(clip.at("format").at("duration").as_string()));
    EXPECT_NEAR(duration, 2.0, 0.1);

    MediaFixtures::makeVideo(dir / "silent.mov", {.seconds = 1, .withAudio = false, .codec = "prores"});
    const json::value silent = probe(dir / "silent.mov");
    ASSERT_EQ(silent.at("streams").as_array().size(), 1u);
    EXPECT_EQ(silent.at("streams").as_array()[0].at("codec_name"), "prores");

    MediaFixtures::makeAudioOnly(dir / "tone.m4a", 1, 6);
    const json::value tone = probe(dir / "tone.m4a");
    EXPECT_EQ(tone.at("streams").as_array()[0].at("channels"), 6);

    MediaFixtures::makeStill(dir / "poster.jpg", 64, 48);
    const json::value still = probe(dir / "poster.jpg");
    EXPECT_EQ(still.at("streams").as_array()[0].at("codec_name"), "mjpeg");
    EXPECT_EQ(still.at("streams").as_array()[0].at("width"), 64);
}
