// The live library and catalogue services: the core library's reading, changing, moving and
// deleting of published videos, through the site's one shared library cache, and the cache
// purges of the media host.
#pragma once

#include "adapters/core_pipeline.h"
#include "adapters/core_poster_source.h"
#include "library/library.h"
#include "library/library_cache.h"
#include "media/pixel_size.h"
#include "media/poster.h"
#include "services/library_service.h"

#include <memory>

namespace Quarlo {

class CoreLibraryService : public LibraryService {
public:
    CoreLibraryService(std::shared_ptr<const CorePipeline> pipeline, std::shared_ptr<QuarloCore::LibraryCache> cache)
        : pipeline_(std::move(pipeline)), cache_(std::move(cache)) {}

    Async<std::vector<LibraryEntry>> readLibrary(BucketAccess access,
                                                 std::function<void(LibraryReadProgress)> progress) override;
    Async<std::optional<std::vector<LibraryEntry>>> cachedLibrary(BucketAccess access) override;
    void clearCache() override;
    Async<std::optional<Bytes>> posterThumbnail(LibraryEntry entry, std::int64_t maxPixelSize,
                                                BucketAccess access) override;
    Async<LibraryEntry> readEntry(LibraryEntry entry, BucketAccess access) override;
    Async<LibraryEntry> updateVideo(LibraryEntry entry, VideoDetails details, std::optional<PosterImage> poster,
                                    BucketAccess access) override;
    Async<LibraryEntry> setPosterFromFile(LibraryEntry entry, std::filesystem::path image,
                                          BucketAccess access) override;
    Async<VideoFrames> posterFrames(LibraryEntry entry, BucketAccess access) override;
    Async<PosterImage> posterFromImage(std::filesystem::path file) override;
    Async<MovedVideo> moveToNewLink(LibraryEntry entry, VideoDetails details, std::optional<PosterImage> poster,
                                    BucketAccess access) override;
    Async<std::vector<LibrarySubtitle>> readSubtitles(LibraryEntry entry, BucketAccess access) override;
    Async<std::pair<std::vector<LibrarySubtitle>, std::optional<std::string>>>
    changeSubtitles(LibrarySubtitleChange change, LibraryEntry entry, BucketAccess access) override;
    Async<void> deleteVideo(LibraryEntry entry, BucketAccess access) override;
    Async<void> purgeFolder(std::string prefix, BucketAccess access, std::optional<SetupToken> token) override;
    Async<void> purgePoster(LibraryEntry entry, BucketAccess access, std::optional<SetupToken> token) override;
    Async<void> finishStoppedReplacements(BucketAccess access) override;

private:
    // A new bucket client, the site's folder path and the shared cache.
    QuarloCore::Library library(const BucketAccess& access) const;
    Async<void> purge(std::string prefix, bool isPoster, LibraryEntry entry, BucketAccess access,
                      std::optional<SetupToken> token);

    std::shared_ptr<const CorePipeline> pipeline_;
    std::shared_ptr<QuarloCore::LibraryCache> cache_;
};

class CoreCatalogService : public CatalogService {
public:
    CoreCatalogService(std::shared_ptr<const CorePipeline> pipeline, std::shared_ptr<QuarloCore::LibraryCache> cache)
        : pipeline_(std::move(pipeline)), cache_(std::move(cache)) {}

    Async<void> rebuildCatalog(BucketAccess access) override;

private:
    std::shared_ptr<const CorePipeline> pipeline_;
    std::shared_ptr<QuarloCore::LibraryCache> cache_;
};

} // namespace Quarlo
