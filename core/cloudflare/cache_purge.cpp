#include "cloudflare/cache_purge.h"

#include "setup/media_access_check.h"
#include "site/site_settings.h"

namespace QuarloCore {

Async<void> CloudflareAPI::purgeCache(std::string zoneID, std::vector<std::string> prefixes) const {
    if (prefixes.empty()) co_return;
    json::object body{{"prefixes", CloudflareJson::toArray(prefixes)}};
    CloudflareRequest request = CloudflareRequest::make(CloudflareRequest::Method::post, {"zones", zoneID, "purge_cache"}, {},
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

Async<void> MediaCachePurge::purgeFixedPoster(LibraryVideo video) const {
    const VideoMetadata* metadata = video.metadata();
    if (!metadata || !metadata->poster) co_return;
    std::vector<std::string> prefixes{prefix(video.prefix + "poster.jpg", mediaHost_)};
    co_await api_.purgeCache(zoneID_, std::move(prefixes));
}

Async<bool> MediaCachePurge::purgeForNewOrigin(WebOrigin origin, SiteSettings site, std::shared_ptr<Bucket> bucket,
                                               std::chrono::nanoseconds pollInterval, std::chrono::nanoseconds timeout,
                                               std::function<void(const std::string&)> onWait) const {
    const MediaAccessCheck check(std::move(bucket), std::move(site), std::move(origin), api_.session(), pollInterval,
                                 timeout);
    bool allowed = false;
    try {
        const MediaAccessCheck::Result result = co_await check.run(std::move(onWait));
        allowed = !result.blockedCase();
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        // A check that could not run tells nothing; the purge still goes out.
        allowed = false;
    }
    co_await checkCancellation();
    co_await purgeHostname();
    co_return allowed;
}

} // namespace QuarloCore
