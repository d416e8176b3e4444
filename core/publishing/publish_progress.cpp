#include "publishing/publish_progress.h"

#include "platform/json.h"
#include "publishing/publish_preview.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <stdexcept>
#include <string>

namespace QuarloCore {

namespace {

constexpr std::array stages{PublishProgress::Stage::encoding, PublishProgress::Stage::packaging,
                            PublishProgress::Stage::reviewingPoster, PublishProgress::Stage::uploading};

// The remaining amount at `rate`, never negative; none without a rate.
std::optional<double> remainingTime(double remaining, std::optional<double> rate) {
    if (!rate) return std::nullopt;
    const double seconds = remaining / *rate;
    return seconds > 0 ? seconds : 0;
}

} // namespace

std::string_view toString(PublishProgress::Stage stage) {
    switch (stage) {
    case PublishProgress::Stage::encoding: return "encoding";
    case PublishProgress::Stage::packaging: return "packaging";
    case PublishProgress::Stage::reviewingPoster: return "reviewingPoster";
    case PublishProgress::Stage::uploading: return "uploading";
    }
    return "encoding";
}

std::optional<PublishProgress::Stage> parsePublishStage(std::string_view text) {
    for (auto stage : stages)
        if (toString(stage) == text) return stage;
    return std::nullopt;
}

json::value toJson(PublishProgress::Stage stage) { return json::string(toString(stage)); }

PublishProgress::Stage publishStageFromJson(const json::value& value) {
    if (const auto* text = value.if_string()) {
        if (auto stage = parsePublishStage(*text)) return *stage;
        throw std::invalid_argument("“" + std::string(*text) + "” is not a publish stage");
    }
    throw std::invalid_argument("a publish stage must be a string");
}

// ---- RateEstimator

void RateEstimator::add(double time, double done) {
    samples.push_back({time, done});
    std::size_t drop = 0;
    while (samples.size() - drop >= 3 && time - samples[drop].time > window) ++drop;
    samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(drop));
}

std::optional<double> RateEstimator::rate() const {
    if (samples.empty()) return std::nullopt;
    const Sample& oldest = samples.front();
    const Sample& newest = samples.back();
    const double span = newest.time - oldest.time;
    if (!(span >= 2.0 && oldest.done < newest.done)) return std::nullopt;
    return (newest.done - oldest.done) / span;
}

std::optional<double> RateEstimator::eta(double total) const {
    const auto current = rate();
    if (!current) return std::nullopt;
    return remainingTime(total - samples.back().done, current);
}

// ---- UploadMeter

PublishProgress UploadMeter::tick(std::uint64_t givenBytes, std::uint64_t totalBytes, double elapsed) {
    reportedBytes = std::max(givenBytes, reportedBytes);
    estimator.add(elapsed, static_cast<double>(reportedBytes));
    const auto rate = estimator.rate();
    const auto eta = remainingTime(static_cast<double>(totalBytes) - static_cast<double>(reportedBytes), rate);
    const double fraction =
        totalBytes == 0 ? 1.0 : static_cast<double>(reportedBytes) / static_cast<double>(totalBytes);
    return PublishProgress{.stage = PublishProgress::Stage::uploading,
                           .stageFraction = fraction,
                           .stageETA = eta,
                           .totalETA = eta,
                           .uploadedBytes = reportedBytes,
                           .uploadTotalBytes = totalBytes,
                           .uploadRate = rate};
}

// ---- EncodeMeter

EncodeMeter::EncodeMeter(std::size_t audioRenditions) { state_.audioFractions.assign(audioRenditions, 0.0); }

void EncodeMeter::setAudioFraction(std::size_t index, double fraction) {
    std::lock_guard lock(mutex_);
    assert(index < state_.audioFractions.size());
    state_.audioFractions.at(index) = fraction;
}

void EncodeMeter::setVideoSeconds(double seconds) {
    std::lock_guard lock(mutex_);
    state_.videoSeconds = seconds;
}

double EncodeMeter::audioFraction() const {
    std::lock_guard lock(mutex_);
    if (state_.audioFractions.empty()) return 1.0;
    double sum = 0;
    for (double fraction : state_.audioFractions) sum += fraction;
    return sum / static_cast<double>(state_.audioFractions.size());
}

EncodeMeter::State EncodeMeter::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

PublishProgress EncodeMeter::progress(RateEstimator& estimator, double durationSeconds, double elapsed,
                                      std::optional<double> expectedUploadSeconds, std::uint64_t estimatedBytes) const {
    double videoSeconds = 0;
    {
        std::lock_guard lock(mutex_);
        videoSeconds = state_.videoSeconds;
    }
    const double v = videoSeconds / durationSeconds;
    const double videoPart = v > 0 ? 0.9 * std::min(v, 1.0) : 0.0;
    const double stageFraction = videoPart + 0.1 * audioFraction();
    estimator.add(elapsed, stageFraction);
    const auto stageETA = remainingTime(1 - stageFraction, estimator.rate());
    std::optional<double> totalETA;
    if (stageETA && expectedUploadSeconds) totalETA = *stageETA + *expectedUploadSeconds;
    std::optional<double> encodeSpeed;
    if (elapsed > 1) encodeSpeed = videoSeconds / elapsed;
    return PublishProgress{.stage = PublishProgress::Stage::encoding,
                           .stageFraction = stageFraction,
                           .stageETA = stageETA,
                           .totalETA = totalETA,
                           .encodeSpeed = encodeSpeed,
                           .uploadTotalBytes = estimatedBytes};
}

void EncodeMeter::report(RateEstimator& estimator, double durationSeconds, ContinuousClock::time_point start,
                         std::optional<double> expectedUploadSeconds, const Inspection& inspection,
                         const PublishProgressHandler& onProgress) const {
    const double elapsed = std::chrono::duration<double>(ContinuousClock::now() - start).count();
    const PublishProgress value =
        progress(estimator, durationSeconds, elapsed, expectedUploadSeconds, inspection.estimatedBytes);
    if (onProgress) onProgress(value);
}

} // namespace QuarloCore
