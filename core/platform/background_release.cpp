#include "platform/background_release.h"
#include "platform/tasks.h"

#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace QuarloCore {

namespace {

const asio::any_io_executor& releaseStrand() {
    static const asio::any_io_executor strand = newStrand();
    return strand;
}

} // namespace

void detail::postRelease(std::function<void()> release) { asio::post(releaseStrand(), std::move(release)); }

Async<void> backgroundReleases() {
    // The strand runs in order: when this turn comes, the earlier releases have run.
    co_await asio::post(releaseStrand(), asio::use_awaitable);
}

} // namespace QuarloCore
