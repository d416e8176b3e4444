// Purging a site's media host once a new origin may read its media.
#pragma once

#include "cloudflare/cache_purge.h"
#include "foundation/hostname.h"
#include "site/site_settings.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace QuarloCore {

class Bucket;

// Waits (up to `timeout`) until the media host lets `origin` read the site's media, then
// purges the whole host, so that no answer cached without the origin's CORS header stays.
// Whether access was allowed (also true when there is no video to test with); a failed
// check counts as not allowed, a cancelled one throws and purges nothing.
Async<bool> purgeForNewOrigin(const MediaCachePurge& purges, WebOrigin origin, SiteSettings site,
                              std::shared_ptr<Bucket> bucket, std::chrono::nanoseconds pollInterval,
                              std::chrono::nanoseconds timeout, std::function<void(const std::string&)> onWait);

} // namespace QuarloCore
