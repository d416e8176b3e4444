#include "platform/background_release.h"

#include "platform/post_relay.h"
#include "platform/tasks.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace QuarloCore {

namespace {

const asio::any_io_executor& releaseStrand() {
    static const asio::any_io_executor strand = newStrand();
    return strand;
}

} // namespace

void detail::postRelease(std::function<void()> release) {
    postOrRelay([release = std::move(release)]() mutable { asio::post(releaseStrand(), std::move(release)); });
}

Async<void> backgroundReleases() {
    // The strand runs in order: when this turn comes, the earlier releases have run. What a
    // relayed thread let go of passes the relay first, so this turn passes it too.
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [](auto handler) {
            processRelay().post(
                [handler = std::move(handler)]() mutable { asio::post(releaseStrand(), std::move(handler)); });
        },
        asio::use_awaitable);
}

} // namespace QuarloCore
