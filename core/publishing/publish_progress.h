// The progress of a publish by stage, and the meters and the sliding-window estimator its
// rates and remaining times come from.
#pragma once

#include "platform/clock.h"
#include "platform/json_fwd.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace QuarloCore {

struct Inspection;

struct PublishProgress {
    enum class Stage { encoding, packaging, reviewingPoster, uploading };

    Stage stage = Stage::encoding;
    double stageFraction = 0;
    std::optional<double> stageETA;    // seconds
    std::optional<double> totalETA;    // seconds
    std::optional<double> encodeSpeed; // seconds of source per second, only while encoding
    std::uint64_t uploadedBytes = 0;
    std::uint64_t uploadTotalBytes = 0;
    std::optional<double> uploadRate; // bytes per second, only while uploading

    bool operator==(const PublishProgress&) const = default;
};

using PublishProgressHandler = std::function<void(const PublishProgress&)>;

// "encoding", "packaging", "reviewingPoster", "uploading".
std::string_view toString(PublishProgress::Stage stage);
std::optional<PublishProgress::Stage> parsePublishStage(std::string_view text);
json::value toJson(PublishProgress::Stage stage);
// Throws std::invalid_argument for anything but one of the four strings.
PublishProgress::Stage publishStageFromJson(const json::value& value);

// A sliding window of (time, done) samples, oldest first.
struct RateEstimator {
    struct Sample {
        double time = 0; // seconds since the stage started
        double done = 0; // in the stage's own unit
        bool operator==(const Sample&) const = default;
    };

    double window;
    std::vector<Sample> samples;

    explicit RateEstimator(double window) : window(window) {}

    // Appends the sample, then drops the oldest ones that lie more than `window` before it,
    // always keeping two.
    void add(double time, double done);
    // Units per second over the window; none until the samples span 2 s with progress.
    std::optional<double> rate() const;
    // Seconds until `done` reaches `total`; 0 when already there.
    std::optional<double> eta(double total) const;

    bool operator==(const RateEstimator&) const = default;
};

// The upload stage's meter: its estimator (window 15 s, bytes) and the highest count reported.
struct UploadMeter {
    RateEstimator estimator{15};
    std::uint64_t reportedBytes = 0;

    UploadMeter() = default;

    // One tick: `givenBytes` handed to the requests so far, of `totalBytes`, `elapsed` seconds
    // into the upload. The reported count never goes down.
    PublishProgress tick(std::uint64_t givenBytes, std::uint64_t totalBytes, double elapsed);
};

// The encode stage's measurements, written by the tasks that watch ffmpeg and read by the
// progress ticker. Thread-safe.
class EncodeMeter {
public:
    struct State {
        double videoSeconds = 0;
        std::vector<double> audioFractions;
        bool operator==(const State&) const = default;
    };

    explicit EncodeMeter(std::size_t audioRenditions);
    EncodeMeter(const EncodeMeter&) = delete;
    EncodeMeter& operator=(const EncodeMeter&) = delete;

    // `index` must name one of the renditions.
    void setAudioFraction(std::size_t index, double fraction);
    void setVideoSeconds(double seconds);
    // The mean of the audio fractions; 1 without audio renditions.
    double audioFraction() const;
    State state() const;

    // The encoding report `elapsed` seconds into the stage; adds its sample to `estimator`.
    PublishProgress progress(RateEstimator& estimator, double durationSeconds, double elapsed,
                             std::optional<double> expectedUploadSeconds, std::uint64_t estimatedBytes) const;
    // One tick of the stage's ticker: the report for now, handed to `onProgress`.
    void report(RateEstimator& estimator, double durationSeconds, ContinuousClock::time_point start,
                std::optional<double> expectedUploadSeconds, const Inspection& inspection,
                const PublishProgressHandler& onProgress) const;

private:
    mutable std::mutex mutex_;
    State state_;
};

} // namespace QuarloCore
