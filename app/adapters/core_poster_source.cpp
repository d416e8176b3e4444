#include "adapters/core_poster_source.h"

#include "adapters/core_conversions.h"
#include "foundation/quarlo_error.h"
#include "media/poster_maker.h"

#include <cmath>
#include <sstream>

namespace Quarlo {

namespace Core = QuarloCore;
using Core::QuarloError;

namespace {

QuarloError frameTimeError(double seconds) {
    std::ostringstream text;
    text << seconds;
    return QuarloError::source(text.str() + " s is not a valid frame time.");
}

} // namespace

void checkFrameTime(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) throw frameTimeError(seconds);
}

CorePosterSource::CorePosterSource(Core::Tools tools, Core::PosterProposal proposal)
    : tools_(std::move(tools)), proposal_(std::move(proposal)) {}

PosterImage CorePosterSource::offer(const Core::Poster& poster) {
    std::lock_guard lock(mutex_);
    handedOut_.insert_or_assign(poster.name, poster);
    return fromCore(poster);
}

Async<PosterImage> CorePosterSource::frame(double seconds) {
    checkFrameTime(seconds);
    Core::Bytes jpeg = co_await Core::PosterMaker::frameJPEG(tools_, proposal_.video, seconds);
    if (jpeg.empty()) throw frameTimeError(seconds);
    co_return offer(Core::Poster::fromJPEG(std::move(jpeg), seconds));
}

Async<PosterImage> CorePosterSource::posterFromImage(std::filesystem::path file) {
    const Core::Poster poster = co_await Core::Poster::fromImageFile(std::move(file), proposal_.maximumSize);
    co_return offer(poster);
}

std::optional<Core::Poster> CorePosterSource::poster(const PosterDecision& decision) const {
    const auto* chosen = std::get_if<PosterDecision::Poster>(&decision.value);
    if (!chosen) return std::nullopt;
    std::lock_guard lock(mutex_);
    const auto found = handedOut_.find(chosen->image.name);
    if (found == handedOut_.end())
        throw QuarloError::source("The poster “" + chosen->image.name + "” does not come from this video.");
    return found->second;
}

} // namespace Quarlo
