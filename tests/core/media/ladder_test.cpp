#include "media/ladder.h"
#include "media/video_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QuarloCore;

namespace {

std::vector<std::string> ids(const std::vector<Rung>& rungs) {
    std::vector<std::string> result;
    for (const auto& rung : rungs) result.push_back(rung.id);
    return result;
}

} // namespace

TEST(Ladder, TableHoldsSevenRungsWithTheirCodecsAndRates) {
    const std::vector<Rung> expected{
        {"2160uhd", 2160, VideoCodec::hevc, 20000, 40000}, {"2160lite", 2160, VideoCodec::hevc, 12038, 24076},
        {"1080hevc", 1080, VideoCodec::hevc, 6019, 12038}, {"1080", 1080, VideoCodec::h264, 6688, 13376},
        {"720", 720, VideoCodec::h264, 4013, 8026},        {"480", 480, VideoCodec::h264, 2000, 4000},
        {"360", 360, VideoCodec::h264, 1070, 2140},
    };
    EXPECT_EQ(Ladder::all(), expected);
}

TEST(Ladder, EncoderTargetGivesBackTheLadderRates) {
    const X26xEncoder encoder;
    const int targets[] = {16000, 9630, 4815, 5350, 3210, 1600, 856};
    for (std::size_t i = 0; i < Ladder::all().size(); ++i)
        EXPECT_EQ(encoder.targetBitrateKbps(Ladder::all()[i]), targets[i]) << Ladder::all()[i].id;
}

TEST(Ladder, RungsForSourceSizes) {
    const std::vector<std::string> all{"2160uhd", "2160lite", "1080hevc", "1080", "720", "480", "360"};
    const std::vector<std::string> hd{"1080hevc", "1080", "720", "480", "360"};
    const struct {
        int width, height;
        std::vector<std::string> rungs;
    } cases[] = {
        {3840, 2160, all},
        {3840, 1600, all},                  // wide enough for 2160
        {2160, 3840, all},                  // portrait: tall enough
        {1080, 1920, hd},                   // portrait 1080: its short side has the lines
        {720, 1280, {"720", "480", "360"}}, // portrait 720: not a 1080 rung of a third of its pixels
        {1920, 800, hd},                    // cinemascope 1080
        {1920, 1080, hd},
        {1440, 1080, hd}, // 4:3 at 1080 lines
        {1919, 1079, {"720", "480", "360"}},
        {1280, 720, {"720", "480", "360"}},
        {854, 480, {"480", "360"}},
        {853, 479, {"360"}},
        {640, 100, {"360"}},
        {639, 360, {"360"}},
        {639, 359, {"360"}}, // too small for all: the 360 fallback
        {320, 240, {"360"}},
        {0, 0, {"360"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(Ladder::rungsForSource(c.width, c.height)), c.rungs) << c.width << " x " << c.height;
}

TEST(Ladder, PosterRungIsTheTallestH264RungFirstOnATie) {
    EXPECT_EQ(Ladder::posterRung(Ladder::all())->id, "1080");
    EXPECT_EQ(Ladder::posterRung(Ladder::rungsForSource(1280, 720))->id, "720");
    const Rung first{"a", 720, VideoCodec::h264, 1, 2};
    const Rung second{"b", 720, VideoCodec::h264, 3, 4};
    EXPECT_EQ(Ladder::posterRung({first, second}), first);
    const std::vector<Rung> hevcOnly(Ladder::all().begin(), Ladder::all().begin() + 3);
    EXPECT_EQ(Ladder::posterRung(hevcOnly), std::nullopt);
    EXPECT_EQ(Ladder::posterRung({}), std::nullopt);
}
