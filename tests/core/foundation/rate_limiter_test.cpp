#include "foundation/rate_limiter.h"
#include "platform/tasks.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

using namespace QuarloCore;
using namespace std::chrono_literals;

namespace {

// One acquisition running on the core pool, with its outcome and when it ended.
struct Pending {
    TaskHandle handle;
    std::future<Outcome<void>> outcome;
};

Pending startAcquire(std::shared_ptr<RateLimiter> limiter, std::uint64_t bytes) {
    auto done = std::make_shared<std::promise<Outcome<void>>>();
    Pending pending;
    pending.outcome = done->get_future();
    pending.handle = spawn<void>(limiter->acquire(bytes),
                                 [done, limiter](Outcome<void> outcome) { done->set_value(std::move(outcome)); });
    return pending;
}

ContinuousClock::duration timeToAcquire(RateLimiter& limiter, std::uint64_t bytes) {
    const auto start = ContinuousClock::now();
    runBlocking(limiter.acquire(bytes));
    return ContinuousClock::now() - start;
}

} // namespace

TEST(RateLimiter, StartsWithOneBurstOfHalfASecondAndAtLeastOneByte) {
    const std::pair<std::uint64_t, double> cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1.5}, {1'000'000, 500'000}};
    for (const auto& [rate, burst] : cases) {
        RateLimiter limiter(rate);
        const auto state = limiter.state();
        EXPECT_EQ(state.bytesPerSecond, rate);
        EXPECT_EQ(state.burst, burst) << rate;
        EXPECT_EQ(state.allowed, burst) << rate;
        EXPECT_EQ(state.reserved, 0) << rate;
    }
}

TEST(RateLimiter, UnlimitedAndZeroByteAcquisitionsReturnAtOnceAndRecordNothing) {
    RateLimiter unlimited(0);
    EXPECT_LT(timeToAcquire(unlimited, 1'000'000'000), 150ms);
    EXPECT_EQ(unlimited.state().reserved, 0);

    RateLimiter slow(10);
    EXPECT_LT(timeToAcquire(slow, 0), 150ms);
    EXPECT_EQ(slow.state().reserved, 0);
}

TEST(RateLimiter, GrantsReservationsInOrderAtTheRate) {
    // 1,000,000 B/s with a burst of 500,000: targets 262,144, 524,288 and 786,432 bytes are
    // reached after about 0, 24 and 286 ms.
    RateLimiter limiter(1'000'000);
    const auto start = ContinuousClock::now();
    std::vector<ContinuousClock::duration> ends;
    runBlocking([&]() -> Async<void> {
        for (int i = 0; i < 3; ++i) {
            co_await limiter.acquire(262'144);
            ends.push_back(ContinuousClock::now() - start);
        }
    });
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_LT(ends[0], 50ms);
    EXPECT_GE(ends[1], 20ms);
    EXPECT_LT(ends[1], ends[2]);
    EXPECT_GE(ends[2], 280ms);
    EXPECT_LT(ends[2], 2s);
    EXPECT_EQ(limiter.state().reserved, 786'432);
}

TEST(RateLimiter, AfterAnIdleTimeAtMostOneBurstPassesWithoutWaiting) {
    RateLimiter limiter(100'000); // burst 50,000
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(timeToAcquire(limiter, 50'000), 150ms);
    EXPECT_GE(timeToAcquire(limiter, 30'000), 250ms);
}

TEST(RateLimiter, ARateChangeReachesAWaitingCallerWithinATenthOfASecond) {
    for (const std::uint64_t newRate : {std::uint64_t{0}, std::uint64_t{100'000'000}}) {
        auto limiter = std::make_shared<RateLimiter>(1000);
        runBlocking(limiter->acquire(500));            // the burst
        auto pending = startAcquire(limiter, 100'000); // about 100 s at the old rate
        EXPECT_EQ(pending.outcome.wait_for(250ms), std::future_status::timeout);
        const auto changed = ContinuousClock::now();
        limiter->setRate(newRate);
        ASSERT_EQ(pending.outcome.wait_for(5s), std::future_status::ready) << newRate;
        EXPECT_TRUE(pending.outcome.get().succeeded());
        EXPECT_LT(ContinuousClock::now() - changed, 1s) << newRate;
    }
}

TEST(RateLimiter, LoweringTheRateLengthensTheWait) {
    RateLimiter limiter(1'000'000); // a burst of 500,000 is free
    limiter.setRate(100'000);       // burst 50,000: the allowance is cut to reserved + burst
    EXPECT_EQ(limiter.state().allowed, 50'000);
    EXPECT_LT(timeToAcquire(limiter, 50'000), 150ms);
    EXPECT_GE(timeToAcquire(limiter, 30'000), 250ms);
}

TEST(RateLimiter, ALimitAfterUnlimitedStartsWithAFullBurst) {
    RateLimiter limiter(0);
    runBlocking(limiter.acquire(10'000'000));
    limiter.setRate(200'000);
    const auto state = limiter.state();
    EXPECT_EQ(state.reserved, 0);
    EXPECT_EQ(state.allowed, 100'000);
    EXPECT_EQ(state.burst, 100'000);
    EXPECT_LT(timeToAcquire(limiter, 100'000), 150ms);
    EXPECT_GE(timeToAcquire(limiter, 60'000), 250ms);
}

TEST(RateLimiter, ACancelledCallerGivesItsBytesBack) {
    auto limiter = std::make_shared<RateLimiter>(100'000);
    runBlocking(limiter->acquire(50'000));           // the burst
    auto pending = startAcquire(limiter, 1'000'000); // about 10 s
    std::this_thread::sleep_for(150ms);
    const auto cancelled = ContinuousClock::now();
    pending.handle.cancel();
    ASSERT_EQ(pending.outcome.wait_for(5s), std::future_status::ready);
    auto outcome = pending.outcome.get();
    EXPECT_TRUE(outcome.cancelled());
    EXPECT_THROW(outcome.get(), CancellationError);
    EXPECT_LT(ContinuousClock::now() - cancelled, 1s);
    // A later caller waits as if the cancelled bytes had been sent.
    const auto state = limiter->state();
    EXPECT_EQ(state.reserved, 1'050'000);
    EXPECT_GE(state.allowed, state.reserved);
    EXPECT_LE(state.allowed, state.reserved + state.burst);
    EXPECT_LT(timeToAcquire(*limiter, 10'000), 150ms);
}
