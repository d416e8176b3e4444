#include "setup/media_access_check.h"

#include "foundation/bucket.h"
#include "foundation/retry.h"
#include "foundation/sig_v4.h"
#include "library/destination.h"
#include "library/naming.h"
#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/url_error.h"
#include "platform/url_session.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <string_view>

namespace QuarloCore {

namespace {

constexpr std::string_view playlistName = "master.m3u8";
constexpr std::chrono::milliseconds requestTimeout{60000};

// "https://" + host + "/" + the key, percent-encoded as a path; none when that is no address.
std::optional<std::string> playlistAddress(const Hostname& host, const std::string& key) {
    std::string address = "https://" + host.name() + "/" + SigV4::uriEncode(key, /*encodeSlash=*/false);
    if (!boost::urls::parse_absolute_uri(address)) return std::nullopt;
    return address;
}

// The address with the single query item "quarlo-check" = a new UUID, so that no cache answers;
// the address unchanged when it cannot be parsed.
std::string withCheckQuery(const std::string& address) {
    auto parsed = boost::urls::parse_absolute_uri(address);
    if (!parsed) return address;
    boost::urls::url url(*parsed);
    url.set_encoded_query("quarlo-check=" + randomUUID());
    return std::string(url.buffer());
}

bool isCancelledRequest(const std::exception_ptr& error) {
    if (isCancellation(error)) return true;
    const auto* failure = errorAs<UrlError>(error);
    return failure && failure->code() == UrlError::Code::cancelled;
}

} // namespace

MediaAccessCheck::MediaAccessCheck(std::shared_ptr<Bucket> bucket, SiteSettings site, std::optional<WebOrigin> origin,
                                   std::shared_ptr<UrlSession> session, std::chrono::nanoseconds pollInterval,
                                   std::chrono::nanoseconds timeout)
    : bucket(std::move(bucket)), site(std::move(site)),
      origin(origin ? origin->text() : "https://" + this->site.pageHost.name()), session(std::move(session)),
      pollInterval(pollInterval), timeout(timeout) {}

Async<MediaAccessCheck::Result> MediaAccessCheck::run(std::function<void(const std::string&)> onWait) const {
    co_await checkCancellation();
    const auto key = co_await findMasterPlaylist();
    if (!key) co_return Result::noVideo();
    const auto address = playlistAddress(site.mediaHost, *key);
    if (!address) co_return Result::noVideo();

    const auto deadline = ContinuousClock::now() + timeout;
    for (bool first = true;; first = false) {
        const bool allows = co_await probe(*address);
        if (allows) co_return Result::allowed();
        if (!first && ContinuousClock::now() >= deadline) co_return Result::blocked(*address);
        if (onWait) onWait("Waiting for " + site.mediaHost.name() + " to allow " + origin + ".");
        co_await sleep(pollInterval);
    }
}

Async<std::optional<std::string>> MediaAccessCheck::findMasterPlaylist() const {
    co_await checkCancellation();
    const std::string prefix = Destination(bucket, site.path).prefix;
    const RetryPolicy once{0, {}};
    const auto page = co_await bucket->listPage(prefix, std::nullopt, std::nullopt, once);
    for (const auto& object : page.objects) {
        const std::string_view key = object.key;
        if (!key.starts_with(prefix)) continue;
        const std::string_view rest = key.substr(prefix.size());
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos || slash == 0) continue;
        if (rest.substr(slash + 1) != playlistName) continue;
        if (!Naming::isValidFolderName(rest.substr(0, slash))) continue;
        co_return object.key;
    }
    co_return std::nullopt;
}

Async<bool> MediaAccessCheck::probe(std::string url) const {
    co_await checkCancellation();
    UrlRequest request;
    request.method = "GET";
    request.url = withCheckQuery(url);
    request.headers.set("Origin", origin);
    request.timeout = requestTimeout;
    // A playlist answers in a few kilobytes; the host is one the user typed.
    request.maxResponseBytes = 1024 * 1024;
    // A host that moves its files answers a redirection, which a browser follows with the Origin.
    request.maxRedirects = UrlRequest::outsideRedirects;

    std::exception_ptr failure;
    UrlResponse response;
    try {
        response = co_await session->send(std::move(request));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (isCancelledRequest(failure)) {
            const bool cancelled = co_await isCancelled();
            if (cancelled) throw CancellationError();
        }
        std::rethrow_exception(failure);
    }
    const auto allowed = response.header("Access-Control-Allow-Origin");
    co_return allowed && (*allowed == "*" || *allowed == origin);
}

} // namespace QuarloCore
