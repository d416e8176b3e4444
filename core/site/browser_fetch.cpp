#include "site/browser_fetch.h"

#include "foundation/quarlo_error.h"

#include <boost/url/parse.hpp>

#include <chrono>

namespace QuarloCore {

namespace {

std::string encodedHost(std::string_view url) {
    const auto parsed = boost::urls::parse_uri(url);
    if (!parsed || !parsed->has_authority()) return {};
    return std::string(parsed->encoded_host());
}

} // namespace

Async<UrlResponse> browserGetOnce(std::shared_ptr<UrlSession> session, std::string url, AnswerCheck check,
                                  std::uint64_t maxBytes) {
    UrlRequest request;
    request.method = "GET";
    request.url = url;
    request.headers.set("User-Agent", std::string(browserUserAgent));
    request.timeout = std::chrono::seconds(60);
    request.maxResponseBytes = maxBytes;
    request.maxRedirects = UrlRequest::outsideRedirects;
    UrlResponse response = co_await session->send(std::move(request));
    if (response.status < 200 || response.status > 299) throw QuarloError::download(encodedHost(url), response.status);
    if (check) check(response);
    co_return response;
}

Async<UrlResponse> browserGet(std::shared_ptr<UrlSession> session, std::string url, RetryPolicy policy,
                              AnswerCheck check, std::uint64_t maxBytes) {
    co_return co_await withRetries(policy, [&]() { return browserGetOnce(session, url, check, maxBytes); });
}

} // namespace QuarloCore
