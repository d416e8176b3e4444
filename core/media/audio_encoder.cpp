#include "media/audio_encoder.h"

#include "foundation/quarlo_error.h"
#include "media/loudnorm.h"
#include "media/tool_runner.h"

namespace QuarloCore {

namespace {
// Encodes after the first that may bring the peaks under the ceiling.
constexpr int maxPeakPasses = 3;
} // namespace

bool AudioEncoder::needsAnalysis(AudioLoudness loudness, const AudioRendition& rendition, int sourceChannels) {
    return loudness != AudioLoudness::original || rendition.channels < sourceChannels;
}

std::string AudioEncoder::layoutFilter(const AudioRendition& rendition) {
    return "aformat=channel_layouts=" + rendition.layout;
}

std::string AudioEncoder::sourceFilters(const AudioRendition& rendition) {
    return "aresample=async=1:first_pts=0," + layoutFilter(rendition);
}

std::vector<std::string> AudioEncoder::analysisArguments(const AudioSource& source, const std::string& filters) {
    auto arguments = source.ffmpegArguments(filters + ",loudnorm=" + Loudnorm::analysisTarget + ":print_format=json");
    arguments.insert(arguments.end(), {"-f", "null", "-"});
    return arguments;
}

std::vector<std::string> AudioEncoder::encodeArguments(const AudioSource& source, const std::string& filters,
                                                       const AudioRendition& rendition,
                                                       const std::filesystem::path& output) {
    auto arguments = source.ffmpegArguments(filters);
    arguments.insert(arguments.end(), {"-c:a", rendition.codec, "-b:a", std::to_string(rendition.bitrateKbps) + "k"});
    arguments.insert(arguments.end(), rendition.extraArguments.begin(), rendition.extraArguments.end());
    arguments.insert(arguments.end(), {"-ar", "48000", output.string()});
    return arguments;
}

Async<EncodedAudio> AudioEncoder::encode(std::filesystem::path ffmpeg, AudioSource source, AudioRendition rendition,
                                         AudioLoudness loudness, std::filesystem::path directory,
                                         std::function<void(double fraction)> onFraction) {
    co_await checkCancellation();
    const auto report = [onFraction](double fraction) {
        if (onFraction) onFraction(fraction);
    };
    std::string filters = sourceFilters(rendition);
    double base = 0;
    if (needsAnalysis(loudness, rendition, source.stream.channels)) {
        const double duration = source.durationSeconds;
        std::string output = co_await ToolRunner::runFFmpeg(
            ffmpeg, analysisArguments(source, filters),
            [report, duration](double seconds) { report(AudioProgress::analysis(seconds, duration)); });
        const auto measurement = Loudnorm::Measurement::parse(output);
        if (!measurement)
            throw QuarloError::tool("ffmpeg",
                                    "loudness analysis for " + rendition.name + " audio produced no measurement");
        if (auto filter = Loudnorm::secondPassFilter(loudness, *measurement)) filters += "," + *filter;
        base = 0.5;
    }
    const auto file = rendition.outputFile(directory);
    const double duration = source.durationSeconds;
    co_await ToolRunner::runFFmpeg(
        ffmpeg, encodeArguments(source, filters, rendition, file),
        [report, duration, base](double seconds) { report(AudioProgress::encode(seconds, duration, base)); });
    if (base > 0) {
        // The encoder adds overshoot to the peaks the gain was computed from: measure the
        // encoded peaks, and encode again quieter while they stand above the ceiling.
        double correction = 0;
        for (int pass = 0;; ++pass) {
            const std::string measured = co_await ToolRunner::runFFmpeg(ffmpeg, Loudnorm::truePeakArguments(file));
            const auto peak = Loudnorm::measuredTruePeak(measured);
            const auto gain = peak ? Loudnorm::peakCorrection(*peak) : std::nullopt;
            if (!gain || pass == maxPeakPasses) break;
            correction += *gain;
            const auto volume = Loudnorm::volumeFilter(correction);
            if (!volume) break;
            auto quieter = encodeArguments(source, filters + "," + *volume, rendition, file);
            co_await ToolRunner::runFFmpeg(ffmpeg, quieter);
        }
    }
    report(1);
    co_return EncodedAudio{std::move(rendition), file};
}

} // namespace QuarloCore
