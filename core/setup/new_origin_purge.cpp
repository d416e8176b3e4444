#include "setup/new_origin_purge.h"

#include "setup/media_access_check.h"

namespace QuarloCore {

Async<bool> purgeForNewOrigin(const MediaCachePurge& purges, WebOrigin origin, SiteSettings site,
                              std::shared_ptr<Bucket> bucket, std::chrono::nanoseconds pollInterval,
                              std::chrono::nanoseconds timeout, std::function<void(const std::string&)> onWait) {
    const MediaAccessCheck check(std::move(bucket), std::move(site), std::move(origin), purges.api().session(),
                                 pollInterval, timeout);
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
    co_await purges.purgeHostname();
    co_return allowed;
}

} // namespace QuarloCore
