#include "foundation/quarlo_error.h"
#include "foundation/retry.h"
#include "platform/tasks.h"
#include "platform/url_error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace QuarloCore;
using namespace std::chrono_literals;

namespace {

// Stands for the Cloudflare and Vimeo errors.
class FakeApiError : public HttpStatusError {
public:
    FakeApiError(int status, std::optional<std::chrono::seconds> retryAfter)
        : status_(status), retryAfter_(retryAfter) {}
    int httpStatus() const override { return status_; }
    std::optional<std::chrono::seconds> suggestedRetryDelay() const override { return retryAfter_; }
    const char* what() const noexcept override { return "api error"; }

private:
    int status_;
    std::optional<std::chrono::seconds> retryAfter_;
};

template <class E>
std::exception_ptr pointer(E error) {
    return std::make_exception_ptr(std::move(error));
}

using Waits = std::vector<ContinuousClock::duration>;

// Records the waits instead of sleeping.
RetrySleep recorder(Waits& waits) {
    return [&waits](ContinuousClock::duration wait) -> Async<void> {
        waits.push_back(wait);
        co_return;
    };
}

std::chrono::system_clock::time_point utc(int y, unsigned m, unsigned d, int h, int min, int s) {
    using namespace std::chrono;
    return sys_days(year_month_day(year(y), month(m), day(d))) + hours(h) + minutes(min) + std::chrono::seconds(s);
}

} // namespace

TEST(IsTransient, QuarloErrorsByCase) {
    const std::pair<QuarloError, bool> cases[] = {
        {QuarloError::status(500, ""), true},
        {QuarloError::status(503, ""), true},
        {QuarloError::status(429, ""), true},
        {QuarloError::status(499, ""), false},
        {QuarloError::status(404, ""), false},
        {QuarloError::status(412, ""), false},
        {QuarloError::status(200, "unreadable answer"), false},
        {QuarloError::download("h", 503), true},
        {QuarloError::download("h", 429), true},
        {QuarloError::download("h", 404), false},
        {QuarloError::integrity("k", "BadDigest"), true},
        {QuarloError::incompleteDownload("h", 1, 2), true},
        {QuarloError::conflict("k"), false},
        {QuarloError::notDeleted({{"k", "InternalError", "m"}}), false},
        {QuarloError::config("c"), false},
        {QuarloError::tool("ffmpeg", "d"), false},
        {QuarloError::source("s"), false},
        {QuarloError::manifest("m"), false},
        {QuarloError::metadata("m"), false},
        {QuarloError::batchRunInProgress(BatchRunKind::bulkUpload, "m"), false},
        {QuarloError::batchRunLost(), false},
    };
    for (const auto& [error, transient] : cases) {
        EXPECT_EQ(isTransient(error), transient) << error.description();
        EXPECT_EQ(isTransient(pointer(error)), transient) << error.description();
    }
}

TEST(IsTransient, ApiErrorsByStatusAndRetryAfter) {
    const struct {
        int status;
        std::optional<std::chrono::seconds> retryAfter;
        bool transient;
    } cases[] = {
        {503, std::nullopt, true},
        {500, std::nullopt, true},
        {599, 0s, true},
        {429, 60s, true},
        {429, 61s, false},
        {503, 61s, false},
        {429, std::chrono::seconds::max(), false},
        {499, std::nullopt, false},
        {404, std::nullopt, false},
        {400, 1s, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isTransient(FakeApiError(c.status, c.retryAfter)), c.transient)
            << c.status << " after " << (c.retryAfter ? c.retryAfter->count() : -1);
    }
}

TEST(IsTransient, UrlErrorsByCode) {
    const UrlError::Code transient[] = {
        UrlError::Code::timedOut,
        UrlError::Code::cannotFindHost,
        UrlError::Code::cannotConnectToHost,
        UrlError::Code::networkConnectionLost,
        UrlError::Code::dnsLookupFailed,
        UrlError::Code::resourceUnavailable,
        UrlError::Code::notConnectedToInternet,
        UrlError::Code::badServerResponse,
        UrlError::Code::requestBodyStreamExhausted,
        UrlError::Code::secureConnectionFailed,
    };
    const UrlError::Code lasting[] = {
        UrlError::Code::cancelled,
        UrlError::Code::unknown,
        UrlError::Code::badURL,
        UrlError::Code::unsupportedURL,
        UrlError::Code::httpTooManyRedirects,
        UrlError::Code::cannotDecodeRawData,
        UrlError::Code::cannotParseResponse,
        UrlError::Code::cannotCreateFile,
        UrlError::Code::cannotOpenFile,
        UrlError::Code::cannotWriteToFile,
        UrlError::Code::serverCertificateHasBadDate,
        UrlError::Code::serverCertificateUntrusted,
        UrlError::Code::serverCertificateHasUnknownRoot,
    };
    for (auto code : transient) EXPECT_TRUE(isTransient(pointer(UrlError(code)))) << toString(code);
    for (auto code : lasting) EXPECT_FALSE(isTransient(pointer(UrlError(code)))) << toString(code);
}

TEST(IsTransient, OtherErrorsAreNot) {
    EXPECT_FALSE(isTransient(std::exception_ptr()));
    EXPECT_FALSE(isTransient(pointer(CancellationError())));
    EXPECT_FALSE(isTransient(pointer(std::runtime_error("disk full"))));
    EXPECT_FALSE(isTransient(pointer(42)));
    // A wrapped error is not looked at.
    std::exception_ptr wrapped;
    try {
        try {
            throw QuarloError::status(503, "");
        } catch (...) {
            std::throw_with_nested(std::runtime_error("while uploading"));
        }
    } catch (...) {
        wrapped = std::current_exception();
    }
    EXPECT_FALSE(isTransient(wrapped));
}

TEST(RetryPolicy, BackoffDoublesUpToSixteenTimesTheDelay) {
    const RetryPolicy policy{5, 500ms};
    const std::chrono::milliseconds expected[] = {1s, 2s, 4s, 8s, 8s, 8s, 8s};
    for (int n = 0; n < 7; ++n) EXPECT_EQ(policy.backoff(n), expected[n]) << n;
    EXPECT_EQ(RetryPolicy{}, (RetryPolicy{5, 500ms}));
}

TEST(RetryWait, TakesTheLongerOfBackoffAndSuggestion) {
    const RetryPolicy policy{5, 500ms};
    const struct {
        int retryCount;
        std::exception_ptr failure;
        ContinuousClock::duration wait;
    } cases[] = {
        {0, pointer(QuarloError::status(503, "")), 1s}, {0, pointer(FakeApiError(429, 3s)), 3s},
        {3, pointer(FakeApiError(429, 3s)), 8s},        {4, pointer(FakeApiError(503, std::nullopt)), 8s},
        {1, pointer(FakeApiError(503, 0s)), 2s},        {1, pointer(FakeApiError(503, -5s)), 2s},
    };
    for (const auto& c : cases) EXPECT_EQ(retryWait(policy, c.retryCount, c.failure), c.wait) << c.retryCount;
    // A suggestion beyond any clock still gives a wait the clock can measure.
    const auto longest = retryWait(policy, 0, pointer(FakeApiError(429, std::chrono::seconds::max())));
    EXPECT_GT(longest, std::chrono::hours(24 * 365 * 100));
    EXPECT_LE(longest, ContinuousClock::duration::max() / 2);
}

TEST(WithRetries, WaitsOneTwoFourEightEightThenThrowsTheSixthFailure) {
    Waits waits;
    int attempts = 0;
    auto attempt = [&attempts]() -> Async<int> {
        ++attempts;
        throw QuarloError::status(503, "attempt " + std::to_string(attempts));
        co_return 0;
    };
    try {
        runBlocking(withRetries(RetryPolicy{5, 500ms}, attempt, {}, recorder(waits)));
        FAIL() << "no failure";
    } catch (const QuarloError& error) {
        EXPECT_EQ(error, QuarloError::status(503, "attempt 6"));
    }
    EXPECT_EQ(attempts, 6);
    EXPECT_EQ(waits, (Waits{1s, 2s, 4s, 8s, 8s}));
}

TEST(WithRetries, DecidesByTransienceRetriesLeftAndTheCallersCondition) {
    const auto rateLimitOnly = [](const std::exception_ptr& e) {
        const auto* error = errorAs<FakeApiError>(e);
        return error && error->httpStatus() == 429;
    };
    const struct {
        const char* name;
        RetryPolicy policy;
        std::vector<std::exception_ptr> failures; // then success
        RetryCondition condition;
        int attempts;
        Waits waits;
        bool succeeds;
    } cases[] = {
        {"success at once", {5, 500ms}, {}, {}, 1, {}, true},
        {"success on the third",
         {5, 500ms},
         {pointer(QuarloError::status(500, "")), pointer(UrlError(UrlError::Code::timedOut))},
         {},
         3,
         {1s, 2s},
         true},
        {"no retries", {0, 500ms}, {pointer(QuarloError::status(503, ""))}, {}, 1, {}, false},
        {"two time-outs in a row",
         {5, 500ms},
         {pointer(UrlError(UrlError::Code::timedOut)), pointer(UrlError(UrlError::Code::timedOut))},
         {},
         2,
         {1s},
         false},
        {"time-outs with another failure between them",
         {5, 500ms},
         {pointer(UrlError(UrlError::Code::timedOut)), pointer(QuarloError::status(503, "")),
          pointer(UrlError(UrlError::Code::timedOut))},
         {},
         4,
         {1s, 2s, 4s},
         true},
        {"lasting failure", {5, 500ms}, {pointer(QuarloError::status(404, ""))}, {}, 1, {}, false},
        {"suggested delay",
         {5, 500ms},
         {pointer(FakeApiError(429, 30s)), pointer(FakeApiError(429, 3s))},
         {},
         3,
         {30s, 3s},
         true},
        {"too long a delay", {5, 500ms}, {pointer(FakeApiError(429, 120s))}, {}, 1, {}, false},
        {"condition holds", {5, 100ms}, {pointer(FakeApiError(429, std::nullopt))}, rateLimitOnly, 2, {200ms}, true},
        {"condition fails", {5, 100ms}, {pointer(FakeApiError(503, std::nullopt))}, rateLimitOnly, 1, {}, false},
        {"condition cannot make a lasting failure retried",
         {5, 100ms},
         {pointer(FakeApiError(404, std::nullopt))},
         [](const std::exception_ptr&) { return true; },
         1,
         {},
         false},
        {"retries spent",
         {2, 1s},
         {pointer(QuarloError::integrity("k", "")), pointer(QuarloError::integrity("k", "")),
          pointer(QuarloError::incompleteDownload("h", 1, 2))},
         {},
         3,
         {2s, 4s},
         false},
    };
    for (const auto& c : cases) {
        Waits waits;
        int attempts = 0;
        const auto failures = c.failures;
        auto attempt = [&attempts, failures]() -> Async<std::string> {
            const auto index = static_cast<std::size_t>(attempts++);
            if (index < failures.size()) std::rethrow_exception(failures[index]);
            co_return "done";
        };
        std::exception_ptr thrown;
        std::optional<std::string> result;
        try {
            result = runBlocking(withRetries(c.policy, attempt, c.condition, recorder(waits)));
        } catch (...) {
            thrown = std::current_exception();
        }
        EXPECT_EQ(attempts, c.attempts) << c.name;
        EXPECT_EQ(waits, c.waits) << c.name;
        EXPECT_EQ(result.has_value(), c.succeeds) << c.name;
        if (!c.succeeds) {
            // The last failure, unchanged.
            ASSERT_TRUE(thrown) << c.name;
            EXPECT_EQ(thrown, c.failures[static_cast<std::size_t>(c.attempts - 1)]) << c.name;
        }
    }
}

TEST(WithRetries, RetriesAnAttemptWithoutAResult) {
    Waits waits;
    int attempts = 0;
    auto attempt = [&attempts]() -> Async<void> {
        if (++attempts < 3) throw UrlError(UrlError::Code::networkConnectionLost);
        co_return;
    };
    runBlocking(withRetries(RetryPolicy{3, 10ms}, attempt, {}, recorder(waits)));
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(waits, (Waits{20ms, 40ms}));
}

TEST(WithRetries, CancellationDuringTheWaitEndsTheLoopPromptly) {
    std::atomic<int> attempts = 0;
    std::promise<Outcome<int>> done;
    auto started = std::chrono::steady_clock::now();
    auto handle = spawnTask(
        [&attempts]() -> Async<int> {
            co_return co_await withRetries(RetryPolicy{5, 10s}, [&attempts]() -> Async<int> {
                ++attempts;
                throw QuarloError::status(503, "");
                co_return 0;
            });
        },
        [&done](Outcome<int> outcome) { done.set_value(std::move(outcome)); });
    while (attempts.load() == 0) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    handle.cancel();
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    auto outcome = future.get();
    EXPECT_TRUE(outcome.cancelled());
    EXPECT_THROW(outcome.get(), CancellationError);
    EXPECT_EQ(attempts.load(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(WithRetries, WaitsOnTheContinuousClock) {
    int attempts = 0;
    const auto start = ContinuousClock::now();
    const int result = runBlocking(withRetries(RetryPolicy{1, 25ms}, [&attempts]() -> Async<int> {
        if (++attempts == 1) throw QuarloError::status(500, "");
        co_return 7;
    }));
    EXPECT_EQ(result, 7);
    EXPECT_GE(ContinuousClock::now() - start, 50ms);
}

TEST(ParseRetryAfter, ReadsSecondsAndHttpDates) {
    const auto now = utc(2025, 1, 31, 12, 0, 0);
    const struct {
        std::optional<std::string> value;
        std::optional<std::chrono::seconds> delay;
        std::chrono::system_clock::time_point now;
    } cases[] = {
        {std::nullopt, std::nullopt, now},
        {"120", 120s, now},
        {" 7 ", 7s, now},
        {"\t7\t", 7s, now},
        {"\u00A07\u3000", 7s, now}, // Unicode space separators are blanks too
        {"7\n", std::nullopt, now}, // line breaks are not trimmed
        {"+5", 5s, now},
        {"-5", 0s, now},
        {"-0", 0s, now},
        {"0", 0s, now},
        {"007", 7s, now},
        {"", std::nullopt, now},
        {"   ", std::nullopt, now},
        {"1.5", std::nullopt, now},
        {"+-5", std::nullopt, now},
        {"+", std::nullopt, now},
        {"5 s", std::nullopt, now},
        {"99999999999999999999", std::nullopt, now},
        {"9223372036854775807", std::chrono::seconds(9223372036854775807), now},
        {"-9223372036854775808", 0s, now},
        {"soon", std::nullopt, now},
        {"\u0663", std::nullopt, now}, // a digit of another script
        {"Fri, 31 Jan 2025 12:01:30 GMT", 90s, now},
        {"  Fri, 31 Jan 2025 12:01:30 GMT  ", 90s, now},
        {"Fri, 31 Jan 2025 12:01:30 GMT", 90s, now + 800ms}, // 89.2 s ahead
        {"Fri, 31 Jan 2025 12:01:30 GMT", 89s, now + 1s},
        {"Fri, 31 Jan 2025 12:00:00 GMT", 0s, now},
        {"Fri, 31 Jan 2025 11:00:00 GMT", 0s, now},
        {"Fri, 31 Jan 2025 13:01:30 GMT+01:00", 90s, now},
        {"Fri, 31 Jan 2025 12:01:30", std::nullopt, now},
        {"Fri, 31 Jan 2025 12:01:30 GMT and more", std::nullopt, now},
        {"2025-01-31T12:01:30Z", std::nullopt, now},
        {"Fri, 31 Jan 2025 12:01 GMT", std::nullopt, now},
        {"Fri, 30 Feb 2025 12:01:30 GMT", std::nullopt, now},
    };
    for (const auto& c : cases) {
        const auto value = c.value ? std::optional<std::string_view>(*c.value) : std::nullopt;
        EXPECT_EQ(parseRetryAfter(value, c.now), c.delay) << (c.value ? *c.value : "(none)");
    }
}

TEST(ParseRetryAfter, FarFutureDatesDoNotOverflow) {
    const auto now = utc(2025, 1, 31, 12, 0, 0);
    using namespace std::chrono;
    const auto expected = sys_days(year(9999) / December / 31) + 23h + 59min + 59s - floor<std::chrono::seconds>(now);
    EXPECT_EQ(parseRetryAfter("Fri, 31 Dec 9999 23:59:59 GMT", now), expected);
    // Whatever it gives, a date past every calendar must not crash.
    (void)parseRetryAfter("Fri, 31 Dec 999999999999 23:59:59 GMT", now);
}

TEST(ParseRetryAfter, MeasuresDatesFromTheCurrentTime) {
    EXPECT_EQ(parseRetryAfter("120"), 120s);
    EXPECT_EQ(parseRetryAfter("Mon, 01 Jan 2001 00:00:00 GMT"), 0s);
    EXPECT_GT(parseRetryAfter("Fri, 31 Dec 9999 23:59:59 GMT").value(), 0s);
}
