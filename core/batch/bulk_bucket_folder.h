// One video folder of a site as the reference index sees it.
#pragma once

#include "library/library_video.h"
#include "media/audio_loudness.h"

#include <optional>
#include <string>

namespace QuarloCore {

struct BulkBucketFolder {
    std::string folder;                   // the folder key: prefix + name, no final "/"
    std::optional<std::string> reference; // as its "video.json" records it, not trimmed
    bool hasManifest = false;             // the folder has its "master.m3u8"
    std::optional<AudioLoudness> audioLoudness;
    bool operator==(const BulkBucketFolder&) const = default;
};

// The folder as the reference index of a batch run sees it; only for a valid record.
std::optional<BulkBucketFolder> bulkFolder(const LibraryVideo& video);

} // namespace QuarloCore
