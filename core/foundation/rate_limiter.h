// The upload bandwidth limit of a site: a token bucket with reservations, shared by every
// upload of the site.
#pragma once

#include "platform/coroutine.h"

#include <cstdint>
#include <mutex>

namespace QuarloCore {

class RateLimiter {
public:
    struct State {
        std::uint64_t bytesPerSecond;     // 0 means unlimited
        double burst;                     // how far the allowance may run ahead, in bytes
        double reserved;                  // every reservation made under a limit; only grows
        double allowed;                   // what has been let through so far
        ContinuousClock::time_point last; // when `allowed` was last brought up to date
        bool operator==(const State&) const = default;
    };

    // 0 means unlimited.
    explicit RateLimiter(std::uint64_t bytesPerSecond);

    std::uint64_t bytesPerSecond() const;
    // Takes effect at once; waiting callers see it within 0.1 s.
    void setRate(std::uint64_t bytesPerSecond);
    // Returns when `bytes` more bytes may be sent, in the order of reservation. Throws only
    // CancellationError, after giving the bytes back.
    Async<void> acquire(std::uint64_t bytes);

    // A copy of the state, taken under the lock.
    State state() const;

private:
    struct Target {
        bool unlimited;
        double total;
    };
    // Both run with the lock held.
    Target reserve(std::uint64_t bytes, ContinuousClock::time_point now);
    void refill(ContinuousClock::time_point now);

    mutable std::mutex mutex_;
    State state_;
};

} // namespace QuarloCore
