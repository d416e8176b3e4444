// Where the new files of a replacement go inside the published folder: a fresh subfolder
// "r-" + 8 characters, root manifests rewritten to point into it, and the upload list.
#pragma once

#include "foundation/uploader.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

struct Built;
struct ReplacementTarget;

// The rewritten root manifests of a replacement.
struct ReplacementManifests {
    std::string master;             // for "master.m3u8"
    std::optional<std::string> mpd; // for "manifest.mpd"

    ReplacementManifests() = default;
    ReplacementManifests(std::string master, std::optional<std::string> mpd)
        : master(std::move(master)), mpd(std::move(mpd)) {}

    bool operator==(const ReplacementManifests&) const = default;
};

// "r-" + Naming::randomSuffix(), used without a trailing "/".
std::string newReplacementSubfolder();

// Every URI line gets subfolder + "/" in front, and so does the value of every `URI="` in a
// tag line; lines end in LF, with one LF at the end. Never fails.
std::string rebaseMasterPlaylist(std::string_view subfolder, std::string_view text);

// The sourceURL of every Initialization, the media of every SegmentURL and the text of every
// BaseURL under subfolder + "/"; written in the one form of our DASH manifests. Throws
// QuarloError::manifest.
std::string rebaseMPD(std::string_view subfolder, std::string_view text);

// Both root manifests of a built folder, rebased; the files themselves stay as they are.
// Throws the file system's errors (also for text that is not UTF-8) and those of rebaseMPD.
ReplacementManifests rebasedManifests(const std::filesystem::path& directory, std::string_view subfolder);

// The media under the subfolder; a new poster at the folder's root (none when the folder has
// that image already); the stream playlists under the subfolder. Empty groups are left out.
std::vector<std::vector<UploadFile>> replacementUploadGroups(const ReplacementTarget& target, const Built& built,
                                                             const std::filesystem::path& directory,
                                                             std::string_view subfolder);

// directory / name, uploaded to prefix + subfolder + "/" + name with the media-file headers.
std::vector<UploadFile> replacementUploadFiles(const std::vector<std::string>& names,
                                               const std::filesystem::path& directory, std::string_view prefix,
                                               std::string_view subfolder);

} // namespace QuarloCore
