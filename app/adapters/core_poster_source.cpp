#include "adapters/core_poster_source.h"

#include "adapters/core_conversions.h"
#include "foundation/quarlo_error.h"
#include "media/ladder.h"
#include "media/poster_maker.h"

#include <algorithm>
#include <cmath>

namespace Quarlo {

namespace Core = QuarloCore;
using Core::QuarloError;

using Core::frameTimeError;

void checkFrameTime(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) throw frameTimeError(seconds);
}

Core::PixelSize posterSizeLimit() {
    const auto rung = Core::Ladder::posterRung(Core::Ladder::all());
    const int height = rung ? rung->height : 360;
    return Core::PixelSize{Core::Ladder::frameBox(height).width, height};
}

Core::Poster fittedPoster(Core::Poster poster, Core::PixelSize limit) {
    if (poster.width <= limit.width && poster.height <= limit.height) return poster;
    const double scale =
        std::min(static_cast<double>(limit.width) / poster.width, static_cast<double>(limit.height) / poster.height);
    const int longer = std::max(poster.width, poster.height);
    const int target = std::max(1, static_cast<int>(std::lround(longer * scale)));
    auto smaller = Core::Poster::jpegThumbnail(poster.jpeg, target);
    if (!smaller) throw QuarloError::source("Quarlo could not make the poster smaller.");
    try {
        return Core::Poster::fromJPEG(std::move(*smaller), poster.time);
    } catch (const QuarloError&) {
        throw QuarloError::source("Quarlo could not make the poster smaller.");
    }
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

PublishedPosterSource::PublishedPosterSource(std::shared_ptr<const Core::PublishedPosterMaker> maker)
    : maker_(std::move(maker)) {}

Async<PosterImage> PublishedPosterSource::frame(double seconds) { co_return fromCore(co_await maker_->frame(seconds)); }

Async<PosterImage> PublishedPosterSource::thumbnail(double seconds) {
    co_return fromCore(co_await maker_->thumbnail(seconds));
}

Async<PosterImage> PublishedPosterSource::posterFromImage(std::filesystem::path file) {
    co_return co_await posterFromImageFile(std::move(file));
}

Async<PosterImage> posterFromImageFile(std::filesystem::path file) {
    co_return fromCore(co_await Core::Poster::fromImageFile(std::move(file), posterSizeLimit()));
}

} // namespace Quarlo
