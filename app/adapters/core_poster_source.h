// The poster sources of the live adapters: the frames of a build's poster rendition during a
// publish's poster review, and those of a published video; the poster size limit.
#pragma once

#include "media/pixel_size.h"
#include "media/poster.h"
#include "media/published_poster_maker.h"
#include "media/tools.h"
#include "services/poster_review.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace Quarlo {

// An image file as a poster, scaled down to the poster size limit where it is larger.
Async<PosterImage> posterFromImageFile(std::filesystem::path file);

// Throws QuarloError::source: the time followed by " s is not a valid frame time.".
void checkFrameTime(double seconds);

// The poster size limit: the frame box of the tallest H.264 rung of the encoding ladder.
QuarloCore::PixelSize posterSizeLimit();
// The poster itself when it fits inside `limit`, else scaled down to fit, keeping its
// proportions; throws QuarloError::source "Quarlo could not make the poster smaller.".
QuarloCore::Poster fittedPoster(QuarloCore::Poster poster, QuarloCore::PixelSize limit);

// The frames of the H.264 rendition a build encoded for its poster. Remembers every image it
// hands out, so that a review's decision can be turned back into the build's poster.
class CorePosterSource : public PosterSource {
public:
    CorePosterSource(QuarloCore::Tools tools, QuarloCore::PosterProposal proposal);

    Async<PosterImage> frame(double seconds) override;
    Async<PosterImage> posterFromImage(std::filesystem::path file) override;

    // Also remembers the image.
    PosterImage offer(const QuarloCore::Poster& poster);
    // The build's poster of a decision, none for noPoster. Throws QuarloError::source "The poster
    // “" + name + "” does not come from this video." for an image it never handed out.
    std::optional<QuarloCore::Poster> poster(const PosterDecision& decision) const;

    const QuarloCore::PosterProposal& proposal() const { return proposal_; }

private:
    const QuarloCore::Tools tools_;
    const QuarloCore::PosterProposal proposal_;
    mutable std::mutex mutex_;
    std::map<std::string, QuarloCore::Poster> handedOut_;
};

// The frames of a published video: full frames from its tallest H.264 rendition, thumbnails
// from the rendition a publish takes its poster from; image files up to the poster size limit.
class PublishedPosterSource : public PosterSource {
public:
    explicit PublishedPosterSource(std::shared_ptr<const QuarloCore::PublishedPosterMaker> maker);

    Async<PosterImage> frame(double seconds) override;
    Async<PosterImage> thumbnail(double seconds) override;
    Async<PosterImage> posterFromImage(std::filesystem::path file) override;

private:
    std::shared_ptr<const QuarloCore::PublishedPosterMaker> maker_;
};

} // namespace Quarlo
