// This computer's copy of a site's library: the folders of the last full read with copies of
// their "video.json", and a folder of poster thumbnails. Nothing here ever throws: a file
// problem leaves the cache as if it were empty.
#pragma once

#include "library/library_video.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

class Bucket;

struct LibraryFolderRecord {
    struct MetadataCopy {
        std::string tag; // the entity tag of the copied "video.json", without double quotes
        Bytes data;
        bool operator==(const MetadataCopy&) const = default;
    };
    std::string folder;
    bool isComplete = false;
    std::optional<MetadataCopy> metadata;
    // The "video.json" was longer than a record can be, and not read (never stored).
    bool oversizedMetadata = false;
    bool operator==(const LibraryFolderRecord&) const = default;
};

// The content of the list file.
struct StoredLibraryList {
    static constexpr int currentVersion = 1;
    int version = currentVersion;
    std::string accountID;
    std::string bucket;
    std::string prefix;
    std::vector<LibraryFolderRecord> folders;
    bool operator==(const StoredLibraryList&) const = default;

    json::value toJson() const;
    // Throws DecodingError.
    static StoredLibraryList fromJson(const json::value& value);
};

class LibraryCache : public std::enable_shared_from_this<LibraryCache> {
public:
    static constexpr const char* listFileName = "library-videos.json";
    static constexpr const char* thumbnailFolderName = "poster-thumbnails";

    // None: the list lives in memory only, or there are no thumbnails.
    LibraryCache(std::optional<std::filesystem::path> file, std::optional<std::filesystem::path> thumbnailFolder);
    // The cache of one site in the caches folder: "sites" / site id / "library-videos.json" and
    // "poster-thumbnails".
    static std::shared_ptr<LibraryCache> forSite(std::string_view siteID);

    const std::optional<std::filesystem::path>& file() const { return file_; }
    const std::optional<std::filesystem::path>& thumbnailFolder() const { return thumbnailFolder_; }

    struct CachedRecords {
        std::map<std::string, LibraryFolderRecord> records; // by folder name
        std::int64_t generation = 0;
    };
    CachedRecords cachedRecords(const Bucket& bucket, std::string_view prefix);
    // Keeps the records of a finished read unless the cache was cleared since `generation`.
    void store(std::vector<LibraryFolderRecord> folders, const Bucket& bucket, std::string_view prefix,
               std::int64_t generation);
    // None when the cache holds no list for this account, bucket and prefix.
    std::optional<std::vector<LibraryVideo>> cachedVideos(const Bucket& bucket, std::string_view prefix);
    // Forgets the list, raises the generation, deletes the list file and the thumbnail folder.
    void clear();
    std::int64_t generation() const;

    // 64 lower-case hexadecimal digits of the SHA-256 of account + "/" + bucket + "/" + key.
    static std::string thumbnailName(std::string_view key, const Bucket& bucket);
    // Deletes the thumbnail files of posters that none of the videos names.
    void sweepThumbnails(const std::vector<LibraryVideo>& keeping, const Bucket& bucket) const;

    // One thumbnail file, written only while the cache has not been cleared since the slot was made.
    struct ThumbnailSlot {
        std::shared_ptr<LibraryCache> cache;
        std::filesystem::path file;
        std::int64_t generation = 0;
        bool operator==(const ThumbnailSlot&) const = default;

        void store(std::span<const std::uint8_t> bytes) const;
    };
    // None without a thumbnail folder.
    std::optional<ThumbnailSlot> thumbnailSlot(std::string_view fileName);

private:
    struct State {
        bool isLoaded = false;
        std::optional<StoredLibraryList> list;
        std::int64_t generation = 0;
    };
    void load();                                                       // under the lock
    void save();                                                       // under the lock
    bool matches(const Bucket& bucket, std::string_view prefix) const; // under the lock

    const std::optional<std::filesystem::path> file_;
    const std::optional<std::filesystem::path> thumbnailFolder_;
    mutable std::mutex mutex_;
    State state_;
};

} // namespace QuarloCore
