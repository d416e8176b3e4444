#include "simulation/fake_poster_source.h"

#include "simulation/fake_publish_service.h"
#include "simulation/placeholder_poster.h"

#include <cmath>

namespace Quarlo {

Async<PosterImage> FakePosterSource::frame(double seconds) {
    co_await sleep_(latency_);
    if (!(seconds >= 0 && seconds <= duration_)) throw FakePublishService::SimulatedError::invalidFrameTime(seconds);
    const double t = std::floor(seconds * 25) / 25;
    const int h = placeholderNameHash(seed_, 0);
    const double sum = t * 0.013 + (h % 360) / 360.0;
    const double hue = sum - std::trunc(sum);
    Bytes jpeg = placeholderPosterJPEG(hue);
    std::string name = placeholderPosterName(jpeg);
    co_return PosterImage{std::move(name), std::move(jpeg), placeholderWidth, placeholderHeight, t};
}

Async<PosterImage> FakePosterSource::posterFromImage(std::filesystem::path file) {
    co_await sleep_(latency_);
    auto poster = placeholderPoster(file);
    if (!poster) throw FakePublishService::SimulatedError::notAnImage(file.filename().string());
    co_return std::move(*poster);
}

} // namespace Quarlo
