// The checks of a build before it encodes, with a stand-in ffmpeg that records its calls, and
// the small rules of the build.
#include "foundation/quarlo_error.h"
#include "platform/files.h"
#include "platform/tasks.h"
#include "publishing_support.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace QuarloCore;
using namespace PublishingSupport;
using QuarloTest::TempDir;

namespace {

const Rung h264Rung{"360", 360, VideoCodec::h264, 1070, 2140};
const Rung hevcRung{"360hevc", 360, VideoCodec::hevc, 1070, 2140};

class BuildChecks : public ::testing::Test {
protected:
    // An ffmpeg that lists `filters` for "-filters" and fails every other run.
    void standInFFmpeg(const std::string& filters) {
        writeFileAtomically(ffmpeg, "#!/bin/sh\necho \"$@\" >> '" + calls.string() + "'\n" +
                                        "if [ \"$2\" = \"-filters\" ]; then printf '%s\\n' '" + filters +
                                        "'; exit 0; fi\nexit 3\n");
        ::chmod(ffmpeg.c_str(), 0755);
    }
    std::vector<std::string> recordedCalls() const {
        std::vector<std::string> lines;
        if (!std::filesystem::exists(calls)) return lines;
        std::istringstream text(readTextFile(calls));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }

    // The case of the QuarloError that the build throws.
    std::string buildFailure(std::optional<HDRTransfer> hdr, std::vector<Rung> ladder) {
        Inspection inspection;
        inspection.source = directory / "source.mov";
        inspection.info.durationSeconds = 2;
        inspection.info.width = 640;
        inspection.info.height = 360;
        inspection.info.fps = 25;
        inspection.info.hdr = hdr;
        inspection.ladder = std::move(ladder);
        Tools tools{ffmpeg, "/nonexistent/ffprobe", "/nonexistent/packager"};
        const Publisher pipeline = testPublisher(Destination(nullptr, ""), directory.path(), tools);
        const auto error = thrownQuarloError([&] {
            runBlocking(pipeline.build(
                inspection, VideoDetails("T", std::nullopt, std::nullopt, VideoVisibility::public_), AudioLoudness::web,
                {}, directory / "intermediate", directory / "publish", std::nullopt, std::nullopt, {}));
        });
        if (!error) return "none";
        if (const auto* config = error->as<QuarloError::Config>()) return "config: " + config->message;
        if (const auto* tool = error->as<QuarloError::Tool>()) return "tool: " + tool->tool;
        return "another case";
    }

    TempDir directory;
    std::filesystem::path ffmpeg = directory / "ffmpeg";
    std::filesystem::path calls = directory / "calls";
};

} // namespace

TEST_F(BuildChecks, RefusesAnHDRSourceWithSDRRungsWhenFFmpegLacksZscale) {
    standInFFmpeg(" ..C scale             V->V       Scale the input video size");
    EXPECT_EQ(buildFailure(HDRTransfer::pq, {hevcRung, h264Rung}),
              "config: this HDR source needs an ffmpeg with the zscale filter (libzimg) to make its SDR renditions");
    EXPECT_EQ(recordedCalls(), std::vector<std::string>{"-hide_banner -filters"}); // nothing encoded
    EXPECT_TRUE(std::filesystem::is_directory(directory / "intermediate" / "encode"));
    EXPECT_TRUE(std::filesystem::is_directory(directory / "intermediate" / "package"));
    EXPECT_TRUE(std::filesystem::is_directory(directory / "publish"));
}

TEST_F(BuildChecks, GoesOnToEncodeWhenZscaleIsThere) {
    standInFFmpeg(" .SC zscale            V->V       Apply resizing, colorspace and bit depth conversion.");
    EXPECT_EQ(buildFailure(HDRTransfer::hlg, {h264Rung}), "tool: ffmpeg");
    const auto made = recordedCalls();
    ASSERT_GE(made.size(), 2u);
    EXPECT_EQ(made[0], "-hide_banner -filters");
}

TEST_F(BuildChecks, AsksForFiltersOnlyWhenARungIsToneMapped) {
    standInFFmpeg(" ..C scale             V->V       Scale the input video size");
    for (auto [hdr, ladder] : {std::pair{std::optional<HDRTransfer>(), std::vector<Rung>{h264Rung}},
                               std::pair{std::optional<HDRTransfer>(HDRTransfer::pq), std::vector<Rung>{hevcRung}}}) {
        std::filesystem::remove(calls);
        EXPECT_EQ(buildFailure(hdr, ladder), "tool: ffmpeg");
        for (const auto& call : recordedCalls()) EXPECT_EQ(call.find("-filters"), std::string::npos) << call;
    }
}

TEST(Build, TakesThePosterFromTheTallestH264Rendition) {
    const Rung hevc{"1080hevc", 1080, VideoCodec::hevc, 6019, 12038};
    const Rung tall{"720", 720, VideoCodec::h264, 4013, 8026};
    const Rung twin{"720b", 720, VideoCodec::h264, 4013, 8026};
    const Rung small{"360", 360, VideoCodec::h264, 1070, 2140};
    const auto encoded = [](const Rung& rung) { return EncodedRung{rung, "/e/v_" + rung.id + ".mp4"}; };
    EXPECT_EQ(Publisher::posterRendition({encoded(hevc), encoded(small), encoded(tall), encoded(twin)}), encoded(tall));
    EXPECT_EQ(Publisher::posterRendition({encoded(hevc)}), std::nullopt);
    EXPECT_EQ(Publisher::posterRendition({}), std::nullopt);
}
