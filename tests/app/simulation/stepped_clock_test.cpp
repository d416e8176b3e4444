#include "simulation/stepped_clock.h"
#include "simulation_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace Quarlo;
using namespace QuarloTest;
using namespace std::chrono_literals;
using Duration = QuarloCore::ContinuousClock::duration;

namespace {

// Waits (on the test's thread) until `done` holds, for at most five seconds.
template <class F>
bool eventually(F done) {
    for (int i = 0; i < 5000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

// Sleeps on the clock, then records its name.
struct Sleepers {
    SteppedClock& clock;
    std::mutex mutex;
    std::vector<std::string> ended;

    QuarloCore::Async<void> sleeper(std::string name, Duration duration) {
        co_await clock.sleep()(duration);
        std::lock_guard lock(mutex);
        ended.push_back(std::move(name));
    }
    std::vector<std::string> endedSoFar() {
        std::lock_guard lock(mutex);
        return ended;
    }
};

} // namespace

TEST(SteppedClock, SleepsEndOneStepAtATimeInTheOrderOfTheirEnds) {
    SteppedClock clock;
    Sleepers sleepers{clock};
    Started<void> late(sleepers.sleeper("late", 30s));
    Started<void> first(sleepers.sleeper("first", 10s));
    Started<void> second(sleepers.sleeper("second", 10s));
    ASSERT_TRUE(eventually([&] { return clock.waiting() == 3; }));
    // Without a step nothing ends, however long the test waits.
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(sleepers.endedSoFar().empty());

    // Sleeps with the same end end in one step.
    EXPECT_TRUE(clock.step());
    first.outcome();
    second.outcome();
    EXPECT_EQ(clock.elapsed(), 10s);
    EXPECT_EQ(clock.waiting(), 1u);
    EXPECT_TRUE(late.isRunning());

    // A sleep begun now counts from the clock's time, so it ends before the earlier long one.
    Started<void> after(sleepers.sleeper("after", 5s));
    ASSERT_TRUE(eventually([&] { return clock.waiting() == 2; }));
    EXPECT_TRUE(clock.step());
    after.outcome();
    EXPECT_EQ(clock.elapsed(), 15s);
    EXPECT_TRUE(clock.step());
    late.outcome();
    EXPECT_EQ(clock.elapsed(), 30s);
    EXPECT_FALSE(clock.step());

    const auto ended = sleepers.endedSoFar();
    ASSERT_EQ(ended.size(), 4u);
    EXPECT_EQ(ended[2], "after");
    EXPECT_EQ(ended[3], "late");
}

TEST(SteppedClock, ACancelledSleepEndsAndNoLongerWaits) {
    SteppedClock clock;
    Sleepers sleepers{clock};
    Started<void> cancelled(sleepers.sleeper("cancelled", 10s));
    ASSERT_TRUE(eventually([&] { return clock.waiting() == 1; }));
    cancelled.task.cancel();
    EXPECT_TRUE(cancelled.outcome().cancelled());
    EXPECT_EQ(clock.waiting(), 0u);
    EXPECT_FALSE(clock.step());
    EXPECT_TRUE(sleepers.endedSoFar().empty());
}

TEST(SteppedClock, ASleepOutlivesTheFunctionThatMadeIt) {
    SteppedClock clock;
    std::optional<Started<void>> sleeping;
    {
        // The function goes at once, as when the object that kept it is destroyed first.
        auto sleep = std::make_unique<SimulatedSleep>(clock.sleep());
        sleeping.emplace((*sleep)(3s));
    }
    ASSERT_TRUE(eventually([&] { return clock.waiting() == 1; }));
    EXPECT_TRUE(clock.step());
    EXPECT_TRUE(sleeping->outcome().succeeded());
    EXPECT_EQ(clock.elapsed(), 3s);
    EXPECT_EQ(clock.waiting(), 0u);
}
