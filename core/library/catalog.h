// The site catalogue "_quarlo/catalog.json": the usable videos of a library with what a listing
// of them needs.
#pragma once

#include "foundation/bucket_types.h"
#include "library/library_video.h"
#include "platform/coroutine.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QuarloCore {

class Bucket;

struct Catalog {
    static constexpr int version = 2;

    struct Entry {
        std::string folder;
        std::string title;
        std::optional<std::string> description;
        std::optional<std::string> poster; // the poster's file name inside the folder
        std::optional<double> duration;    // seconds
        std::optional<PixelSize> size;
        std::optional<Timestamp> created;
        std::optional<Timestamp> updated;
        VideoVisibility visibility = VideoVisibility::public_;
        bool operator==(const Entry&) const = default;

        static Entry forVideo(const LibraryVideo& video, VideoVisibility visibility);
        json::value toJson() const;
    };

    std::vector<Entry> entries; // sorted by folder
    bool operator==(const Catalog&) const = default;

    // The complete videos with a valid or missing record, but none whose record says that the
    // folder is ending, sorted by folder.
    static Catalog forVideos(const std::vector<LibraryVideo>& videos);
    static Catalog withEntries(std::vector<Entry> entries);

    // Content type "application/json", cache control "no-cache", no metadata.
    static const ObjectHeaders& objectHeaders();
    // "_quarlo/catalog.json" at the bucket's root.
    static const std::string& key();

    // Pretty-printed, keys sorted, "/" unescaped.
    Bytes jsonData() const;
    // One unconditional write, without retries.
    Async<void> write(std::shared_ptr<Bucket> bucket) const;
};

} // namespace QuarloCore
