// Dropping the edge's cached answers of a site's media host, by address prefix.
#pragma once

#include "cloudflare/cloudflare_api.h"
#include "library/library_video.h"
#include "site/hostname.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace QuarloCore {

class Bucket;
struct SiteSettings;

// The purges of one site's media host in its zone.
class MediaCachePurge {
public:
    MediaCachePurge(CloudflareAPI api, std::string zoneID, Hostname mediaHost);

    const CloudflareAPI& api() const { return api_; }
    const std::string& zoneID() const { return zoneID_; }
    const Hostname& mediaHost() const { return mediaHost_; }

    // host + "/" + key prefix: no scheme, no port, no leading "/".
    static std::string prefix(std::string_view keyPrefix, const Hostname& host);

    // The whole media host.
    Async<void> purgeHostname() const;
    // One folder; the prefix ends in "/".
    Async<void> purge(std::string folderPrefix) const;
    // The fixed poster of a video whose record is valid and names one; nothing otherwise.
    Async<void> purgeFixedPoster(LibraryVideo video) const;
    // Waits (up to `timeout`) until the media host lets `origin` read the site's media, then
    // purges the whole host, so that no answer cached without the origin's CORS header stays.
    // Whether access was allowed (also true when there is no video to test with); a failed
    // check counts as not allowed, a cancelled one throws and purges nothing.
    Async<bool> purgeForNewOrigin(WebOrigin origin, SiteSettings site, std::shared_ptr<Bucket> bucket,
                                  std::chrono::nanoseconds pollInterval, std::chrono::nanoseconds timeout,
                                  std::function<void(const std::string&)> onWait) const;

private:
    CloudflareAPI api_;
    std::string zoneID_;
    Hostname mediaHost_;
};

} // namespace QuarloCore
