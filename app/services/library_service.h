// The published videos of a site: the library service of the library model and the edit
// window, the catalogue service, and the error of a cache purge.
#pragma once

#include "platform/async.h"
#include "services/library_values.h"
#include "services/poster_review.h"
#include "services/setup_token.h"
#include "services/site_values.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Quarlo {

using QuarloCore::Async;

class LibraryService {
public:
    virtual ~LibraryService() = default;
    // `progress` is called on the reading task.
    virtual Async<std::vector<LibraryEntry>> readLibrary(BucketAccess access,
                                                         std::function<void(LibraryReadProgress)> progress) = 0;
    // Never throws.
    virtual Async<std::optional<std::vector<LibraryEntry>>> cachedLibrary(BucketAccess access) = 0;
    // Never throws.
    virtual void clearCache() = 0;
    virtual Async<std::optional<Bytes>> posterThumbnail(LibraryEntry entry, std::int64_t maxPixelSize,
                                                        BucketAccess access) = 0;
    virtual Async<LibraryEntry> readEntry(LibraryEntry entry, BucketAccess access) = 0;
    virtual Async<LibraryEntry> updateVideo(LibraryEntry entry, VideoDetails details, std::optional<PosterImage> poster,
                                            BucketAccess access) = 0;
    virtual Async<LibraryEntry> setPosterFromFile(LibraryEntry entry, std::filesystem::path image,
                                                  BucketAccess access) = 0;
    // Throws PosterFramesError when the media host does not give the video's frames.
    virtual Async<VideoFrames> posterFrames(LibraryEntry entry, BucketAccess access) = 0;
    // An image file as a poster, at most of the poster size; needs no stream of the video.
    virtual Async<PosterImage> posterFromImage(std::filesystem::path file) = 0;
    virtual Async<MovedVideo> moveToNewLink(LibraryEntry entry, VideoDetails details, std::optional<PosterImage> poster,
                                            BucketAccess access) = 0;
    virtual Async<std::vector<LibrarySubtitle>> readSubtitles(LibraryEntry entry, BucketAccess access) = 0;
    // The tracks as they now are and the failure to delete old files, if any.
    virtual Async<std::pair<std::vector<LibrarySubtitle>, std::optional<std::string>>>
    changeSubtitles(LibrarySubtitleChange change, LibraryEntry entry, BucketAccess access) = 0;
    virtual Async<void> deleteVideo(LibraryEntry entry, BucketAccess access) = 0;
    // `prefix` is a folder's key prefix, ending in "/".
    virtual Async<void> purgeFolder(std::string prefix, BucketAccess access, std::optional<SetupToken> token) = 0;
    virtual Async<void> purgePoster(LibraryEntry entry, BucketAccess access, std::optional<SetupToken> token) = 0;
    // Finishes the replacements of the site's folders that an earlier run of the application
    // left between their switches; nothing when none is recorded. Throws only CancellationError.
    virtual Async<void> finishStoppedReplacements(BucketAccess access);
};

// The frames of a published video that its media host did not give: the host and the cause.
class PosterFramesError : public std::exception {
public:
    PosterFramesError(std::string mediaHost, std::string cause);
    const std::string& mediaHost() const { return mediaHost_; }
    const std::string& cause() const { return cause_; }
    const char* what() const noexcept override { return description_.c_str(); }
    const std::string& description() const { return description_; }

private:
    std::string mediaHost_;
    std::string cause_;
    std::string description_;
};

class CatalogService {
public:
    virtual ~CatalogService() = default;
    virtual Async<void> rebuildCatalog(BucketAccess access) = 0;
};

// A cache purge that cannot be done.
class CachePurgeError : public std::exception {
public:
    struct NoMediaZone {
        Hostname mediaHost;
        bool operator==(const NoMediaZone&) const = default;
    };
    struct SetupTokenCannotPurge {
        std::string message;
        bool operator==(const SetupTokenCannotPurge&) const = default;
    };
    struct DailyTokenCannotPurge {
        bool operator==(const DailyTokenCannotPurge&) const = default;
    };
    using Case = std::variant<NoMediaZone, SetupTokenCannotPurge, DailyTokenCannotPurge>;

    static CachePurgeError noMediaZone(Hostname host) { return CachePurgeError(NoMediaZone{std::move(host)}); }
    static CachePurgeError setupTokenCannotPurge(std::string message) {
        return CachePurgeError(SetupTokenCannotPurge{std::move(message)});
    }
    static CachePurgeError dailyTokenCannotPurge() { return CachePurgeError(DailyTokenCannotPurge{}); }

    const Case& value() const { return case_; }
    bool operator==(const CachePurgeError& other) const { return case_ == other.case_; }
    const char* what() const noexcept override { return description_.c_str(); }
    const std::string& description() const { return description_; }

private:
    explicit CachePurgeError(Case value);
    Case case_;
    std::string description_;
};

} // namespace Quarlo
