// Task groups: every child on a strand of its own, the first failure cancelling the others.
#pragma once

#include "platform/continuous_timer.h"
#include "platform/tasks.h"

#include <boost/asio/redirect_error.hpp>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace QuarloCore {

// ---------------------------------------------------------------------------------------
// Task groups. Every child runs on a strand of its own; the first failure cancels the other
// children, the group waits for all of them and rethrows that first failure. A cancelled
// caller cancels every child and the group throws CancellationError.

using Task = std::function<Async<void>()>;

Async<void> runAll(std::vector<Task> tasks);

// Runs task(0) … task(count - 1) with at most `limit` of them running at once, in index order.
Async<void> runBounded(std::size_t limit, std::size_t count, std::function<Async<void>(std::size_t)> task);

namespace detail {

// Starts one child task; `ended` is to be called with the child's error when it has ended.
using ChildStarter = std::function<TaskHandle(std::function<void(std::exception_ptr)> ended)>;

struct GroupResult {
    std::vector<std::exception_ptr> errors; // per child, in the order of the starters
    std::vector<std::size_t> order;         // the children in the order they ended
};

// Starts the children and waits for every one of them. When a child ends, `cancelOthers`
// decides whether the ones still running are cancelled. Cancelling the caller cancels every
// child; the result then holds their errors as usual.
Async<GroupResult> awaitGroup(std::vector<ChildStarter> starters,
                              std::function<bool(std::size_t index, const std::exception_ptr& error)> cancelOthers);

} // namespace detail

template <class A, class B>
struct PairOutcome {
    Outcome<A> first;
    Outcome<B> second;
    std::vector<std::size_t> order; // 0 and 1 in the order the two ended
};

// Runs `a` and `b` at once, both on `strand` (for two operations on one socket). When one ends,
// `cancelOther(index, error)` says whether the other is cancelled; both are awaited.
template <class A, class B>
Async<PairOutcome<A, B>> runPair(asio::any_io_executor strand, Async<A> a, Async<B> b,
                                 std::function<bool(std::size_t index, const std::exception_ptr& error)> cancelOther) {
    struct Shared {
        std::optional<Async<A>> a;
        std::optional<Async<B>> b;
        PairOutcome<A, B> outcome;
    };
    auto shared = std::make_shared<Shared>();
    shared->a.emplace(std::move(a));
    shared->b.emplace(std::move(b));
    std::vector<detail::ChildStarter> starters;
    starters.push_back([shared, strand](std::function<void(std::exception_ptr)> ended) {
        return spawnOn<A>(
            strand, std::move(*shared->a),
            [shared, ended](Outcome<A> outcome) {
                shared->outcome.first = std::move(outcome);
                ended(shared->outcome.first.error);
            },
            strand);
    });
    starters.push_back([shared, strand](std::function<void(std::exception_ptr)> ended) {
        return spawnOn<B>(
            strand, std::move(*shared->b),
            [shared, ended](Outcome<B> outcome) {
                shared->outcome.second = std::move(outcome);
                ended(shared->outcome.second.error);
            },
            strand);
    });
    auto result = co_await detail::awaitGroup(std::move(starters), std::move(cancelOther));
    shared->outcome.order = std::move(result.order);
    co_return std::move(shared->outcome);
}

// Runs `op` as a child task on a new strand and waits for it; cancelling the caller cancels it.
template <class T>
Async<T> onNewStrand(Async<T> op) {
    struct Shared {
        std::optional<Async<T>> op;
        Outcome<T> outcome;
    };
    auto shared = std::make_shared<Shared>();
    shared->op.emplace(std::move(op));
    std::vector<detail::ChildStarter> starters;
    starters.push_back([shared](std::function<void(std::exception_ptr)> ended) {
        return spawn<T>(std::move(*shared->op), [shared, ended](Outcome<T> outcome) {
            shared->outcome = std::move(outcome);
            ended(shared->outcome.error);
        });
    });
    std::function<bool(std::size_t, const std::exception_ptr&)> none;
    co_await detail::awaitGroup(std::move(starters), none);
    if (shared->outcome.error) rethrowTranslated(shared->outcome.error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*shared->outcome.value);
}

// Like runAll, collecting each child's result in the order of the tasks.
template <class T>
Async<std::vector<T>> collectAll(std::vector<std::function<Async<T>()>> tasks) {
    auto results = std::make_shared<std::vector<std::optional<T>>>(tasks.size());
    std::vector<Task> children;
    children.reserve(tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        children.push_back([results, i, &tasks]() -> Async<void> { (*results)[i] = co_await tasks[i](); });
    }
    co_await runAll(std::move(children));
    std::vector<T> values;
    values.reserve(results->size());
    for (auto& value : *results) values.push_back(std::move(*value));
    co_return values;
}

// ---------------------------------------------------------------------------------------
// A bounded group of spawned tasks whose results come back to the calling task. Spawned tasks
// are cancelled through their handles, which is safe after they ended.

// Runs task(0) … task(count - 1), at most `limit` (at least one) at a time, started in index
// order, a new one each time one ends. `onResult` gets each result on the calling task, in
// order of completion. The first failure, or the caller's cancellation, cancels the tasks still
// running, waits for their end and is rethrown.
template <class T>
Async<void> runSpawned(std::size_t limit, std::size_t count, std::function<Async<T>(std::size_t)> task,
                       std::function<void(std::size_t, T&&)> onResult) {
    co_await checkCancellation();
    struct Finished {
        std::size_t index = 0;
        Outcome<T> outcome;
    };
    // Results are handed over on the caller's executor, where the caller also looks at them and
    // waits, so no wake-up is lost; a wait ends when a result arrives (the timer is cancelled)
    // or when the caller is cancelled.
    struct Arrivals {
        explicit Arrivals(const asio::any_io_executor& executor)
            : timer(executor, ContinuousClock::time_point::max()) {}
        ContinuousTimer timer;
        std::deque<Finished> finished;
    };
    const auto executor = co_await asio::this_coro::executor;
    auto arrivals = std::make_shared<Arrivals>(executor);
    std::map<std::size_t, TaskHandle> running;
    std::size_t next = 0;
    auto startNext = [&] {
        const std::size_t index = next++;
        running[index] = spawn<T>(
            task(index),
            [arrivals, index](Outcome<T> outcome) {
                arrivals->finished.push_back(Finished{index, std::move(outcome)});
                arrivals->timer.cancel();
            },
            executor);
    };
    std::exception_ptr failure;
    try {
        while (next < count && running.size() < std::max<std::size_t>(limit, 1)) startNext();
        while (!running.empty()) {
            if (arrivals->finished.empty()) {
                boost::system::error_code woken;
                co_await arrivals->timer.async_wait(asio::redirect_error(asio::use_awaitable, woken));
                co_await checkCancellation();
                continue;
            }
            Finished finished = std::move(arrivals->finished.front());
            arrivals->finished.pop_front();
            running.erase(finished.index);
            onResult(finished.index, std::move(finished.outcome.get()));
            if (next < count) startNext();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    for (const auto& [index, handle] : running) handle.cancel();
    // Every task still counted as running ends, whatever the caller's cancellation.
    for (std::size_t left = running.size(); left > 0;) {
        if (arrivals->finished.empty()) {
            boost::system::error_code woken;
            co_await arrivals->timer.async_wait(asio::bind_cancellation_slot(
                asio::cancellation_slot(), asio::redirect_error(asio::use_awaitable, woken)));
            continue;
        }
        arrivals->finished.pop_front();
        --left;
    }
    rethrowTranslated(failure);
}

} // namespace QuarloCore
