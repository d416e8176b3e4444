#include "cloudflare/cache_purge.h"

namespace QuarloCore {

Async<void> CloudflareAPI::purgeCache(std::string zoneID, std::vector<std::string> prefixes) const {
    if (prefixes.empty()) co_return;
    json::object body{{"prefixes", CloudflareJson::toArray(prefixes)}};
    CloudflareRequest request = CloudflareRequest::make(CloudflareRequest::Method::post, {"zones", zoneID, "purge_cache"}, {},
                                                        CloudflareRequest::Body::json(json::value(std::move(body))), true);
    co_await send<IgnoredResult>(std::move(request));
}

MediaCachePurge::MediaCachePurge(CloudflareAPI api, std::string zoneID, std::string mediaHost)
    : api_(std::move(api)), zoneID_(std::move(zoneID)), mediaHost_(std::move(mediaHost)) {}

std::string MediaCachePurge::prefix(std::string_view keyPrefix, std::string_view host) {
    return std::string(host) + "/" + std::string(keyPrefix);
}

Async<void> MediaCachePurge::purgeHostname() const {
    std::vector<std::string> prefixes{mediaHost_};
    co_await api_.purgeCache(zoneID_, std::move(prefixes));
}

Async<void> MediaCachePurge::purge(std::string folderPrefix) const {
    std::vector<std::string> prefixes{prefix(folderPrefix, mediaHost_)};
    co_await api_.purgeCache(zoneID_, std::move(prefixes));
}

Async<void> MediaCachePurge::purgeFixedPoster(LibraryVideo video) const {
    const VideoMetadata* metadata = video.metadata();
    if (!metadata || !metadata->poster) co_return;
    std::vector<std::string> prefixes{prefix(video.prefix + "poster.jpg", mediaHost_)};
    co_await api_.purgeCache(zoneID_, std::move(prefixes));
}

} // namespace QuarloCore
