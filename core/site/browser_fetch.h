// GET requests as a desktop browser sends them, for the Google Fonts import and the reading of
// outside stylesheets: a fixed "User-Agent", a 60-second time-out, retries of transient failures.
#pragma once

#include "foundation/retry.h"
#include "platform/async.h"
#include "platform/url_session.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace QuarloCore {

inline constexpr std::string_view browserUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 "
    "Safari/605.1.15";

// Looks at an answer of status 200 to 299 and throws to refuse it.
using AnswerCheck = std::function<void(const UrlResponse&)>;

// One GET of `url` (absolute, percent-encoded), following its redirections as a browser does
// (UrlRequest::maxRedirects). A status outside 200 to 299 throws QuarloError::download with the
// host of `url` (not of a redirection) in its encoded form; a body longer than `maxBytes` fails
// with UrlError::Code::dataLengthExceedsMaximum.
Async<UrlResponse> browserGetOnce(std::shared_ptr<UrlSession> session, std::string url, AnswerCheck check = {},
                                  std::uint64_t maxBytes = UrlRequest::defaultMaxResponseBytes);
// The same, retried by `policy` while the failure is transient.
Async<UrlResponse> browserGet(std::shared_ptr<UrlSession> session, std::string url, RetryPolicy policy,
                              AnswerCheck check = {}, std::uint64_t maxBytes = UrlRequest::defaultMaxResponseBytes);

} // namespace QuarloCore
