// Frames of a simulated video and posters from image files, as placeholder pictures.
#pragma once

#include "services/poster_review.h"
#include "simulation/simulated_clock.h"

#include <string>
#include <vector>

namespace Quarlo {

// Fails with FakePublishService::SimulatedError (invalidFrameTime, notAnImage) or cancellation.
class FakePosterSource final : public PosterSource {
public:
    FakePosterSource(std::string seed, double duration, QuarloCore::ContinuousClock::duration latency,
                     SimulatedSleep sleep = continuousSleep())
        : seed_(std::move(seed)), duration_(duration), latency_(latency), sleep_(std::move(sleep)) {}

    Async<PosterImage> frame(double seconds) override;
    Async<PosterImage> thumbnail(double seconds) override { return frame(seconds); }
    Async<PosterImage> posterFromImage(std::filesystem::path file) override;

    // The twelve times the frame chooser and the poster review offer.
    static std::vector<double> sampleTimes(double duration) { return posterSampleTimes(duration); }

    const std::string& seed() const { return seed_; }
    double duration() const { return duration_; }

private:
    std::string seed_;
    double duration_;
    QuarloCore::ContinuousClock::duration latency_;
    SimulatedSleep sleep_;
};

} // namespace Quarlo
