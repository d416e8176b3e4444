#include "library/subtitle_draft.h"

namespace Quarlo {

LibrarySubtitleChange SubtitleDraft::change(const std::vector<LibrarySubtitle>& tracks) const {
    LibrarySubtitleChange change;
    for (const auto& track : tracks) {
        const auto edit = edits.find(track.baseName);
        if (edit == edits.end()) continue;
        if (const auto* replace = std::get_if<TrackEdit::Replace>(&edit->second.value))
            change.replaced.push_back({track, replace->file});
        else
            change.removed.push_back(track);
    }
    change.added = added.files;
    return change;
}

void SubtitleDraft::setLanguage(std::string language, const std::string& baseName) {
    const auto edit = edits.find(baseName);
    if (edit == edits.end()) return;
    if (auto* replace = std::get_if<TrackEdit::Replace>(&edit->second.value))
        replace->file.language = std::move(language);
}

} // namespace Quarlo
