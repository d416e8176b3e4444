#include "publish/screen.h"

#include "library/naming.h"

#include <algorithm>

namespace Quarlo {

ConfirmState::NameStatus ConfirmState::NameStatus::forName(std::string_view name) {
    return QuarloCore::Naming::isValidFolderName(name) ? checking() : invalid();
}

std::string ConfirmState::requestedName() const {
    if (visibility == Visibility::unlisted) return QuarloCore::Naming::suffixed(name, randomPart);
    return name;
}

std::vector<LibrarySubtitle> ReplacementConfirmState::keptSubtitles() const {
    std::vector<LibrarySubtitle> kept;
    for (const auto& track : currentSubtitles)
        if (!removedSubtitles.contains(track.baseName)) kept.push_back(track);
    return kept;
}

PosterReviewState PosterReviewState::make(PublishingState job, PosterReviewRequest request) {
    std::optional<PosterImage> poster = request.current;
    if (!poster)
        if (const auto* selected = std::get_if<PosterSelection::Selected>(&request.selection.value))
            poster = selected->image;
    const bool counting = request.reply && request.reply->isOpen();
    return PosterReviewState{.job = std::move(job),
                             .request = std::move(request),
                             .poster = std::move(poster),
                             .isCountingDown = counting,
                             .imageStatus = ImageStatus::idle()};
}

bool PosterReviewState::showsCurrentPoster() const {
    return poster && request.current && *poster == *request.current;
}

bool Screen::hasVideoInWork() const {
    return is<Inspecting>() || is<ConfirmState>() || is<ReplacementConfirmState>() || is<PublishingState>() ||
           is<PosterReviewState>();
}

bool Screen::isBusy() const {
    return is<Inspecting>() || is<PublishingState>() || is<PosterReviewState>();
}

} // namespace Quarlo
