#include "media/audio_encoder.h"

#include "foundation/quarlo_error.h"
#include "media/source_info.h"
#include "media_clips.h"
#include "platform/tasks.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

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
    EXPECT_LT(peaky.integrated, -20);  // held back by its peaks, far from -14
}

TEST_F(AudioEncoderLive, TheEncodedPeaksStayUnderTheCeilingWhateverTheEncoderAdds) {
    const auto source = MediaClips::measureLoudness(*directory_ / "bursts.mov");
    EXPECT_LT(source.truePeak, -7);
    EXPECT_LT(source.integrated, -22);
    const auto web = encode("bursts.mov", AudioRendition::stereo(), AudioLoudness::web);
    EXPECT_LE(web.truePeak, -2);
    EXPECT_GT(web.truePeak, -3);  // no quieter than needed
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

TEST_F(AudioEncoderLive, AnAnalysisWithoutMeasurementFails) {
    // An "ffmpeg" that succeeds without printing a measurement.
    QuarloTest::TempDir bin;
    const auto fake = bin / "ffmpeg";
    std::ofstream(fake) << "#!/bin/sh\necho '{ size=1 }' >&2\n";
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    try {
        runBlocking(AudioEncoder::encode(fake, source("quiet.mov"), AudioRendition::stereo(), AudioLoudness::web,
                                         bin.path()));
        FAIL() << "no error";
    } catch (const QuarloError& error) {
        EXPECT_EQ(error.description(), "ffmpeg failed: loudness analysis for stereo audio produced no measurement");
    }
    // The encode pass was never started.
    EXPECT_FALSE(std::filesystem::exists(AudioRendition::stereo().outputFile(bin.path())));
}
