#include "media/audio_encoder.h"
#include "media/tool_runner.h"
#include "platform/task_group.h"
#include "publishing/progress_ticker.h"
#include "publishing/publisher.h"

namespace QuarloCore {

namespace {

// Key frames fall on the segment boundaries of packaging.
constexpr double keyFrameInterval = 6;

} // namespace

Async<EncodedRenditions> Publisher::encode(Inspection inspection, AudioLoudness loudness,
                                           std::filesystem::path encodeDirectory,
                                           PublishProgressHandler onProgress) const {
    co_await checkCancellation();
    VideoCommand command = VideoCommand::make(inspection.source, inspection.info, inspection.ladder, *settings_.encoder,
                                              keyFrameInterval, encodeDirectory);
    auto meter = std::make_shared<EncodeMeter>(inspection.audio.size());
    const auto start = ContinuousClock::now();
    std::optional<double> expectedUploadSeconds;
    if (settings_.expectedUploadRate)
        expectedUploadSeconds = static_cast<double>(inspection.estimatedBytes) / *settings_.expectedUploadRate;
    RateEstimator estimator(15);

    const double duration = inspection.info.durationSeconds;
    auto shared = std::make_shared<const Inspection>(inspection);
    std::function<void(RateEstimator&)> tick = [meter, duration, start, expectedUploadSeconds, shared,
                                                onProgress](RateEstimator& rates) {
        meter->report(rates, duration, start, expectedUploadSeconds, *shared, onProgress);
    };
    std::function<Async<EncodedRenditions>()> work = [&]() -> Async<EncodedRenditions> {
        co_return co_await encodeRenditions(command, inspection, loudness, encodeDirectory, meter);
    };
    co_return co_await withTicker(std::move(estimator), tick, work);
}

Async<EncodedRenditions> Publisher::encodeRenditions(VideoCommand command, Inspection inspection,
                                                     AudioLoudness loudness, std::filesystem::path encodeDirectory,
                                                     std::shared_ptr<EncodeMeter> meter) const {
    EncodedRenditions renditions;
    const auto collect = [&renditions](EncodeOutput output) {
        if (auto* rungs = std::get_if<std::vector<EncodedRung>>(&output.value))
            renditions.rungs = std::move(*rungs);
        else
            renditions.audio = std::move(std::get<std::vector<EncodedAudio>>(output.value));
    };
    std::vector<Task> tasks;
    tasks.push_back([&]() -> Async<void> {
        EncodeOutput output = co_await encodeVideo(command, meter);
        collect(std::move(output));
    });
    tasks.push_back([&]() -> Async<void> {
        EncodeOutput output = co_await encodeAudio(inspection, loudness, encodeDirectory, meter);
        collect(std::move(output));
    });
    co_await runAll(std::move(tasks));
    co_return renditions;
}

Async<Publisher::EncodeOutput> Publisher::encodeVideo(VideoCommand command, std::shared_ptr<EncodeMeter> meter) const {
    ToolRunner::ProgressHandler onProgress = [meter](double seconds) { meter->setVideoSeconds(seconds); };
    co_await ToolRunner::runFFmpeg(settings_.tools.ffmpeg, command.arguments, onProgress);
    EncodeOutput output;
    output.value = std::move(command.outputs);
    co_return output;
}

Async<Publisher::EncodeOutput> Publisher::encodeAudio(Inspection inspection, AudioLoudness loudness,
                                                      std::filesystem::path encodeDirectory,
                                                      std::shared_ptr<EncodeMeter> meter) const {
    std::vector<EncodedAudio> encoded;
    if (inspection.info.audio && !inspection.audio.empty()) {
        const AudioSource source{inspection.source, *inspection.info.audio, inspection.info.durationSeconds};
        for (std::size_t i = 0; i < inspection.audio.size(); ++i) {
            const AudioRendition rendition = inspection.audio[i];
            std::function<void(double)> onFraction = [meter, i](double fraction) {
                meter->setAudioFraction(i, fraction);
            };
            EncodedAudio file = co_await AudioEncoder::encode(settings_.tools.ffmpeg, source, rendition, loudness,
                                                              encodeDirectory, onFraction);
            meter->setAudioFraction(i, 1);
            encoded.push_back(std::move(file));
        }
    }
    EncodeOutput output;
    output.value = std::move(encoded);
    co_return output;
}

} // namespace QuarloCore
