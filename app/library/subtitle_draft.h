// The pending subtitle edits of an edit window: removals and replacements of the published
// tracks, and new files, held until the window saves.
#pragma once

#include "services/library_values.h"
#include "services/video_details.h"

#include <map>
#include <string>
#include <variant>

namespace Quarlo {

struct SubtitleDraft {
    // The pending edit of one published track.
    struct TrackEdit {
        struct Replace {
            VideoSubtitle file;
            bool operator==(const Replace&) const = default;
        };
        struct Remove {
            bool operator==(const Remove&) const = default;
        };
        std::variant<Replace, Remove> value;
        bool operator==(const TrackEdit&) const = default;

        static TrackEdit replace(VideoSubtitle file) { return {Replace{std::move(file)}}; }
        static TrackEdit remove() { return {Remove{}}; }
    };

    std::map<std::string, TrackEdit> edits; // by the track's baseName
    SubtitleFileList added;
    bool operator==(const SubtitleDraft&) const = default;

    // The change against the loaded tracks: removals and replacements in the tracks' order;
    // edits of tracks no longer listed are left out.
    LibrarySubtitleChange change(const std::vector<LibrarySubtitle>& tracks) const;
    // The language of the track's replacement file; nothing unless the track is replaced.
    void setLanguage(std::string language, const std::string& baseName);
};

} // namespace Quarlo
