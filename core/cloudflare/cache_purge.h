// Dropping the edge's cached answers of a site's media host, by address prefix.
#pragma once

#include "cloudflare/cloudflare_api.h"
#include "library/library_video.h"

#include <string>
#include <string_view>

namespace QuarloCore {

// The purges of one site's media host in its zone.
class MediaCachePurge {
public:
    // `mediaHost`: the validated, lower-case media host name, used unchanged.
    MediaCachePurge(CloudflareAPI api, std::string zoneID, std::string mediaHost);

    const CloudflareAPI& api() const { return api_; }
    const std::string& zoneID() const { return zoneID_; }
    const std::string& mediaHost() const { return mediaHost_; }

    // host + "/" + key prefix: no scheme, no port, no leading "/".
    static std::string prefix(std::string_view keyPrefix, std::string_view host);

    // The whole media host.
    Async<void> purgeHostname() const;
    // One folder; the prefix ends in "/".
    Async<void> purge(std::string folderPrefix) const;
    // The fixed poster of a video whose record is valid and names one; nothing otherwise.
    Async<void> purgeFixedPoster(LibraryVideo video) const;

private:
    CloudflareAPI api_;
    std::string zoneID_;
    std::string mediaHost_;
};

} // namespace QuarloCore
