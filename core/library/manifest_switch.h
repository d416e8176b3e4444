// The switch of a published folder's two root manifests to new texts under their ETags, and
// its outcomes: a refusal because another Mac changed the folder, a failure after which the
// old manifests are back (or another Mac's, which name nothing the switch added), and a
// failure to put them back.
#pragma once

#include "foundation/bucket_types.h"
#include "foundation/quarlo_error.h"
#include "library/library_video.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace QuarloCore {

// What a switch changes; it picks the wording of the messages.
enum class ManifestChange { video, audio, subtitles };

// The manifests of a folder as read, with their ETags, before the new texts were made.
struct CurrentManifests {
    LibraryVideo video;
    TaggedObject master;             // "master.m3u8"
    std::optional<TaggedObject> mpd; // "manifest.mpd"; none when the folder had none

    CurrentManifests() = default;
    CurrentManifests(LibraryVideo video, TaggedObject master, std::optional<TaggedObject> mpd)
        : video(std::move(video)), master(std::move(master)), mpd(std::move(mpd)) {}

    bool operator==(const CurrentManifests&) const = default;
};

// A switch that failed and could not put the old manifests back: the folder may serve a mix
// of old and new.
class ManifestRestoreFailure : public std::exception {
public:
    ManifestRestoreFailure(std::string folder, ManifestChange change);

    std::string folder;
    ManifestChange change;

    const std::string& errorDescription() const { return description_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const ManifestRestoreFailure& other) const {
        return folder == other.folder && change == other.change;
    }

private:
    std::string description_;
};

// The refusal of a switch whose manifests another Mac changed (QuarloError::metadata).
QuarloError manifestConflictError(std::string_view folder, ManifestChange change);

bool isManifestRestoreFailure(const std::exception_ptr& error);

// Whether a master playlist and a DASH manifest play the same media: the picture and sound
// of both lie in the same replacement subfolders (or at the folder's root). Subtitle tracks
// are not compared. Throws the errors of parseMPDPeriod.
bool playSameMedia(std::string_view master, std::string_view mpd);

// Whether a master playlist names media (subtitle tracks included) in the replacement subfolder
// `subfolder`: a media reference that begins with "subfolder/", not a mention of it elsewhere.
bool masterPlaysSubfolder(std::string_view master, std::string_view subfolder);

} // namespace QuarloCore
