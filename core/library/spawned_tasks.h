// A bounded group of tasks of the library, each spawned on a strand of its own, whose results
// come back to the calling task. Spawned tasks are cancelled through their handles, which is
// safe after they ended.
#pragma once

#include "platform/async.h"

#include <boost/asio/redirect_error.hpp>

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>

namespace QuarloCore {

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
            co_await arrivals->timer.async_wait(
                asio::bind_cancellation_slot(asio::cancellation_slot(), asio::redirect_error(asio::use_awaitable, woken)));
            continue;
        }
        arrivals->finished.pop_front();
        --left;
    }
    rethrowTranslated(failure);
}

} // namespace QuarloCore
