#include "cloudflare/cache_purge.h"

namespace QuarloCore {

Async<void> CloudflareAPI::purgeCache(std::string zoneID, std::vector<std::string> prefixes) const {
    if (prefixes.empty()) co_return;
    json::object body{{"prefixes", CloudflareJson::toArray(prefixes)}};
    CloudflareRequest request =
        CloudflareRequest::make(CloudflareRequest::Method::post, {"zones", zoneID, "purge_cache"}, {},
                                CloudflareRequest::Body::json(json::value(std::move(body))), true);
    co_await send<IgnoredResult>(std::move(request));
}

MediaCachePurge::MediaCachePurge(CloudflareAPI api, std::string zoneID, Hostname mediaHost)
    : api_(std::move(api)), zoneID_(std::move(zoneID)), mediaHost_(std::move(mediaHost)) {}

std::string MediaCachePurge::prefix(std::string_view keyPrefix, const Hostname& host) {
    return host.name() + "/" + std::string(keyPrefix);
}

Async<void> MediaCachePurge::purgeHostname() const {
    std::vector<std::string> prefixes{mediaHost_.name()};
    co_await api_.purgeCache(zoneID_, std::move(prefixes));
}

Async<void> MediaCachePurge::purge(std::string folderPrefix) const {
    std::vector<std::string> prefixes{prefix(folderPrefix, mediaHost_)};
    co_await api_.purgeCache(zoneID_, std::move(prefixes));
}

} // namespace QuarloCore
