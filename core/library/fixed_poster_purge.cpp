#include "library/fixed_poster_purge.h"

namespace QuarloCore {

Async<void> purgeFixedPoster(const MediaCachePurge& purges, LibraryVideo video) {
    const VideoMetadata* metadata = video.metadata();
    if (!metadata || !metadata->poster) co_return;
    std::vector<std::string> prefixes{MediaCachePurge::prefix(video.prefix + "poster.jpg", purges.mediaHost())};
    co_await purges.api().purgeCache(purges.zoneID(), std::move(prefixes));
}

} // namespace QuarloCore
