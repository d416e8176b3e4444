#include "media/video_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

using namespace QuarloCore;

namespace {

SourceInfo source(int width, int height, std::optional<HDRTransfer> hdr = std::nullopt) {
    return SourceInfo{10, width, height, 25, hdr, AudioStream{1, 2}};
}

const Rung& rung(const std::string& id) {
    return *std::find_if(Ladder::all().begin(), Ladder::all().end(), [&](const Rung& r) { return r.id == id; });
}

// The value after `option` in the arguments of one output, starting at `from`.
std::string valueAfter(const std::vector<std::string>& arguments, const std::string& option, std::size_t from = 0) {
    auto found = std::find(arguments.begin() + static_cast<long>(from), arguments.end(), option);
    return found == arguments.end() || found + 1 == arguments.end() ? "" : *(found + 1);
}

} // namespace

TEST(VideoCommand, PictureSizeFitsTheRungsBoxWithoutUpscaling) {
    const struct {
        int width, height;
        const char* rung;
        PixelSize size;
    } cases[] = {
        {3840, 2160, "2160uhd", {3840, 2160}}, {3840, 2160, "1080", {1920, 1080}},
        {1920, 1080, "720", {1280, 720}},      {1920, 1080, "480", {854, 480}},
        {1920, 1080, "360", {640, 360}},       {1920, 800, "1080", {1920, 800}},
        {1920, 800, "720", {1280, 534}},       {1080, 1920, "1080", {1080, 1920}},
        {1080, 1920, "720", {720, 1280}},      {1080, 1920, "480", {480, 854}},
        {320, 240, "360", {320, 240}},         {1279, 719, "720", {1280, 720}}, // even sides, within the box
        {321, 241, "360", {322, 242}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoCommand::pictureSize(source(c.width, c.height), rung(c.rung)), c.size)
            << c.width << " x " << c.height << " at " << c.rung;
}

TEST(VideoCommand, OneRunSplitsOneDecodeIntoEveryRung) {
    const X26xEncoder encoder("ultrafast");
    const std::vector<Rung> ladder{rung("1080"), rung("720")};
    const auto command = VideoCommand::make("/in/clip.mov", source(1920, 1080), ladder, encoder, 6, "/out");

    ASSERT_EQ(command.outputs.size(), 2u);
    EXPECT_EQ(command.outputs[0], (EncodedRung{rung("1080"), "/out/v_1080.mp4"}));
    EXPECT_EQ(command.outputs[1], (EncodedRung{rung("720"), "/out/v_720.mp4"}));

    const auto& a = command.arguments;
    const std::vector<std::string> head{"-hide_banner", "-nostdin", "-y", "-i", "/in/clip.mov", "-filter_complex"};
    ASSERT_GT(a.size(), head.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), a.begin()));
    EXPECT_EQ(
        a[head.size()],
        "[0:V:0]fps=25,tpad=stop_mode=clone:stop_duration=10.000000,trim=end=9.980000,split=2[s0][s1];[s0]scale=1920:1080,setsar=1,format=yuv420p[v0];[s1]scale=1280:720,setsar=1,format=yuv420p[v1]");
    EXPECT_EQ(std::count(a.begin(), a.end(), "-i"), 1);

    const auto first = static_cast<std::size_t>(std::find(a.begin(), a.end(), "[v0]") - a.begin());
    const auto second = static_cast<std::size_t>(std::find(a.begin(), a.end(), "[v1]") - a.begin());
    ASSERT_LT(first, second);
    EXPECT_EQ(a[first - 1], "-map");
    EXPECT_EQ(valueAfter(a, "-c:v", first), "libx264");
    EXPECT_EQ(valueAfter(a, "-b:v", first), "5350k");
    EXPECT_EQ(valueAfter(a, "-maxrate", first), "6688k");
    EXPECT_EQ(valueAfter(a, "-bufsize", first), "13376k");
    EXPECT_EQ(valueAfter(a, "-g", first), "150");
    EXPECT_EQ(valueAfter(a, "-b:v", second), "3210k");
    EXPECT_EQ(*(a.begin() + static_cast<long>(second) - 1), "-map");
    EXPECT_EQ(a[second - 2], "/out/v_1080.mp4");
    EXPECT_EQ(a.back(), "/out/v_720.mp4");
    EXPECT_NE(std::find(a.begin() + static_cast<long>(first), a.begin() + static_cast<long>(second), "-an"),
              a.begin() + static_cast<long>(second));
}

TEST(VideoCommand, ThePictureIsProgressiveAtAConstantRateToTheSourcesEnd) {
    SourceInfo interlaced = source(1920, 1080);
    interlaced.interlaced = true;
    interlaced.frameRate = "25/1";
    interlaced.durationSeconds = 4;
    SourceInfo recording = source(2560, 1600);
    recording.fps = 30;
    recording.frameRate = "30/1";
    recording.durationSeconds = 150.023;
    const struct {
        SourceInfo info;
        const char* filters;
    } cases[] = {
        {source(1920, 1080), "fps=25,tpad=stop_mode=clone:stop_duration=10.000000,trim=end=9.980000"},
        {interlaced, "bwdif=mode=send_frame:parity=auto:deint=all,fps=25/1,tpad=stop_mode=clone:stop_duration=4.000000,"
                     "trim=end=3.980000"},
        {recording, "fps=30/1,tpad=stop_mode=clone:stop_duration=150.023000,trim=end=150.006333"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VideoCommand::timelineFilters(c.info), c.filters);
        const auto command = VideoCommand::make("/in/a.mov", c.info, {rung("360")}, X26xEncoder("ultrafast"), 6, "/o");
        EXPECT_EQ(command.arguments[6].rfind("[0:V:0]" + std::string(c.filters) + ",split=1[s0];", 0), 0u)
            << command.arguments[6];
    }
}

TEST(VideoCommand, HDRSourcesKeepHDRInHEVCAndAreToneMappedForH264) {
    const X26xEncoder encoder;
    const std::vector<Rung> ladder{rung("1080hevc"), rung("1080")};
    const auto command =
        VideoCommand::make("/in/hdr.mov", source(1920, 1080, HDRTransfer::pq), ladder, encoder, 6, "/o");
    const std::string& graph = command.arguments[6];
    EXPECT_NE(graph.find("[s0]scale=1920:1080,setsar=1,format=yuv420p10le[v0]"), std::string::npos) << graph;
    EXPECT_NE(graph.find("[s1]scale=1920:1080,setsar=1,zscale=t=linear"), std::string::npos) << graph;
    EXPECT_NE(graph.find("tonemap=tonemap=hable"), std::string::npos) << graph;
    EXPECT_NE(graph.find(",format=yuv420p[v1]"), std::string::npos) << graph;

    const auto hevc = encoder.arguments(rung("1080hevc"), source(1920, 1080, HDRTransfer::pq), 6);
    EXPECT_EQ(valueAfter(hevc, "-profile:v"), "main10");
    EXPECT_EQ(valueAfter(hevc, "-tag:v"), "hvc1");
    EXPECT_EQ(valueAfter(hevc, "-color_trc"), "smpte2084");
    EXPECT_EQ(valueAfter(hevc, "-x265-params"),
              "keyint=150:min-keyint=150:scenecut=0:open-gop=0:log-level=error:repeat-headers=1:hdr10-opt=1");
    SourceInfo mastered = source(1920, 1080, HDRTransfer::pq);
    mastered.masteringDisplay = MasteringDisplay{34000, 16000, 13250, 34500, 7500, 3000, 15635, 16450, 10000000, 50};
    mastered.contentLight = ContentLight{1000, 400};
    EXPECT_EQ(valueAfter(encoder.arguments(rung("1080hevc"), mastered, 6), "-x265-params"),
              "keyint=150:min-keyint=150:scenecut=0:open-gop=0:log-level=error:repeat-headers=1:hdr10-opt=1"
              ":master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50):max-cll=1000,400");
    const auto hlg = encoder.arguments(rung("1080hevc"), source(1920, 1080, HDRTransfer::hlg), 6);
    EXPECT_EQ(valueAfter(hlg, "-color_trc"), "arib-std-b67");
    const auto sdr = encoder.arguments(rung("1080hevc"), source(1920, 1080), 6);
    EXPECT_EQ(valueAfter(sdr, "-profile:v"), "main");
    EXPECT_EQ(valueAfter(sdr, "-color_trc"), "");
    const auto toneMapped = encoder.arguments(rung("1080"), source(1920, 1080, HDRTransfer::pq), 6);
    EXPECT_EQ(valueAfter(toneMapped, "-color_trc"), "bt709");
    EXPECT_EQ(valueAfter(toneMapped, "-force_key_frames"), "expr:gte(t,n_forced*6)");
}

TEST(VideoCommand, ToneMappingIsNeededForAnSDRRungOfAnHDRSource) {
    const std::vector<Rung> hevcOnly{rung("2160uhd"), rung("1080hevc")};
    const std::vector<Rung> mixed{rung("1080hevc"), rung("720")};
    EXPECT_FALSE(VideoCommand::needsToneMapping(source(1920, 1080), mixed));
    EXPECT_FALSE(VideoCommand::needsToneMapping(source(1920, 1080, HDRTransfer::pq), hevcOnly));
    EXPECT_TRUE(VideoCommand::needsToneMapping(source(1920, 1080, HDRTransfer::hlg), mixed));
}

// A filter is named by the second word of a line of the list, after its flags; the legend's
// lines and the filters' descriptions name none.
TEST(VideoCommand, FindsAFilterByTheSecondWordOfALineOfTheFilterList) {
    const std::string list = "Filters:\n"
                             "  T.. = Timeline support\n"
                             "  | = Source or sink filter\n"
                             " ... abench            A->A       Benchmark part of a filtergraph.\n"
                             " .SC zscale            V->V       Apply resizing, colorspace and bit depth conversion.\n"
                             " TSC scale             V->V       Scale the input video size\n"
                             " ... buffersink        V->|       Buffer video frames.\n";
    const std::tuple<std::string, std::string, bool> cases[] = {
        {list, "zscale", true},        {list, "scale", true},
        {list, "abench", true},        {list, "buffersink", true},
        {list, "Apply", false},        {list, "Timeline", false},
        {list, "Filters:", false},     {" TSC scale V->V\n", "zscale", false},
        {"zscale\n", "zscale", false}, // a first word alone
        {"", "zscale", false},
    };
    for (const auto& [text, name, found] : cases)
        EXPECT_EQ(VideoCommand::filterListHas(text, name), found) << name << " in " << text;
}
