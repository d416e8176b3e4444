#include "foundation/quarlo_error.h"
#include "media/audio_encoder.h"
#include "media/source_info.h"
#include "media/tool_runner.h"
#include "media/video_command.h"
#include "media_clips.h"
#include "platform/tasks.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <mutex>
#include <regex>

using namespace QuarloCore;

namespace {

// Tones made once for the whole suite: quiet (about -30 LUFS), loud (about -8 LUFS), quiet with
// loud clicks (high peaks), and a 5.1 clip.
class AudioEncoderLive : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        directory_ = new QuarloTest::TempDir;
        MediaClips::makeTone(*directory_ / "quiet.mov", 0.0292, 4);
        MediaClips::makeTone(*directory_ / "loud.mov", 0.367, 4);
        MediaClips::makeTone(*directory_ / "peaky.mov", 0.0292, 4, /*clicks=*/true);
        // Short square bursts over a quiet tone: the encoder overshoots their peaks by 0.5 dB.
        MediaClips::makeAudio(*directory_ / "bursts.mov",
                              "0.3*sgn(sin(2*PI*3000*t))*lt(mod(t\\,0.5)\\,0.004)+0.03*sin(2*PI*300*t)", 4);
        QuarloTest::MediaFixtures::makeVideo(*directory_ / "surround.mov",
                                             {.seconds = 3, .width = 64, .height = 64, .audioChannels = 6});
    }
    static void TearDownTestSuite() {
        delete directory_;
        directory_ = nullptr;
    }

    static AudioSource source(const std::string& name) {
        const auto file = *directory_ / name;
        const auto info = runBlocking(SourceInfo::probe(file, MediaClips::tools()));
        return AudioSource{file, *info.audio, info.durationSeconds};
    }

    // Encodes one rendition into a directory of its own and measures the result.
    static MediaClips::Loudness encode(const std::string& name, const AudioRendition& rendition, AudioLoudness loudness,
                                       std::vector<double>* fractions = nullptr) {
        const auto output = *directory_ / (name + "-" + std::string(toString(loudness)));
        std::filesystem::create_directories(output);
        std::mutex mutex;
        const auto encoded = runBlocking(AudioEncoder::encode(MediaClips::tools().ffmpeg, source(name), rendition,
                                                              loudness, output, [&](double fraction) {
                                                                  std::lock_guard lock(mutex);
                                                                  if (fractions) fractions->push_back(fraction);
                                                              }));
        EXPECT_EQ(encoded.file, rendition.outputFile(output));
        EXPECT_EQ(MediaClips::probeEntry(encoded.file, "a", "stream=channels"), std::to_string(rendition.channels));
        EXPECT_EQ(MediaClips::probeEntry(encoded.file, "a", "stream=sample_rate"), "48000");
        return MediaClips::measureLoudness(encoded.file);
    }

    static QuarloTest::TempDir* directory_;
};

QuarloTest::TempDir* AudioEncoderLive::directory_ = nullptr;

} // namespace

TEST_F(AudioEncoderLive, TheTestTonesHaveTheirLevels) {
    EXPECT_NEAR(MediaClips::measureLoudness(*directory_ / "quiet.mov").integrated, -30, 1);
    EXPECT_NEAR(MediaClips::measureLoudness(*directory_ / "loud.mov").integrated, -8, 1);
    EXPECT_GT(MediaClips::measureLoudness(*directory_ / "peaky.mov").truePeak, -7);
}

TEST_F(AudioEncoderLive, BroadcastBringsQuietAndLoudAudioToMinus24) {
    const auto& stereo = AudioRendition::stereo();
    EXPECT_NEAR(encode("quiet.mov", stereo, AudioLoudness::broadcast).integrated, -24, 1);
    EXPECT_NEAR(encode("loud.mov", stereo, AudioLoudness::broadcast).integrated, -24, 1);
}

TEST_F(AudioEncoderLive, WebBringsLoudAudioDownAndQuietAudioUpOnlyAsFarAsItsPeaksAllow) {
    const auto& stereo = AudioRendition::stereo();
    EXPECT_NEAR(encode("loud.mov", stereo, AudioLoudness::web).integrated, -14, 1);
    const auto quiet = encode("quiet.mov", stereo, AudioLoudness::web);
    EXPECT_NEAR(quiet.integrated, -14, 1);
    EXPECT_LE(quiet.truePeak, -2);
    const auto peaky = encode("peaky.mov", stereo, AudioLoudness::web);
    EXPECT_LE(peaky.truePeak, -2);
    EXPECT_GT(peaky.truePeak, -4);
    EXPECT_LT(peaky.integrated, -20); // held back by its peaks, far from -14
}

TEST_F(AudioEncoderLive, TheEncodedPeaksStayUnderTheCeilingWhateverTheEncoderAdds) {
    const auto source = MediaClips::measureLoudness(*directory_ / "bursts.mov");
    EXPECT_LT(source.truePeak, -7);
    EXPECT_LT(source.integrated, -22);
    const auto web = encode("bursts.mov", AudioRendition::stereo(), AudioLoudness::web);
    EXPECT_LE(web.truePeak, -2);
    EXPECT_GT(web.truePeak, -3); // no quieter than needed
    EXPECT_LE(encode("bursts.mov", AudioRendition::stereo(), AudioLoudness::broadcast).truePeak, -2);
}

TEST_F(AudioEncoderLive, OriginalKeepsTheLevelOfAStereoSourceWithoutAnalysis) {
    std::vector<double> fractions;
    const auto before = MediaClips::measureLoudness(*directory_ / "loud.mov");
    const auto after = encode("loud.mov", AudioRendition::stereo(), AudioLoudness::original, &fractions);
    EXPECT_NEAR(after.integrated, before.integrated, 0.5);
    ASSERT_FALSE(fractions.empty());
    // One pass from 0 to 1, no analysis half.
    EXPECT_LT(fractions.front(), 0.5);
    EXPECT_EQ(fractions.back(), 1);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
}

TEST_F(AudioEncoderLive, SurroundSourceGetsAStereoDownMixAndASurroundRendition) {
    std::vector<double> fractions;
    const auto stereo = encode("surround.mov", AudioRendition::stereo(), AudioLoudness::original, &fractions);
    EXPECT_LE(stereo.truePeak, -2);
    // The analysis pass covers the first half, the encode pass the rest.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_TRUE(std::any_of(fractions.begin(), fractions.end(), [](double f) { return f > 0 && f <= 0.5; }));
    EXPECT_EQ(fractions.back(), 1);
    EXPECT_NEAR(encode("surround.mov", AudioRendition::surround(), AudioLoudness::broadcast).integrated, -24, 1);
}

namespace {

using MediaClips::filterLog;
using MediaClips::reported;

double seconds(const std::filesystem::path& file) {
    return std::stod(MediaClips::probeEntry(file, "a", "format=duration"));
}

} // namespace

// A source whose timestamps jump: 5 s of a black picture and a tone, no packets for 4 s, then
// 5 s of a white picture and the tone. Each treatment's audio has the tone where the source has
// it, the hole silent, within a frame of the picture and as long as it.
TEST_F(AudioEncoderLive, EveryTreatmentKeepsTheSoundOnThePicturesTimelineAcrossAGap) {
    const double frame = 1.0 / 25;
    const auto gap = *directory_ / "gap.mkv";
    QuarloTest::MediaFixtures::runFFmpeg(
        {"-f",        "lavfi",
         "-i",        "color=c=black:s=160x90:r=25:d=14,drawbox=enable='gte(t,9)':c=white:t=fill",
         "-f",        "lavfi",
         "-i",        "sine=f=1000:r=48000:samples_per_frame=480:d=14",
         "-vf",       "select='not(between(t,5,8.999))'",
         "-af",       "aselect='not(between(t,5,8.999))',aformat=channel_layouts=stereo",
         "-fps_mode", "passthrough",
         "-c:v",      "libx264",
         "-preset",   "ultrafast",
         "-c:a",      "pcm_s16le",
         gap.string()});

    // The picture as the ladder encodes it: white from about 9 s on.
    const auto info = runBlocking(SourceInfo::probe(gap, MediaClips::tools()));
    const Rung rung = Ladder::all().back();
    const auto videoDirectory = *directory_ / "gap-video";
    std::filesystem::create_directories(videoDirectory);
    const auto command = VideoCommand::make(gap, info, {rung}, X26xEncoder("ultrafast"), 2, videoDirectory);
    runBlocking(ToolRunner::runFFmpeg(MediaClips::tools().ffmpeg, command.arguments));
    const auto video = command.outputs.front().file;
    const auto pictureChanges = reported(filterLog(video, "v", "blackdetect=d=0.5:pix_th=0.5"), "black_end");
    ASSERT_EQ(pictureChanges.size(), 1u);
    EXPECT_NEAR(pictureChanges.front(), 9, frame);
    const double videoSeconds = std::stod(MediaClips::probeEntry(video, "v", "format=duration"));

    for (const auto loudness : {AudioLoudness::original, AudioLoudness::web, AudioLoudness::broadcast}) {
        const auto output = *directory_ / ("gap-" + std::string(toString(loudness)));
        std::filesystem::create_directories(output);
        const auto encoded = runBlocking(AudioEncoder::encode(MediaClips::tools().ffmpeg, source("gap.mkv"),
                                                              AudioRendition::stereo(), loudness, output));
        const std::string log = filterLog(encoded.file, "a", "silencedetect=n=-50dB:d=0.5");
        const auto silences = reported(log, "silence_start"), sounds = reported(log, "silence_end");
        ASSERT_EQ(silences.size(), 1u) << toString(loudness) << "\n" << log;
        ASSERT_EQ(sounds.size(), 1u) << toString(loudness) << "\n" << log;
        // The sound where the source has it, to a few samples; the picture changes on a frame's
        // edge, which ffmpeg's constant frame rate puts up to a frame before the source's time
        // when it fills a hole (the detector reads the sound a sample after its start).
        EXPECT_NEAR(silences.front(), 5, 0.005) << toString(loudness);
        EXPECT_NEAR(sounds.front(), 9, 0.005) << toString(loudness);
        EXPECT_NEAR(sounds.front(), pictureChanges.front(), frame + 0.001) << toString(loudness);
        EXPECT_NEAR(seconds(encoded.file), videoSeconds, frame) << toString(loudness);
    }
}

TEST_F(AudioEncoderLive, AnAnalysisWithoutMeasurementFails) {
    // An "ffmpeg" that succeeds without printing a measurement.
    QuarloTest::TempDir bin;
    const auto fake = bin / "ffmpeg";
    std::ofstream(fake) << "#!/bin/sh\necho '{ size=1 }' >&2\n";
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    try {
        runBlocking(
            AudioEncoder::encode(fake, source("quiet.mov"), AudioRendition::stereo(), AudioLoudness::web, bin.path()));
        FAIL() << "no error";
    } catch (const QuarloError& error) {
        EXPECT_EQ(error.description(), "ffmpeg failed: loudness analysis for stereo audio produced no measurement");
    }
    // The encode pass was never started.
    EXPECT_FALSE(std::filesystem::exists(AudioRendition::stereo().outputFile(bin.path())));
}
