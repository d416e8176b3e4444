// Dropping the edge's cached answers of a site's media host, by address prefix.
#pragma once

#include "cloudflare/cloudflare_api.h"
#include "foundation/hostname.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace QuarloCore {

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

private:
    CloudflareAPI api_;
    std::string zoneID_;
    Hostname mediaHost_;
};

} // namespace QuarloCore
