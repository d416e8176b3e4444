// Poster frames from the real ffmpeg, decoded and scored.
#include "foundation/quarlo_error.h"
#include "media/jpeg_codec.h"
#include "media/poster_maker.h"
#include "platform/files.h"
#include "platform/tasks.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace QuarloCore;
namespace fs = std::filesystem;

namespace {

Tools ffmpegTools() { return Tools{QuarloTest::MediaFixtures::ffmpeg(), QuarloTest::MediaFixtures::ffprobe(), {}}; }

} // namespace

TEST(PosterMaker, SamplesTwelveTimesOverTheMiddleOfTheVideo) {
    const std::vector<double> times = PosterMaker::sampleTimes(110);
    ASSERT_EQ(times.size(), 12u);
    EXPECT_DOUBLE_EQ(times.front(), 11);
    EXPECT_DOUBLE_EQ(times.back(), 77);
    for (std::size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], 110 * (0.1 + i * 0.6 / 11), 1e-9);
}

TEST(PosterMaker, PicksAFrameWithPictureContentOverBlackAndFlatGrey) {
    QuarloTest::TempDir dir;
    const fs::path video = dir / "video.mp4";
    // 3.5 s black, 3.5 s flat grey, then 5 s of the test pattern: of the twelve sample times
    // (1.2 s to 8.4 s) only the last three show a picture.
    QuarloTest::MediaFixtures::runFFmpeg({"-f",
                                          "lavfi",
                                          "-i",
                                          "color=c=black:s=320x180:r=25:d=3.5",
                                          "-f",
                                          "lavfi",
                                          "-i",
                                          "color=c=0x808080:s=320x180:r=25:d=3.5",
                                          "-f",
                                          "lavfi",
                                          "-i",
                                          "testsrc2=s=320x180:r=25:d=5",
                                          "-filter_complex",
                                          "[0][1][2]concat=n=3:v=1:a=0",
                                          "-c:v",
                                          "libx264",
                                          "-preset",
                                          "ultrafast",
                                          "-pix_fmt",
                                          "yuv420p",
                                          video.string()});

    const auto scorer = std::make_shared<PictureStatisticsScorer>();
    const Poster poster = runBlocking(PosterMaker::propose(ffmpegTools(), video, 12, scorer));
    ASSERT_TRUE(poster.time);
    EXPECT_GE(*poster.time, 7.0);
    EXPECT_EQ(poster.width, 320);
    EXPECT_EQ(poster.height, 180);
    EXPECT_TRUE(Poster::isGeneratedName(poster.name));
    const RGBImage frame = JPEGCodec::decode(poster.jpeg).value();
    EXPECT_GT(scorer->score(frame), 0);

    // The frames it passed over score nothing.
    for (const double time : {2.0, 5.0}) {
        const Bytes jpeg = runBlocking(PosterMaker::frameJPEG(ffmpegTools(), video, time));
        EXPECT_EQ(scorer->score(JPEGCodec::decode(jpeg).value()), 0) << time;
    }

    // Always the same choice.
    EXPECT_EQ(runBlocking(PosterMaker::propose(ffmpegTools(), video, 12, scorer)), poster);

    poster.write(dir.path());
    EXPECT_EQ(readFile(dir / poster.name), poster.jpeg);
    EXPECT_EQ(readFile(dir / "poster.jpg"), poster.jpeg);
}

TEST(PosterMaker, FailsWhenNoFrameCanBeRead) {
    QuarloTest::TempDir dir;
    writeFileAtomically(dir / "video.mp4", "not a video");
    try {
        runBlocking(
            PosterMaker::propose(ffmpegTools(), dir / "video.mp4", 10, std::make_shared<PictureStatisticsScorer>()));
        ADD_FAILURE();
    } catch (const QuarloError& error) {
        ASSERT_NE(error.as<QuarloError::Tool>(), nullptr) << error.what();
        EXPECT_EQ(error.as<QuarloError::Tool>()->tool, "ffmpeg");
    }

    // A time past the end gives no frame at all.
    const fs::path clip = dir / "clip.mp4";
    QuarloTest::MediaFixtures::makeVideo(clip, {.seconds = 1, .withAudio = false});
    EXPECT_TRUE(runBlocking(PosterMaker::frameJPEG(ffmpegTools(), clip, 30)).empty());
    try {
        runBlocking(PosterMaker::propose(ffmpegTools(), clip, 100, std::make_shared<PictureStatisticsScorer>()));
        ADD_FAILURE();
    } catch (const QuarloError& error) {
        EXPECT_STREQ(error.what(), "no frame of the video could be read");
    }
}
