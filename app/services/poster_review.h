// The poster review of a publish: the images and decisions that cross it, the source of a
// video's frames, and the one-shot reply with its countdown that the publish job waits on.
#pragma once

#include "platform/async.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Quarlo {

using QuarloCore::Async;
using QuarloCore::Bytes;
using QuarloCore::ContinuousClock;

struct PosterImage {
    std::string name;
    Bytes jpeg;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::optional<double> time; // for a frame of the video
    bool operator==(const PosterImage&) const = default;
};

struct PosterSelection {
    struct Selected {
        PosterImage image;
        bool operator==(const Selected&) const = default;
    };
    struct Failed {
        std::string reason;
        bool operator==(const Failed&) const = default;
    };
    std::variant<Selected, Failed> value;
    bool operator==(const PosterSelection&) const = default;
    static PosterSelection selected(PosterImage image) { return {Selected{std::move(image)}}; }
    static PosterSelection failed(std::string reason) { return {Failed{std::move(reason)}}; }
};

struct PosterDecision {
    struct Poster {
        PosterImage image;
        bool operator==(const Poster&) const = default;
    };
    struct NoPoster {
        bool operator==(const NoPoster&) const = default;
    };
    std::variant<Poster, NoPoster> value;
    bool operator==(const PosterDecision&) const = default;
    static PosterDecision poster(PosterImage image) { return {Poster{std::move(image)}}; }
    static PosterDecision noPoster() { return {NoPoster{}}; }
};

// Where a frame chooser gets its frames.
class PosterSource {
public:
    virtual ~PosterSource() = default;
    virtual Async<PosterImage> frame(double seconds) = 0;
    // The frame itself unless a source has a cheaper one.
    virtual Async<PosterImage> thumbnail(double seconds) { return frame(seconds); }
    virtual Async<PosterImage> posterFromImage(std::filesystem::path file) = 0;
};

struct VideoFrames {
    std::shared_ptr<PosterSource> source;
    double duration = 0;
    std::vector<double> sampleTimes;
};

// duration × (0.1 + i × 0.6 / 11) for i = 0 … 11.
std::vector<double> posterSampleTimes(double duration);

struct Countdown {
    ContinuousClock::duration length{};
    ContinuousClock::time_point deadline{};
    bool operator==(const Countdown&) const = default;

    // Never below zero.
    ContinuousClock::duration timeLeft(ContinuousClock::time_point now = ContinuousClock::now()) const;
    // 0 … 1; 0 when the length is not positive.
    double fractionLeft(ContinuousClock::time_point now = ContinuousClock::now()) const;
};

// One review's answer: the first of the user's answer, a cancel, the waiting task's
// cancellation or the deadline decides it; a held review no longer times out.
class PosterReviewReply : public std::enable_shared_from_this<PosterReviewReply> {
public:
    static std::shared_ptr<PosterReviewReply> make(PosterDecision fallback, ContinuousClock::duration timeLimit);
    ~PosterReviewReply();

    // The decision; throws QuarloCore::CancellationError when the review or the waiting task is
    // cancelled. One waiter at a time.
    Async<PosterDecision> decision();
    void hold();
    // Whether this call ended the review.
    bool answer(PosterDecision decision);
    bool cancel();
    bool isOpen() const;

    const PosterDecision& fallback() const { return fallback_; }
    const Countdown& countdown() const { return countdown_; }

private:
    using Waiter = std::function<void(std::optional<PosterDecision>)>; // none: cancelled
    PosterReviewReply(PosterDecision fallback, Countdown countdown);
    bool end(std::optional<PosterDecision> decision, bool fromTimer);
    void wait(Waiter waiter);

    const PosterDecision fallback_;
    const Countdown countdown_;
    mutable std::mutex mutex_;
    enum class Phase { open, answered, cancelled } phase_ = Phase::open;
    std::optional<PosterDecision> decision_;
    Waiter waiter_;
    QuarloCore::TaskHandle timer_;
    bool isHeld_ = false;
};

struct PosterReviewRequest {
    PosterSelection selection;
    VideoFrames frames;
    std::optional<PosterImage> current;
    std::shared_ptr<PosterReviewReply> reply;
    // The same review: the same reply object.
    bool operator==(const PosterReviewRequest& other) const { return reply == other.reply; }
};

} // namespace Quarlo
