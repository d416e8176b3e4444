// The bounded parallel loop of the font upload and the Google Fonts downloads.
#include "site/font_upload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>

using namespace QuarloCore;
using namespace std::chrono_literals;

namespace {

struct Trace {
    std::mutex mutex;
    std::vector<int> started;
    std::atomic<int> inFlight = 0;
    std::atomic<int> mostInFlight = 0;
    std::atomic<int> cancelled = 0;

    bool hasStarted(int element) {
        std::lock_guard lock(mutex);
        return std::find(started.begin(), started.end(), element) != started.end();
    }

    void start(int element) {
        std::lock_guard lock(mutex);
        started.push_back(element);
        const int now = ++inFlight;
        int most = mostInFlight;
        while (now > most && !mostInFlight.compare_exchange_weak(most, now)) {}
    }
};

} // namespace

TEST(ForEachConcurrently, KeepsAtMostTheLimitRunningAndStartsInOrder) {
    for (const int limit : {2, 1, 0, -3}) {
        Trace trace;
        runBlocking(forEachConcurrently<int>({0, 1, 2, 3, 4}, limit, [&trace](const int& element) -> Async<void> {
            trace.start(element);
            co_await sleep(3ms);
            --trace.inFlight;
        }));
        // One at a time they start in order; several at a time, in an order the threads decide.
        if (limit < 2) EXPECT_EQ(trace.started, (std::vector<int>{0, 1, 2, 3, 4})) << limit;
        std::sort(trace.started.begin(), trace.started.end());
        EXPECT_EQ(trace.started, (std::vector<int>{0, 1, 2, 3, 4})) << limit;
        EXPECT_LE(trace.mostInFlight, std::max(limit, 1)) << limit;
    }
    bool ran = false;
    runBlocking(forEachConcurrently<int>({}, 4, [&ran](const int&) -> Async<void> {
        ran = true;
        co_return;
    }));
    EXPECT_FALSE(ran);
}

TEST(ForEachConcurrently, EndsWithTheFirstFailureAfterCancellingTheOthers) {
    Trace trace;
    const auto body = [&trace](const int& element) -> Async<void> {
        trace.start(element);
        if (element == 1) {
            // Fails once element 0 is running.
            for (int wait = 0; wait < 5000 && !trace.hasStarted(0); ++wait) co_await sleep(1ms);
            throw std::runtime_error("element 1 failed");
        }
        try {
            co_await sleep(30s);
        } catch (const CancellationError&) {
            ++trace.cancelled;
            throw;
        }
    };
    try {
        runBlocking(forEachConcurrently<int>({0, 1, 2, 3}, 2, body));
        ADD_FAILURE() << "nothing was thrown";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "element 1 failed");
    }
    std::sort(trace.started.begin(), trace.started.end());
    EXPECT_EQ(trace.started, (std::vector<int>{0, 1})); // no element starts after the failure
    EXPECT_EQ(trace.cancelled, 1);
}
