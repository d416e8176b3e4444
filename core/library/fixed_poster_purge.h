// Dropping the edge's cached copy of a video's fixed poster.
#pragma once

#include "cloudflare/cache_purge.h"
#include "library/library_video.h"

namespace QuarloCore {

// The fixed poster of a video whose record is valid and names one; nothing otherwise.
Async<void> purgeFixedPoster(const MediaCachePurge& purges, LibraryVideo video);

} // namespace QuarloCore
