// The progress ticker: ticks every 0.25 s while the work runs, none after it.
#include "platform/tasks.h"
#include "publishing/progress_ticker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

using namespace QuarloCore;

TEST(ProgressTicker, TicksWhileTheWorkRunsAndNeverAfter) {
    auto ticks = std::make_shared<std::atomic<int>>(0);
    std::function<void(int&)> tick = [ticks](int& state) {
        ++state;
        *ticks = state; // the state is the ticker's own and carries over between ticks
    };
    std::function<Async<int>()> work = []() -> Async<int> {
        co_await sleep(seconds(0.65));
        co_return 42;
    };
    EXPECT_EQ(runBlocking(withTicker(0, tick, work)), 42);
    EXPECT_EQ(ticks->load(), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(ticks->load(), 2);
}

TEST(ProgressTicker, MakesNoTickForShortWork) {
    auto ticks = std::make_shared<std::atomic<int>>(0);
    std::function<void(int&)> tick = [ticks](int&) { ++*ticks; };
    std::function<Async<void>()> work = []() -> Async<void> { co_return; };
    runBlocking(withTicker(0, tick, work));
    EXPECT_EQ(ticks->load(), 0);
}

TEST(ProgressTicker, ThrowsTheWorksErrorAfterStoppingTheTicker) {
    auto ticks = std::make_shared<std::atomic<int>>(0);
    std::function<void(int&)> tick = [ticks](int&) { ++*ticks; };
    std::function<Async<void>()> work = []() -> Async<void> {
        co_await sleep(seconds(0.3));
        throw std::runtime_error("work failed");
    };
    EXPECT_THROW(runBlocking(withTicker(0, tick, work)), std::runtime_error);
    const int seen = ticks->load();
    EXPECT_EQ(seen, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(ticks->load(), seen);
}

TEST(ProgressTicker, EndsPromptlyWhenTheCallerIsCancelled) {
    std::function<void(int&)> tick = [](int&) {};
    std::function<Async<void>()> work = []() -> Async<void> { co_await sleep(std::chrono::seconds(30)); };
    std::promise<Outcome<void>> ended;
    const auto started = std::chrono::steady_clock::now();
    TaskHandle handle =
        spawn<void>(withTicker(0, tick, work), [&](Outcome<void> outcome) { ended.set_value(outcome); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    handle.cancel();
    auto future = ended.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(future.get().cancelled());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}
