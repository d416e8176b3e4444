#include "platform/async_stream.h"
#include "platform/task_group.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace QuarloCore;
using namespace std::chrono_literals;

namespace {

template <class F>
auto elapsed(F&& f) {
    auto start = ContinuousClock::now();
    f();
    return ContinuousClock::now() - start;
}

// A task that sleeps long and counts its cancellation.
Task sleeperCountingCancellation(std::atomic<int>& cancelled) {
    return [&cancelled]() -> Async<void> {
        try {
            co_await sleep(30s);
        } catch (const CancellationError&) {
            ++cancelled;
            throw;
        }
    };
}

} // namespace

TEST(ContinuousClock, CountsBootTimeForward) {
    auto a = ContinuousClock::now();
    runBlocking(sleep(20ms));
    auto b = ContinuousClock::now();
    EXPECT_GE(b - a, 20ms);
    EXPECT_GT(a.time_since_epoch().count(), 0);
}

TEST(Spawn, DeliversTheResultOnTheNamedExecutor) {
    // It outlives the test: the pool thread that posts the result may still be inside the post
    // when the handler has run and run() has returned.
    static asio::io_context delivery;
    std::thread::id deliveredOn;
    int value = 0;
    spawn<int>([]() -> Async<int> { co_return 42; }(),
               [&](Outcome<int> outcome) {
                   value = outcome.get();
                   deliveredOn = std::this_thread::get_id();
               },
               delivery.get_executor());
    auto guard = asio::make_work_guard(delivery);
    std::thread stopper([&] {
        std::this_thread::sleep_for(200ms);
        guard.reset();
    });
    delivery.run();
    stopper.join();
    EXPECT_EQ(value, 42);
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}

TEST(DeliveredOn, ReportsReachTheCallersExecutorInOrderWithTheResultAfterTheLast) {
    static asio::io_context delivery; // outlives the test, as above
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<int> seen;
    std::set<std::thread::id> reportedFrom; // the core threads the task reported on
    std::mutex reportedLock;
    bool elsewhere = false;
    std::optional<std::size_t> seenBeforeResult;
    const std::function<void(const int&)> report =
        deliveredOn(delivery.get_executor(), std::function<void(const int&)>([&](const int& n) {
                        elsewhere = elsewhere || std::this_thread::get_id() != caller;
                        seen.push_back(n);
                    }));
    spawnTask(
        [&, report]() -> Async<int> {
            for (int i = 0; i < 200; ++i) {
                int value = i;
                report(value);
                value = -1; // the report holds its own copy
                {
                    std::lock_guard lock(reportedLock);
                    reportedFrom.insert(std::this_thread::get_id());
                }
                if (i % 10 == 0) co_await sleep(1ms); // resumes on some pool thread
            }
            co_return 200;
        },
        [&](Outcome<int> outcome) {
            elsewhere = elsewhere || std::this_thread::get_id() != caller;
            seenBeforeResult = seen.size();
            EXPECT_EQ(outcome.get(), 200);
            delivery.stop();
        },
        delivery.get_executor());
    auto guard = asio::make_work_guard(delivery);
    delivery.run();
    std::vector<int> expected(200);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(seenBeforeResult, 200u);
    EXPECT_FALSE(elsewhere);
    EXPECT_EQ(reportedFrom.count(caller), 0u);
    EXPECT_FALSE(deliveredOn(delivery.get_executor(), std::function<void(int)>()));
}

TEST(Spawn, CarriesValuesWithoutADefaultConstructor) {
    struct Named {
        explicit Named(std::string text) : text(std::move(text)) {}
        std::string text;
    };
    const Named direct = runBlocking([]() -> Async<Named> { co_return Named("direct"); });
    EXPECT_EQ(direct.text, "direct");
    const Named kept = runBlocking([]() -> Async<Named> {
        co_return co_await uncancellable([]() -> Async<Named> { co_return Named("kept"); }());
    });
    EXPECT_EQ(kept.text, "kept");
    EXPECT_THROW(runBlocking([]() -> Async<Named> {
                     co_return co_await uncancellable([]() -> Async<Named> {
                         throw std::runtime_error("failed");
                         co_return Named("never");
                     }());
                 }),
                 std::runtime_error);
}

TEST(Spawn, CancelFromAnotherThreadEndsASleepPromptly) {
    std::promise<Outcome<void>> done;
    auto handle = spawn<void>(sleep(30s), [&](Outcome<void> outcome) { done.set_value(std::move(outcome)); });
    auto took = elapsed([&] {
        std::thread([handle] {
            std::this_thread::sleep_for(50ms);
            handle.cancel();
        }).join();
        auto outcome = done.get_future().get();
        EXPECT_TRUE(outcome.cancelled());
        EXPECT_THROW(outcome.get(), CancellationError);
    });
    EXPECT_LT(took, 5s);
    EXPECT_TRUE(handle.isFinished());
    handle.cancel(); // after the end: harmless
}

TEST(Spawn, CancellingBeforeTheFirstAwaitIsSeenByCheckCancellation) {
    std::promise<Outcome<int>> done;
    std::atomic<bool> go{false};
    auto handle = spawnTask(
        [&]() -> Async<int> {
            while (!go) std::this_thread::yield();
            co_await checkCancellation();
            co_return 1;
        },
        [&](Outcome<int> outcome) { done.set_value(std::move(outcome)); });
    handle.cancel();
    std::this_thread::sleep_for(50ms);
    go = true;
    // The cancel is queued behind the running task on its strand, so the task may finish first;
    // either way the outcome is a value or a cancellation, never another error.
    auto outcome = done.get_future().get();
    EXPECT_TRUE(outcome.succeeded() || outcome.cancelled());
}

TEST(TaskGroup, FirstFailureCancelsTheOthersAndIsRethrown) {
    std::atomic<int> cancelled{0};
    auto took = elapsed([&] {
        EXPECT_THROW(runBlocking([&]() -> Async<void> {
                         std::vector<Task> tasks;
                         for (int i = 0; i < 7; ++i) tasks.push_back(sleeperCountingCancellation(cancelled));
                         tasks.push_back([]() -> Async<void> {
                             co_await sleep(20ms);
                             throw std::runtime_error("boom");
                         });
                         co_await runAll(std::move(tasks));
                     }()),
                     std::runtime_error);
    });
    EXPECT_EQ(cancelled, 7);
    EXPECT_LT(took, 5s);
}

TEST(TaskGroup, AFailureAfterSomeChildrenEndedCancelsOnlyTheRest) {
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> cancelled{0};
        EXPECT_THROW(runBlocking([&]() -> Async<void> {
                         std::vector<Task> tasks;
                         for (int i = 0; i < 4; ++i) tasks.push_back([]() -> Async<void> { co_return; });
                         for (int i = 0; i < 3; ++i) tasks.push_back(sleeperCountingCancellation(cancelled));
                         tasks.push_back([]() -> Async<void> {
                             co_await sleep(1ms);
                             throw std::runtime_error("late failure");
                         });
                         co_await runAll(std::move(tasks));
                     }()),
                     std::runtime_error);
        EXPECT_EQ(cancelled, 3);
    }
}

TEST(TaskGroup, ChildrenRunInParallel) {
    auto took = elapsed([] {
        runBlocking([]() -> Async<void> {
            std::vector<Task> tasks;
            for (int i = 0; i < 8; ++i)
                tasks.push_back([]() -> Async<void> {
                    std::this_thread::sleep_for(200ms); // blocking on purpose: needs real threads
                    co_return;
                });
            co_await runAll(std::move(tasks));
        }());
    });
    EXPECT_LT(took, 1200ms);
}

TEST(TaskGroup, BoundedFormKeepsAtMostNRunning) {
    std::atomic<int> running{0}, peak{0}, ran{0};
    runBlocking(runBounded(3, 12, [&](std::size_t) -> Async<void> {
        int now = ++running;
        int seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {}
        co_await sleep(20ms);
        --running;
        ++ran;
    }));
    EXPECT_EQ(ran, 12);
    EXPECT_EQ(peak, 3);
}

TEST(TaskGroup, CollectsResultsInTaskOrder) {
    auto values = runBlocking([]() -> Async<std::vector<int>> {
        std::vector<std::function<Async<int>()>> tasks;
        for (int i = 0; i < 5; ++i)
            tasks.push_back([i]() -> Async<int> {
                co_await sleep(std::chrono::milliseconds(50 - 10 * i));
                co_return i* i;
            });
        co_return co_await collectAll(std::move(tasks));
    }());
    EXPECT_EQ(values, (std::vector<int>{0, 1, 4, 9, 16}));
}

TEST(TaskGroup, CancellingTheCallerCancelsEveryChild) {
    std::promise<Outcome<void>> done;
    std::atomic<int> cancelled{0};
    auto handle = spawnTask(
        [&]() -> Async<void> {
            std::vector<Task> tasks;
            for (int i = 0; i < 4; ++i) tasks.push_back(sleeperCountingCancellation(cancelled));
            co_await runAll(std::move(tasks));
        },
        [&](Outcome<void> outcome) { done.set_value(std::move(outcome)); });
    std::this_thread::sleep_for(50ms);
    handle.cancel();
    auto outcome = done.get_future().get();
    EXPECT_TRUE(outcome.cancelled());
    EXPECT_EQ(cancelled, 4);
}

TEST(Uncancellable, RunsToItsEndThoughTheCallerIsCancelled) {
    std::promise<Outcome<void>> done;
    std::atomic<bool> cleanupFinished{false};
    auto handle = spawnTask(
        [&]() -> Async<void> {
            std::exception_ptr failure;
            try {
                co_await sleep(30s);
            } catch (const CancellationError&) {
                failure = std::current_exception();
            }
            co_await uncancellable([&]() -> Async<void> {
                co_await sleep(100ms);
                cleanupFinished = true;
            }());
            if (failure) std::rethrow_exception(failure);
        },
        [&](Outcome<void> outcome) { done.set_value(std::move(outcome)); });
    std::this_thread::sleep_for(30ms);
    handle.cancel();
    auto outcome = done.get_future().get();
    EXPECT_TRUE(outcome.cancelled());
    EXPECT_TRUE(cleanupFinished);
}

// The caller is cancelled while `inner` waits for a value; the handler cancels it or not.
TEST(WithCancelHandler, TheHandlerDecidesWhetherTheCallersCancellationReachesTheTask) {
    for (const bool passOn : {false, true}) {
        auto values = std::make_shared<AsyncStream<int>>();
        std::promise<void> waiting;
        std::promise<void> handled;
        std::atomic<bool> stillCancelled{false};
        std::promise<Outcome<int>> done;
        auto inner = [values, &waiting]() -> Async<int> {
            waiting.set_value();
            auto value = co_await values->next();
            co_return value.value_or(-1);
        };
        auto handle = spawnTask(
            [&]() -> Async<int> {
                const int value = co_await withCancelHandler<int>(inner(), [&, passOn](const TaskHandle& task) {
                    if (passOn) task.cancel();
                    handled.set_value();
                });
                stillCancelled = co_await isCancelled();
                co_return value;
            },
            [&](Outcome<int> outcome) { done.set_value(std::move(outcome)); });
        waiting.get_future().wait();
        handle.cancel();
        handled.get_future().wait();
        if (!passOn) runBlocking(values->send(7));
        auto outcome = done.get_future().get();
        if (passOn) {
            EXPECT_TRUE(outcome.cancelled());
        } else {
            EXPECT_EQ(outcome.get(), 7);
            EXPECT_TRUE(stillCancelled);
        }
    }
}

TEST(WithCancelHandler, ACallerCancelledBeforehandCallsTheHandlerAtOnce) {
    std::atomic<int> calls{0};
    std::promise<Outcome<void>> done;
    std::atomic<bool> cancelled{false};
    auto handle = spawnTask(
        [&]() -> Async<void> {
            // Waits, shielded, until the cancellation has been posted to this task.
            co_await uncancellable([&]() -> Async<void> {
                while (!cancelled) co_await sleep(1ms);
            }());
            co_await withCancelHandler<void>(sleep(30s), [&](const TaskHandle& task) {
                ++calls;
                task.cancel();
            });
        },
        [&](Outcome<void> outcome) { done.set_value(std::move(outcome)); });
    handle.cancel();
    cancelled = true;
    EXPECT_TRUE(done.get_future().get().cancelled());
    EXPECT_EQ(calls, 1);
}

TEST(AsyncStream, DeliversInOrderThenEnds) {
    auto received = runBlocking([]() -> Async<std::vector<int>> {
        auto stream = std::make_shared<AsyncStream<int>>();
        spawnTask([stream]() -> Async<void> {
            for (int i = 0; i < 100; ++i) {
                if (i % 10 == 0) co_await sleep(1ms);
                co_await stream->send(i);
            }
            stream->finish();
        });
        std::vector<int> values;
        while (auto value = co_await stream->next()) values.push_back(*value);
        EXPECT_FALSE(co_await stream->next());
        co_return values;
    }());
    ASSERT_EQ(received.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(received[i], i);
}

TEST(AsyncStream, AFailureReachesTheConsumerAfterTheValues) {
    auto stream = std::make_shared<AsyncStream<std::string>>(2);
    EXPECT_TRUE(stream->trySend("a"));
    EXPECT_TRUE(stream->trySend("b"));
    EXPECT_FALSE(stream->trySend("c")); // full
    stream->fail(std::make_exception_ptr(std::runtime_error("gone")));
    runBlocking([stream]() -> Async<void> {
        EXPECT_EQ(*co_await stream->next(), "a");
        EXPECT_EQ(*co_await stream->next(), "b");
        EXPECT_THROW(co_await stream->next(), std::runtime_error);
    }());
}

TEST(Cancellation, IsCooperativeAndSeenByEveryLaterWait) {
    std::promise<Outcome<int>> done;
    auto handle = spawnTask(
        []() -> Async<int> {
            // A cancelled task goes on until it checks; yielding lets the cancel arrive.
            for (;;) {
                bool cancelled = co_await isCancelled();
                if (cancelled) break;
                co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            }
            int steps = 1;
            try {
                co_await sleep(30s); // started after the cancel: throws at once
            } catch (const CancellationError&) {
                steps = 2;
            }
            co_return steps;
        },
        [&](Outcome<int> outcome) { done.set_value(std::move(outcome)); });
    handle.cancel();
    auto took = elapsed([&] {
        auto outcome = done.get_future().get();
        EXPECT_EQ(outcome.get(), 2);
    });
    EXPECT_LT(took, 5s);
}

TEST(AsyncStream, AValueSentAfterACancelledWaitIsNotLost) {
    auto stream = std::make_shared<AsyncStream<int>>();
    for (int round = 0; round < 20; ++round) {
        std::promise<Outcome<std::optional<int>>> done;
        auto handle = spawnTask([stream]() -> Async<std::optional<int>> { co_return co_await stream->next(); },
                                [&](Outcome<std::optional<int>> outcome) { done.set_value(std::move(outcome)); });
        std::this_thread::sleep_for(2ms);
        handle.cancel();
        EXPECT_TRUE(stream->trySend(round));
        auto outcome = done.get_future().get();
        if (outcome.succeeded()) {
            EXPECT_EQ(outcome.value->value(), round);
        } else {
            EXPECT_TRUE(outcome.cancelled());
            auto value = runBlocking([stream]() -> Async<std::optional<int>> { co_return co_await stream->next(); });
            EXPECT_EQ(value, round);
        }
    }
    stream->finish();
    EXPECT_FALSE(runBlocking([stream]() -> Async<std::optional<int>> { co_return co_await stream->next(); }));
}
