#include "foundation/retry.h"

#include "foundation/quarlo_error.h"
#include "foundation/text_reading.h"
#include "platform/date_format.h"
#include "platform/errors.h"
#include "platform/unicode.h"
#include "platform/url_error.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

namespace QuarloCore {

namespace {

bool isTransientStatus(int status) { return status == 429 || status > 499; }

bool isTransientQuarloError(const QuarloError& error) {
    if (const auto* status = error.as<QuarloError::Status>()) return isTransientStatus(status->code);
    if (const auto* download = error.as<QuarloError::Download>()) return isTransientStatus(download->status);
    return error.as<QuarloError::Integrity>() || error.as<QuarloError::IncompleteDownload>();
}

bool isTransientUrlCode(UrlError::Code code) {
    switch (code) {
    case UrlError::Code::timedOut:
    case UrlError::Code::cannotFindHost:
    case UrlError::Code::cannotConnectToHost:
    case UrlError::Code::networkConnectionLost:
    case UrlError::Code::dnsLookupFailed:
    case UrlError::Code::resourceUnavailable:
    case UrlError::Code::notConnectedToInternet:
    case UrlError::Code::badServerResponse:
    case UrlError::Code::requestBodyStreamExhausted:
    case UrlError::Code::secureConnectionFailed: return true;
    default: return false;
    }
}

// The longest wait the continuous clock can add to its present time without overflow.
constexpr auto longestWait = ContinuousClock::duration::max() / 2;

// Whole seconds from `now` to `date`, rounded up, and 0 for a date that has passed.
std::chrono::seconds secondsUntil(UnixMilliseconds date, std::chrono::system_clock::time_point now) {
    using std::chrono::duration_cast;
    using std::chrono::floor;
    using std::chrono::nanoseconds;
    using Seconds = std::chrono::seconds;
    // Split both into whole seconds and a fraction, so that no product can overflow.
    const auto dateSeconds = floor<Seconds>(date.time_since_epoch());
    const auto dateFraction = duration_cast<nanoseconds>(date.time_since_epoch() - dateSeconds);
    const auto nowSeconds = floor<Seconds>(now.time_since_epoch());
    const auto nowFraction = duration_cast<nanoseconds>(now.time_since_epoch() - nowSeconds);
    auto whole = dateSeconds - nowSeconds;
    if (dateFraction > nowFraction) whole += Seconds(1);
    return std::max(whole, Seconds(0));
}

} // namespace

std::chrono::milliseconds RetryPolicy::backoff(int retryCount) const {
    const int factor = retryCount < 4 ? 2 << std::max(retryCount, 0) : 16;
    return delay * factor;
}

bool HttpStatusError::isRetryable() const {
    return isTransientStatus(httpStatus()) &&
           suggestedRetryDelay().value_or(std::chrono::seconds(0)) <= maximumTransientRetryAfter;
}

bool isTransient(const std::exception& error) {
    if (const auto* quarlo = dynamic_cast<const QuarloError*>(&error)) return isTransientQuarloError(*quarlo);
    if (const auto* http = dynamic_cast<const HttpStatusError*>(&error)) return http->isRetryable();
    if (const auto* url = dynamic_cast<const UrlError*>(&error)) return isTransientUrlCode(url->code());
    return false;
}

bool isTransient(const std::exception_ptr& error) {
    const auto* failure = errorAs<std::exception>(error);
    return failure && isTransient(*failure);
}

bool isTimeout(const std::exception_ptr& error) {
    const auto* failure = errorAs<UrlError>(error);
    return failure && failure->code() == UrlError::Code::timedOut;
}

std::optional<std::chrono::seconds> suggestedRetryDelay(const std::exception_ptr& error) {
    if (const auto* suggesting = errorAs<RetryDelaySuggesting>(error)) return suggesting->suggestedRetryDelay();
    return std::nullopt;
}

ContinuousClock::duration retryWait(const RetryPolicy& policy, int retryCount, const std::exception_ptr& failure) {
    using Seconds = std::chrono::seconds;
    const ContinuousClock::duration backoff = policy.backoff(retryCount);
    const Seconds suggested = suggestedRetryDelay(failure).value_or(Seconds(0));
    const auto wait = suggested >= std::chrono::duration_cast<Seconds>(longestWait)
                          ? longestWait
                          : std::max(backoff, std::chrono::duration_cast<ContinuousClock::duration>(suggested));
    return std::min(wait, longestWait);
}

std::optional<std::chrono::seconds> parseRetryAfter(std::optional<std::string_view> value) {
    return parseRetryAfter(value, std::chrono::system_clock::now());
}

std::optional<std::chrono::seconds> parseRetryAfter(std::optional<std::string_view> value,
                                                    std::chrono::system_clock::time_point now) {
    if (!value) return std::nullopt;
    const std::string_view text = trimBlanks(*value);
    if (text.empty()) return std::nullopt;
    if (const auto number = decimalInteger(text)) return std::chrono::seconds(std::max<std::int64_t>(*number, 0));
    const auto date = parseDate(text, "EEE, dd MMM yyyy HH:mm:ss zzz", "en_US_POSIX", "GMT");
    if (!date) return std::nullopt;
    return secondsUntil(*date, now);
}

} // namespace QuarloCore
