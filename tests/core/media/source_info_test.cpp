#include "foundation/quarlo_error.h"
#include "media/source_info.h"

#include <gtest/gtest.h>

#include <string>

using namespace QuarloCore;

namespace {

std::string probeJson(const std::string& streams, const std::string& format = R"({"duration": "10.000000"})") {
    return R"({"streams": [)" + streams + R"(], "format": )" + format + "}";
}

const std::string video1080 =
    R"({"index": 0, "codec_type": "video", "width": 1920, "height": 1080, "avg_frame_rate": "30000/1001",
        "r_frame_rate": "30000/1001", "color_transfer": "bt709", "disposition": {"attached_pic": 0}})";

std::string sourceError(const std::string& json) {
    try {
        SourceInfo::parse(json);
    } catch (const QuarloError& error) {
        if (const auto* source = error.as<QuarloError::Source>()) return source->message;
        return std::string("other error: ") + error.what();
    }
    return "no error";
}

} // namespace

TEST(SourceInfo, ReadsTheFirstVideoAndAudioStreams) {
    const auto info = SourceInfo::parse(probeJson(video1080 + R"(, {"index": 1, "codec_type": "audio", "channels": 6},
                         {"index": 2, "codec_type": "audio", "channels": 2})"));
    EXPECT_DOUBLE_EQ(info.durationSeconds, 10.0);
    EXPECT_EQ(info.width, 1920);
    EXPECT_EQ(info.height, 1080);
    EXPECT_NEAR(info.fps, 29.97, 0.001);
    EXPECT_EQ(info.hdr, std::nullopt);
    EXPECT_EQ(info.audio, (AudioStream{1, 6}));
}

TEST(SourceInfo, ReadsTheHDRTransfer) {
    const struct {
        const char* transfer;
        std::optional<HDRTransfer> hdr;
    } cases[] = {{"smpte2084", HDRTransfer::pq},
                 {"arib-std-b67", HDRTransfer::hlg},
                 {"bt709", std::nullopt},
                 {"", std::nullopt}};
    for (const auto& c : cases) {
        const auto info = SourceInfo::parse(probeJson(
            R"({"index": 0, "codec_type": "video", "width": 64, "height": 64, "avg_frame_rate": "25/1", "color_transfer": ")" +
            std::string(c.transfer) + R"("})"));
        EXPECT_EQ(info.hdr, c.hdr) << c.transfer;
        EXPECT_EQ(info.audio, std::nullopt);
    }
}

TEST(SourceInfo, ReadsHDR10MetadataFromTheStreamOrTheFirstFrame) {
    const std::string mastering =
        R"({"side_data_type": "Mastering display metadata", "red_x": "34000/50000", "red_y": "16000/50000",
            "green_x": "13250/50000", "green_y": "34500/50000", "blue_x": "7500/50000", "blue_y": "3000/50000",
            "white_point_x": "15635/50000", "white_point_y": "16450/50000", "min_luminance": "50/10000",
            "max_luminance": "10000000/10000"})";
    const std::string light =
        R"({"side_data_type": "Content light level metadata", "max_content": 1000, "max_average": 400})";
    const MasteringDisplay display{34000, 16000, 13250, 34500, 7500, 3000, 15635, 16450, 10000000, 50};
    const std::string pq =
        R"({"index": 0, "codec_type": "video", "width": 64, "height": 64, "avg_frame_rate": "25/1", "color_transfer": "smpte2084")";

    const auto fromStream =
        SourceInfo::parse(probeJson(pq + R"(, "side_data_list": [)" + mastering + "," + light + "]}"));
    EXPECT_EQ(fromStream.masteringDisplay, display);
    EXPECT_EQ(fromStream.contentLight, (ContentLight{1000, 400}));

    SourceInfo fromFrame = SourceInfo::parse(probeJson(pq + "}"));
    EXPECT_EQ(fromFrame.masteringDisplay, std::nullopt);
    SourceInfo::addFrameSideData(fromFrame,
                                 R"({"frames": [{"side_data_list": [)" + mastering + "," + light +
                                     R"(, {"side_data_type": "H.26[45] User Data Unregistered SEI message"}]}]})");
    EXPECT_EQ(fromFrame, fromStream);

    // Values out of range, or unreadable output, leave the metadata out rather than fail.
    SourceInfo broken = SourceInfo::parse(probeJson(pq + "}"));
    SourceInfo::addFrameSideData(broken,
                                 R"({"frames": [{"side_data_list": [{"side_data_type": "Mastering display metadata",
        "red_x": "1/0"}, {"side_data_type": "Content light level metadata", "max_content": -1, "max_average": 1}]}]})");
    SourceInfo::addFrameSideData(broken, "not json");
    EXPECT_EQ(broken.masteringDisplay, std::nullopt);
    EXPECT_EQ(broken.contentLight, std::nullopt);
}

TEST(SourceInfo, SkipsCoverArtAndSwapsSidesOfARotatedStream) {
    const auto info = SourceInfo::parse(probeJson(
        R"({"index": 0, "codec_type": "video", "width": 600, "height": 600, "avg_frame_rate": "0/0",
            "disposition": {"attached_pic": 1}},
           {"index": 1, "codec_type": "video", "width": 1920, "height": 1080, "avg_frame_rate": "0/0",
            "r_frame_rate": "25/1", "side_data_list": [{"side_data_type": "Display Matrix", "rotation": -90}]})"));
    EXPECT_EQ(info.width, 1080);
    EXPECT_EQ(info.height, 1920);
    EXPECT_DOUBLE_EQ(info.fps, 25.0); // r_frame_rate when the average is unknown
}

TEST(SourceInfo, ReadsAnyRotationAndIgnoresStreamIndexesBeyondAnInteger) {
    const auto info = SourceInfo::parse(probeJson(
        R"({"index": 0, "codec_type": "video", "width": 16, "height": 9, "avg_frame_rate": "25/1",
            "side_data_list": [{"rotation": -9223372036854775808}]},
           {"index": 4294967296, "codec_type": "audio", "channels": 2})"));
    EXPECT_EQ(std::pair(info.width, info.height), (std::pair{16, 9}));
    EXPECT_EQ(info.audio, std::nullopt);
    const auto turned = SourceInfo::parse(probeJson(
        R"({"index": 0, "codec_type": "video", "width": 16, "height": 9, "avg_frame_rate": "25/1", "tags": {"rotate": "-270"}})"));
    EXPECT_EQ(std::pair(turned.width, turned.height), (std::pair{9, 16}));
}

TEST(SourceInfo, TheDisplayedSizeStretchesTheWidthByTheSampleAspectRatioBeforeTurning) {
    const struct {
        int width, height;
        const char* ratio;
        const char* rotation;
        std::pair<int, int> shown;
    } cases[] = {
        {1440, 1080, "4:3", "0", {1920, 1080}},  // anamorphic 16:9
        {720, 576, "64:45", "0", {1024, 576}},   // PAL widescreen
        {720, 480, "8:9", "0", {640, 480}},      // narrower than coded
        {1440, 1080, "4:3", "90", {1080, 1920}}, // stretched as coded, then turned
        {1920, 1080, "1:1", "0", {1920, 1080}},
        {1920, 1080, "0:1", "0", {1920, 1080}}, // unknown: square
        {1920, 1080, "N/A", "0", {1920, 1080}},
        {1920, 1080, "-4:3", "0", {1920, 1080}},
        {1920, 1080, "4:0", "0", {1920, 1080}},
        {1920, 1080, "1000:1", "0", {1920, 1080}}, // beyond any real format's
        {1, 8, "1:3", "0", {1, 8}},                // never narrower than a pixel
    };
    for (const auto& c : cases) {
        const auto info = SourceInfo::parse(
            probeJson(R"({"index": 0, "codec_type": "video", "width": )" + std::to_string(c.width) + R"(, "height": )" +
                      std::to_string(c.height) + R"(, "avg_frame_rate": "25/1", "sample_aspect_ratio": ")" + c.ratio +
                      R"(", "tags": {"rotate": ")" + c.rotation + R"("}})"));
        EXPECT_EQ(std::pair(info.width, info.height), c.shown) << c.width << "x" << c.height << " " << c.ratio;
    }
    // A ratio that stretches the width past what the size can hold is refused as a size.
    EXPECT_EQ(sourceError(probeJson(R"({"index": 0, "codec_type": "video", "width": 2000000000, "height": 8,
                                       "avg_frame_rate": "25/1", "sample_aspect_ratio": "99:1"})")),
              "the video stream has no dimensions");
}

TEST(SourceInfo, ARateBeyondAnyCamerasCountsAsNone) {
    const auto fps = [](std::string average, std::string real) {
        const auto json =
            probeJson(R"({"index": 0, "codec_type": "video", "width": 8, "height": 8, "avg_frame_rate": ")" + average +
                      R"(", "r_frame_rate": ")" + real + R"("})");
        try {
            return std::to_string(SourceInfo::parse(json).fps);
        } catch (const QuarloError& error) {
            return std::string(error.what());
        }
    };
    const std::string none = "the video stream has no frame rate";
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"1e308/1e-308", "25/1", "25.000000"},
        {"1e-308/1e308", "25/1", "25.000000"},
        {"1e308/1e-308", "1e308/1e-308", none},
        {"90000/1", "1001/1", none},
        {"1000/1", "0/0", "1000.000000"},
        {"1/1000", "0/0", "0.001000"},
        {"nan/1", "inf/1", none},
    };
    for (const auto& [average, real, expected] : cases)
        EXPECT_EQ(fps(average, real), expected) << average << " " << real;
}

// The rate the renditions are encoded at: the base rate on which every frame falls, so that a
// recording whose picture stands still for minutes counts at its nominal rate.
TEST(SourceInfo, ReadsTheRateEveryFrameFallsOnAndWhetherTheFramesAreInterlaced) {
    const struct {
        const char* average;
        const char* base;
        const char* fieldOrder; // "" for none
        double fps;
        const char* frameRate;
        bool interlaced;
    } cases[] = {
        {"30000/1001", "30000/1001", "progressive", 29.97, "30000/1001", false},
        {"3/150", "30/1", "", 30, "30/1", false},                // a screen recording's few frames
        {"25/1", "50/1", "tt", 25, "25/1", true},                // an interlaced stream's field rate
        {"25/1", "50/1", "progressive", 50, "50/1", false},      // progressive at 50 with frames left out
        {"30000/1001", "240/1", "", 29.97, "30000/1001", false}, // a base rate beyond any camera's
        {"0/0", "24000/1001", "bb", 23.976, "24000/1001", true},
        {"25/1", "0/0", "tb", 25, "25/1", true},
        {"25/1", "25/1", "bt", 25, "25/1", true},
        {"25/1", "25/1", "unknown", 25, "25/1", false},
    };
    for (const auto& c : cases) {
        std::string stream = R"({"index": 0, "codec_type": "video", "width": 8, "height": 8, "avg_frame_rate": ")" +
                             std::string(c.average) + R"(", "r_frame_rate": ")" + c.base + "\"";
        if (*c.fieldOrder) stream += R"(, "field_order": ")" + std::string(c.fieldOrder) + "\"";
        const auto info = SourceInfo::parse(probeJson(stream + "}"));
        EXPECT_NEAR(info.fps, c.fps, 0.001) << c.average << " " << c.base;
        EXPECT_EQ(info.frameRate, c.frameRate) << c.average << " " << c.base;
        EXPECT_EQ(info.interlaced, c.interlaced) << c.fieldOrder;
    }
}

TEST(SourceInfo, RefusesFilesThatLackWhatAPublishNeeds) {
    const struct {
        std::string json, message;
    } cases[] = {
        {probeJson(R"({"index": 0, "codec_type": "audio", "channels": 2})"), "the file has no video stream"},
        {probeJson(R"({"index": 0, "codec_type": "video", "width": 1, "height": 1, "avg_frame_rate": "1/1",
                       "disposition": {"attached_pic": 1}})"),
         "the file has no video stream"},
        {probeJson(R"({"index": 0, "codec_type": "video", "width": 0, "height": 0, "avg_frame_rate": "25/1"})"),
         "the video stream has no dimensions"},
        {probeJson(R"({"index": 0, "codec_type": "video", "height": 10, "avg_frame_rate": "25/1"})"),
         "the video stream has no dimensions"},
        {probeJson(
             R"({"index": 0, "codec_type": "video", "width": 4294967297, "height": 10, "avg_frame_rate": "25/1"})"),
         "the video stream has no dimensions"},
        {probeJson(R"({"index": 0, "codec_type": "video", "width": 10, "height": 10, "avg_frame_rate": "0/0",
                       "r_frame_rate": "0/0"})"),
         "the video stream has no frame rate"},
        {probeJson(video1080, "{}"), "the file has no known duration"},
        {probeJson(video1080, R"({"duration": "0.000000"})"), "the file has no known duration"},
        {probeJson(video1080, R"({"duration": "N/A"})"), "the file has no known duration"},
    };
    for (const auto& c : cases) EXPECT_EQ(sourceError(c.json), c.message) << c.json;
}

TEST(SourceInfo, TakesTheVideoStreamsDurationWhenTheFormatHasNone) {
    const auto info = SourceInfo::parse(probeJson(
        R"({"index": 0, "codec_type": "video", "width": 8, "height": 8, "avg_frame_rate": "25/1", "duration": "4.5"})",
        "{}"));
    EXPECT_DOUBLE_EQ(info.durationSeconds, 4.5);
}

TEST(SourceInfo, UnreadableOutputIsAToolError) {
    try {
        SourceInfo::parse("not json");
        FAIL() << "no error";
    } catch (const QuarloError& error) {
        const auto* tool = error.as<QuarloError::Tool>();
        ASSERT_NE(tool, nullptr);
        EXPECT_EQ(tool->tool, "ffprobe");
    }
}

TEST(SourceInfo, ProbeArguments) {
    EXPECT_EQ(SourceInfo::probeArguments("/in/a b.mov"),
              (std::vector<std::string>{"-v", "error", "-print_format", "json", "-show_format", "-show_streams",
                                        "/in/a b.mov"}));
}
