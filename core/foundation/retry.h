// Retry rules shared by every retrying client: which failures are worth another attempt, the
// retry settings, the standard retry loop and the reading of "Retry-After".
#pragma once

#include "platform/coroutine.h"

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>

namespace QuarloCore {

struct RetryPolicy {
    int maxRetries = 5;                   // retries after the first attempt
    std::chrono::milliseconds delay{500}; // the base of the backoff
    bool operator==(const RetryPolicy&) const = default;

    // delay × 2, 4, 8, 16 for retryCount 0, 1, 2, 3, and × 16 for every later count.
    std::chrono::milliseconds backoff(int retryCount) const;
};

// An error that knows how long the server asked us to wait.
class RetryDelaySuggesting {
public:
    virtual ~RetryDelaySuggesting() = default;
    virtual std::optional<std::chrono::seconds> suggestedRetryDelay() const = 0;
};

// The longest delay an API error may ask for and still be retried.
inline constexpr std::chrono::seconds maximumTransientRetryAfter{60};

// The error of an HTTP API answer (the Cloudflare and Vimeo errors): its status and the retry
// delay the server asked for.
class HttpStatusError : public std::exception, public RetryDelaySuggesting {
public:
    virtual int httpStatus() const = 0;
    // 429 or at least 500, asking for no delay or one of at most maximumTransientRetryAfter.
    bool isRetryable() const;
};

// Whether a new attempt of the same request may succeed. Only the error's own type is looked at.
bool isTransient(const std::exception& error);
bool isTransient(const std::exception_ptr& error);

// Whether the failure is a request that got no byte for its time-out.
bool isTimeout(const std::exception_ptr& error);

// The time-outs in a row after which the retry loop gives up, whatever retries are left: a
// server that gave no byte to two attempts running is not answering, and whoever waits on it is
// told within two time-outs rather than six.
inline constexpr int maximumTimeoutsInARow = 2;

// The delay the failure asks for when it is RetryDelaySuggesting and names one.
std::optional<std::chrono::seconds> suggestedRetryDelay(const std::exception_ptr& error);

// The wait before retry number retryCount + 1: the longer of the backoff and the failure's
// suggested delay.
ContinuousClock::duration retryWait(const RetryPolicy& policy, int retryCount, const std::exception_ptr& failure);

// Reads a "Retry-After" value: whole seconds, or an HTTP date measured from `now`.
std::optional<std::chrono::seconds> parseRetryAfter(std::optional<std::string_view> value);
std::optional<std::chrono::seconds> parseRetryAfter(std::optional<std::string_view> value,
                                                    std::chrono::system_clock::time_point now);

// A further condition a client puts on retrying a transient failure.
using RetryCondition = std::function<bool(const std::exception_ptr&)>;
// How the loop waits; tests record the waits instead of sleeping.
using RetrySleep = std::function<Async<void>(ContinuousClock::duration)>;

inline Async<void> continuousSleep(ContinuousClock::duration duration) { return sleep(duration); }

// Runs `attempt` until it succeeds, a failure is not transient (or fails `extraCondition`), the
// retries are spent or maximumTimeoutsInARow attempts in a row timed out; the last failure is
// thrown unchanged. Between attempts it waits
// retryWait; a cancellation during the wait ends the loop with CancellationError.
template <class Attempt>
auto withRetries(RetryPolicy policy, Attempt attempt, RetryCondition extraCondition = {},
                 RetrySleep wait = continuousSleep) -> std::invoke_result_t<Attempt&> {
    using T = typename std::invoke_result_t<Attempt&>::value_type;
    co_await checkCancellation();
    int timeoutsInARow = 0;
    for (int retryCount = 0;; ++retryCount) {
        std::exception_ptr failure;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await attempt();
                co_return;
            } else {
                T value = co_await attempt();
                co_return value;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        timeoutsInARow = isTimeout(failure) ? timeoutsInARow + 1 : 0;
        const bool retried = retryCount < policy.maxRetries && timeoutsInARow < maximumTimeoutsInARow &&
                             isTransient(failure) && (!extraCondition || extraCondition(failure));
        if (!retried) std::rethrow_exception(failure);
        co_await wait(retryWait(policy, retryCount, failure));
    }
}

} // namespace QuarloCore
