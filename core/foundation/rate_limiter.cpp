#include "foundation/rate_limiter.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace QuarloCore {

namespace {

constexpr auto longestSleep = std::chrono::milliseconds(100);

double burstFor(std::uint64_t bytesPerSecond) { return std::max(static_cast<double>(bytesPerSecond) * 0.5, 1.0); }

double secondsBetween(ContinuousClock::time_point from, ContinuousClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

RateLimiter::RateLimiter(std::uint64_t bytesPerSecond)
    : state_{bytesPerSecond, burstFor(bytesPerSecond), 0, burstFor(bytesPerSecond), ContinuousClock::now()} {}

std::uint64_t RateLimiter::bytesPerSecond() const {
    std::lock_guard lock(mutex_);
    return state_.bytesPerSecond;
}

RateLimiter::State RateLimiter::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void RateLimiter::refill(ContinuousClock::time_point now) {
    const double elapsed = secondsBetween(state_.last, now);
    state_.allowed =
        std::min(state_.allowed + elapsed * static_cast<double>(state_.bytesPerSecond), state_.reserved + state_.burst);
    state_.last = now;
}

void RateLimiter::setRate(std::uint64_t bytesPerSecond) {
    std::lock_guard lock(mutex_);
    const auto now = ContinuousClock::now();
    const double newBurst = burstFor(bytesPerSecond);
    if (state_.bytesPerSecond != 0) {
        refill(now);
        state_.allowed = std::min(state_.allowed, state_.reserved + newBurst);
    } else {
        state_.last = now;
        state_.allowed = state_.reserved + newBurst;
    }
    state_.bytesPerSecond = bytesPerSecond;
    state_.burst = newBurst;
}

RateLimiter::Target RateLimiter::reserve(std::uint64_t bytes, ContinuousClock::time_point now) {
    if (state_.bytesPerSecond == 0) return {true, 0};
    refill(now);
    state_.reserved += static_cast<double>(bytes);
    return {false, state_.reserved};
}

Async<void> RateLimiter::acquire(std::uint64_t bytes) {
    if (bytes == 0) co_return;
    Target target;
    {
        std::lock_guard lock(mutex_);
        target = reserve(bytes, ContinuousClock::now());
    }
    if (target.unlimited) co_return;
    for (;;) {
        bool mayGo = false;
        ContinuousClock::time_point deadline;
        {
            std::lock_guard lock(mutex_);
            const auto now = ContinuousClock::now();
            if (state_.bytesPerSecond == 0) {
                mayGo = true;
            } else {
                refill(now);
                const double shortfall = target.total - state_.allowed;
                if (shortfall <= 0) {
                    mayGo = true;
                } else {
                    const auto wait = seconds(shortfall / static_cast<double>(state_.bytesPerSecond));
                    deadline = now + std::min<ContinuousClock::duration>(wait, longestSleep);
                }
            }
        }
        if (mayGo) co_return;
        std::exception_ptr failure;
        try {
            co_await sleepUntil(deadline);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            {
                std::lock_guard lock(mutex_);
                state_.allowed = std::min(state_.allowed + static_cast<double>(bytes), state_.reserved + state_.burst);
            }
            std::rethrow_exception(failure);
        }
    }
}

} // namespace QuarloCore
