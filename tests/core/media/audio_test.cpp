#include "media/audio_encoder.h"
#include "media/audio_loudness.h"
#include "media/audio_rendition.h"
#include "media/loudnorm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QuarloCore;

TEST(AudioLoudness, TextAndJSONForms) {
    for (auto loudness : {AudioLoudness::original, AudioLoudness::web, AudioLoudness::broadcast}) {
        EXPECT_EQ(parseAudioLoudness(toString(loudness)), loudness);
        EXPECT_EQ(audioLoudnessFromJson(toJson(loudness)), loudness);
    }
    EXPECT_EQ(writeJson(toJson(AudioLoudness::web)), "\"web\"");
    EXPECT_EQ(parseAudioLoudness("Web"), std::nullopt);
    EXPECT_THROW(audioLoudnessFromJson(json::string("loud")), std::invalid_argument);
    EXPECT_THROW(audioLoudnessFromJson(json::value(1)), std::invalid_argument);
}

TEST(AudioRendition, StereoBelowThreeChannelsElseStereoAndSurround) {
    const auto& stereo = AudioRendition::stereo();
    const auto& surround = AudioRendition::surround();
    EXPECT_EQ(stereo, (AudioRendition{"stereo", "stereo", 2, "aac", 256, {}}));
    EXPECT_EQ(surround, (AudioRendition{"surround", "5.1", 6, "aac", 640, {}}));
    EXPECT_EQ(AudioRendition::renditions(1), std::vector<AudioRendition>{stereo});
    EXPECT_EQ(AudioRendition::renditions(2), std::vector<AudioRendition>{stereo});
    EXPECT_EQ(AudioRendition::renditions(3), (std::vector<AudioRendition>{stereo, surround}));
    EXPECT_EQ(AudioRendition::renditions(8), (std::vector<AudioRendition>{stereo, surround}));
    EXPECT_EQ(surround.outputFile("/enc"), "/enc/a_surround.mp4");
}

TEST(AudioRendition, SourceArgumentsReadOneStreamThroughTheFilter) {
    const AudioSource source{"/in/clip.mov", AudioStream{2, 6}, 12};
    EXPECT_EQ(source.ffmpegArguments("aformat=channel_layouts=stereo"),
              (std::vector<std::string>{"-hide_banner", "-nostdin", "-y", "-i", "/in/clip.mov", "-map", "0:2", "-af",
                                        "aformat=channel_layouts=stereo", "-vn", "-sn", "-dn"}));
}

TEST(AudioProgress, AnalysisIsTheFirstHalfAndEncodeTheRest) {
    EXPECT_DOUBLE_EQ(AudioProgress::analysis(5, 10), 0.25);
    EXPECT_DOUBLE_EQ(AudioProgress::analysis(15, 10), 0.5);
    EXPECT_DOUBLE_EQ(AudioProgress::analysis(-1, 10), 0);
    EXPECT_DOUBLE_EQ(AudioProgress::analysis(5, 0), 0);
    EXPECT_DOUBLE_EQ(AudioProgress::encode(5, 10, 0.5), 0.75);
    EXPECT_DOUBLE_EQ(AudioProgress::encode(5, 10, 0), 0.5);
    EXPECT_DOUBLE_EQ(AudioProgress::encode(20, 10, 0.5), 1);
    EXPECT_DOUBLE_EQ(AudioProgress::encode(3, -1, 0.5), 0.5);
}

TEST(AudioEncoder, AnalysisForEveryTreatmentButOriginalWithoutADownMix) {
    const auto& stereo = AudioRendition::stereo();
    const auto& surround = AudioRendition::surround();
    EXPECT_FALSE(AudioEncoder::needsAnalysis(AudioLoudness::original, stereo, 2));
    EXPECT_FALSE(AudioEncoder::needsAnalysis(AudioLoudness::original, stereo, 1));
    EXPECT_TRUE(AudioEncoder::needsAnalysis(AudioLoudness::original, stereo, 6));
    EXPECT_FALSE(AudioEncoder::needsAnalysis(AudioLoudness::original, surround, 6));
    EXPECT_TRUE(AudioEncoder::needsAnalysis(AudioLoudness::web, stereo, 2));
    EXPECT_TRUE(AudioEncoder::needsAnalysis(AudioLoudness::broadcast, surround, 6));
}

TEST(AudioEncoder, PassArguments) {
    const AudioSource source{"/in/c.mov", AudioStream{1, 2}, 3};
    const auto& stereo = AudioRendition::stereo();
    EXPECT_EQ(AudioEncoder::layoutFilter(stereo), "aformat=channel_layouts=stereo");
    EXPECT_EQ(AudioEncoder::analysisArguments(source, "aformat=channel_layouts=stereo"),
              (std::vector<std::string>{"-hide_banner", "-nostdin", "-y", "-i", "/in/c.mov", "-map", "0:1", "-af",
                                        "aformat=channel_layouts=stereo,loudnorm=I=-24:TP=-2:LRA=20:print_format=json",
                                        "-vn", "-sn", "-dn", "-f", "null", "-"}));
    AudioRendition withExtras = stereo;
    withExtras.extraArguments = {"-profile:a", "aac_low"};
    EXPECT_EQ(AudioEncoder::encodeArguments(source, "aformat=channel_layouts=stereo,volume=-3.00dB", withExtras,
                                            "/e/a_stereo.mp4"),
              (std::vector<std::string>{"-hide_banner", "-nostdin",   "-y",
                                        "-i",           "/in/c.mov",  "-map",
                                        "0:1",          "-af",        "aformat=channel_layouts=stereo,volume=-3.00dB",
                                        "-vn",          "-sn",        "-dn",
                                        "-c:a",         "aac",        "-b:a",
                                        "256k",         "-profile:a", "aac_low",
                                        "-ar",          "48000",      "/e/a_stereo.mp4"}));
}

namespace {

// What ffmpeg 5.1 prints at the end of a loudnorm analysis.
const char* analysisOutput = R"([Parsed_loudnorm_1 @ 0x55d0c4a3f2c0] 
{
	"input_i" : "-30.02",
	"input_tp" : "-27.29",
	"input_lra" : "0.00",
	"input_thresh" : "-40.02",
	"output_i" : "-24.01",
	"output_tp" : "-21.28",
	"output_lra" : "0.00",
	"output_thresh" : "-34.01",
	"normalization_type" : "linear",
	"target_offset" : "0.01"
}
[out#0/null @ 0x55d0c4a2d9c0] video:0kB audio:1kB
)";

Loudnorm::Measurement measured(const char* i, const char* tp) { return {i, tp, "3.10", "-34.00", "0.10"}; }

} // namespace

TEST(Loudnorm, ParsesTheLastMeasurementOfTheOutput) {
    EXPECT_EQ(Loudnorm::Measurement::parse(analysisOutput),
              (Loudnorm::Measurement{"-30.02", "-27.29", "0.00", "-40.02", "0.01"}));
    const std::string twice = std::string(analysisOutput) +
                              "{\n\"input_i\" : \"-inf\", \"input_tp\" : \"-inf\", "
                              "\"input_lra\" : \"0.00\", \"input_thresh\" : \"-70.00\", \"target_offset\" : \"inf\"}\n";
    EXPECT_EQ(Loudnorm::Measurement::parse(twice)->inputI, "-inf");
    // An unrelated brace after the measurement does not hide it.
    EXPECT_EQ(Loudnorm::Measurement::parse(std::string(analysisOutput) + "{not json}")->inputI, "-30.02");
    EXPECT_EQ(Loudnorm::Measurement::parse(""), std::nullopt);
    EXPECT_EQ(Loudnorm::Measurement::parse("size=N/A time=00:00:03.00 {\"input_i\" : \"-3\"}"), std::nullopt);
    EXPECT_EQ(Loudnorm::Measurement::parse("{\"input_i\" : \"-3\""), std::nullopt);
    // Braces by the hundred thousand, before and after it, opened and closed, are read past in one pass.
    for (const std::string brace : {"{", "}", "{}", "{\"input_i\":"}) {
        std::string many;
        while (many.size() < 1'000'000) many += brace;
        EXPECT_EQ(Loudnorm::Measurement::parse(many + analysisOutput + many)->inputI, "-30.02") << brace;
        EXPECT_EQ(Loudnorm::Measurement::parse(many), std::nullopt) << brace;
    }
}

TEST(Loudnorm, ReadsTheTruePeakToTwoDecimalsAndCorrectsEverythingAboveTheCeiling) {
    const auto summary = [](const char* tp) {
        return std::string("[Parsed_loudnorm_0 @ 0x1] \n{\n\t\"input_i\" : \"-18.80\",\n\t\"input_tp\" : \"") + tp +
               "\",\n\t\"input_lra\" : \"1.20\",\n\t\"input_thresh\" : \"-28.90\",\n\t\"output_i\" : \"-24.00\",\n"
               "\t\"target_offset\" : \"0.00\"\n}\n";
    };
    EXPECT_EQ(Loudnorm::measuredTruePeak(summary("-1.96")), -1.96);
    EXPECT_EQ(Loudnorm::measuredTruePeak(summary("-inf")), std::nullopt);
    EXPECT_EQ(Loudnorm::measuredTruePeak("  True peak:\n    Peak:       -1.5 dBFS\n"), std::nullopt);
    // Just above the ceiling is above it: a summary rounded to one decimal would have let these pass.
    for (const double peak : {-1.99, -1.96, -1.5})
        EXPECT_NEAR(*Loudnorm::peakCorrection(peak), -2 - peak - 0.2, 1e-9) << peak;
    EXPECT_EQ(Loudnorm::peakCorrection(-2.0), std::nullopt);
    EXPECT_EQ(Loudnorm::peakCorrection(-2.5), std::nullopt);
    EXPECT_EQ(Loudnorm::truePeakArguments("a.mp4").at(4), "a.mp4");
}

TEST(Loudnorm, SecondPassFilters) {
    const struct {
        AudioLoudness loudness;
        Loudnorm::Measurement measurement;
        std::optional<std::string> filter;
    } cases[] = {
        // original: down only, so that the peaks stay at the ceiling.
        {AudioLoudness::original, measured("-20", "-6"), std::nullopt},
        {AudioLoudness::original, measured("-10", "1.5"), "volume=-3.50dB"},
        // web: to -14 LUFS, never past the peak ceiling.
        {AudioLoudness::web, measured("-8.00", "-5.70"), "volume=-6.00dB"},
        {AudioLoudness::web, measured("-30.00", "-27.70"), "volume=16.00dB"},
        {AudioLoudness::web, measured("-30.00", "-10.00"), "volume=8.00dB"},
        {AudioLoudness::web, measured("-20.00", "0.50"), "volume=-2.50dB"},
        {AudioLoudness::web, measured("-14.00", "-3.00"), std::nullopt},
        {AudioLoudness::web, measured("-inf", "-inf"), std::nullopt},
        // broadcast: the measured loudnorm filter.
        {AudioLoudness::broadcast, measured("-30.02", "-27.29"),
         "loudnorm=I=-24:TP=-2:LRA=20:measured_I=-30.02:measured_TP=-27.29:measured_LRA=3.10:measured_thresh=-34.00:"
         "offset=0.10:linear=true"},
        {AudioLoudness::broadcast, measured("-inf", "-inf"), std::nullopt},
        {AudioLoudness::broadcast, measured("-120.00", "-100"), std::nullopt},
        {AudioLoudness::broadcast, measured("-20:x=1", "-3"), std::nullopt},
        {AudioLoudness::broadcast, Loudnorm::Measurement{"-20", "-3", "1", "-30", "N/A"}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Loudnorm::secondPassFilter(c.loudness, c.measurement), c.filter)
            << toString(c.loudness) << " " << c.measurement.inputI << " " << c.measurement.inputTP;
}
