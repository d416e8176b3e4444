// Changing the subtitle tracks of a published folder: tracks removed, files of tracks
// exchanged, tracks added. New files go into a fresh replacement subfolder, then both root
// manifests are switched under their ETags, and only then are the old files deleted.
#pragma once

#include "library/library.h"
#include "media/published_subtitle.h"
#include "media/subtitle_file.h"
#include "platform/coroutine.h"

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace QuarloCore {

// The folder's tracks after a change, and why old subtitle files stayed (none when they went).
struct SubtitleChangeResult {
    std::vector<PublishedSubtitle> tracks; // in the order of the new master playlist
    std::exception_ptr oldFilesFailure;
};

struct SubtitleChange {
    // A published track whose file is exchanged; the new file's language becomes the track's.
    struct Replacement {
        std::string baseName;
        std::filesystem::path file;
        std::string language;
        bool operator==(const Replacement&) const = default;
    };

    std::vector<std::string> removed; // base names of published tracks
    std::vector<Replacement> replaced;
    std::vector<SubtitleTrack> added;
    bool operator==(const SubtitleChange&) const = default;

    bool isEmpty() const { return removed.empty() && replaced.empty() && added.empty(); }

    // Applies the change to the published folder of `library`'s destination. Every new file is
    // read and checked before anything is written; a base name the master playlist does not
    // declare, manifests that play different media (another Mac's switch half done), or
    // manifests changed meanwhile, fail as a change by another Mac; a switch that fails puts
    // the old manifests back. A failure to delete the old files is reported in the
    // result, the change having been made.
    Async<SubtitleChangeResult> apply(std::string folder, Library library) const;
};

} // namespace QuarloCore
