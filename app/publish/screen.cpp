#include "publish/screen.h"

#include "library/naming.h"

#include <algorithm>

namespace Quarlo {

ConfirmState::NameStatus ConfirmState::NameStatus::forName(std::string_view name) {
    namespace Naming = QuarloCore::Naming;
    if (Naming::isValidFolderName(name)) return checking();
    // A name of valid characters that is only too long says so, rather than asking for other characters.
    if (name.size() > Naming::maxFolderNameLength &&
        Naming::isValidFolderName(name.substr(0, Naming::maxFolderNameLength)))
        return unavailable(*Naming::folderNameProblem(name));
    return invalid();
}

std::string ConfirmState::requestedName() const {
    if (visibility == Visibility::unlisted) return QuarloCore::Naming::suffixed(name, randomPart);
    return name;
}

std::string publishedFolderName(const PublishedVideo& video) {
    std::string_view prefix = video.folderPrefix;
    while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
    const auto slash = prefix.rfind('/');
    return std::string(slash == std::string_view::npos ? prefix : prefix.substr(slash + 1));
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

bool PosterReviewState::showsCurrentPoster() const { return poster && request.current && *poster == *request.current; }

Screen::Screen() : value_(Start{}) {}
Screen::Screen(Value value) : value_(std::move(value)) {}
Screen Screen::inspecting(std::filesystem::path file) { return Screen(Inspecting{std::move(file)}); }
Screen Screen::confirm(ConfirmState state) { return Screen(std::move(state)); }
Screen Screen::confirmReplacement(ReplacementConfirmState state) { return Screen(std::move(state)); }
Screen Screen::publishing(PublishingState state) { return Screen(std::move(state)); }
Screen Screen::reviewingPoster(PosterReviewState state) { return Screen(std::move(state)); }
Screen Screen::published(PublishedState state) { return Screen(std::move(state)); }
Screen Screen::failed(Failure failure) { return Screen(std::move(failure)); }
Screen Screen::start() { return Screen(Start{}); }

bool Screen::hasVideoInWork() const {
    return is<Inspecting>() || is<ConfirmState>() || is<ReplacementConfirmState>() || is<PublishingState>() ||
           is<PosterReviewState>();
}

bool Screen::isBusy() const { return is<Inspecting>() || is<PublishingState>() || is<PosterReviewState>(); }

} // namespace Quarlo
