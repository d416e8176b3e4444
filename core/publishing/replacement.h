// Replacing the media of a published video in place: the folder as read for it, what the
// steps after the manifest switch report, and the result of a replacement.
#pragma once

#include "foundation/bucket_types.h"
#include "library/library.h"
#include "library/library_video.h"
#include "library/manifest_switch.h"
#include "library/video_metadata.h"
#include "media/poster.h"
#include "media/published_subtitle.h"
#include "publishing/publisher.h"

#include <exception>
#include <optional>
#include <vector>

namespace QuarloCore {

// A published folder as a replacement reads it: a snapshot handed from the read to the build
// and to the run. The manifests keep the ETags they were read with.
struct ReplacementTarget {
    LibraryVideo video;
    VideoMetadata metadata;                   // as the changeability check gives it
    std::optional<Poster> poster;             // the image "video.json" names, when it is a JPEG
    std::vector<PublishedSubtitle> subtitles; // in the master playlist's order
    TaggedObject master;                      // "master.m3u8"
    std::optional<TaggedObject> mpd;          // "manifest.mpd"; none when the folder has none

    ReplacementTarget() = default;
    ReplacementTarget(LibraryVideo video, VideoMetadata metadata, std::optional<Poster> poster,
                      std::vector<PublishedSubtitle> subtitles, TaggedObject master, std::optional<TaggedObject> mpd)
        : video(std::move(video)), metadata(std::move(metadata)), poster(std::move(poster)),
          subtitles(std::move(subtitles)), master(std::move(master)), mpd(std::move(mpd)) {}

    bool operator==(const ReplacementTarget&) const = default;

    CurrentManifests currentManifests() const { return CurrentManifests(video, master, mpd); }
};

// What the steps after a successful switch report; a failure there undoes nothing.
struct Library::ReplacementEnd {
    std::optional<VideoMetadata> metadata; // as written; none when metadataFailure is set
    std::exception_ptr metadataFailure;    // reading the record back, its check or its write
    std::exception_ptr fixedPosterFailure; // writing "poster.jpg"
    std::exception_ptr oldFilesFailure;    // listing or deleting the old files

    ReplacementEnd() = default;
};

// The result of replacing a video's media. The folder plays the new media; the failures
// tell which later step went wrong.
struct VideoReplacement {
    Published published;
    std::exception_ptr metadataFailure;
    std::exception_ptr fixedPosterFailure;
    std::exception_ptr oldFilesFailure;

    VideoReplacement() = default;
};

} // namespace QuarloCore
