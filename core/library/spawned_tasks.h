// A bounded group of tasks of the library, each spawned on a strand of its own, whose results
// come back to the calling task. (Spawned tasks are cancelled through their handles, which is
// safe after they ended.)
#pragma once

#include "platform/async.h"

#include <cstddef>
#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <memory>

namespace QuarloCore {
inline std::atomic<int> traceCounters[8];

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
    auto results = std::make_shared<AsyncStream<Finished>>();
    std::map<std::size_t, TaskHandle> running;
    std::size_t next = 0;
    auto startNext = [&] {
        const std::size_t index = next++;
        running[index] = spawn<T>(task(index), [results, index](Outcome<T> outcome) {
            ++traceCounters[7];
            if (!results->trySend(Finished{index, std::move(outcome)})) ++traceCounters[6];
        });
    };
    std::exception_ptr failure;
    try {
        while (next < count && running.size() < std::max<std::size_t>(limit, 1)) startNext();
        while (!running.empty()) {
            auto finished = co_await results->next();
            running.erase(finished->index);
            onResult(finished->index, std::move(finished->outcome.get()));
            if (next < count) startNext();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    ++traceCounters[0];
    for (const auto& [index, handle] : running) handle.cancel();
    co_await uncancellable([](std::shared_ptr<AsyncStream<Finished>> stream, std::size_t left) -> Async<void> {
        for (std::size_t i = 0; i < left; ++i) { co_await stream->next(); ++traceCounters[1]; }
    }(results, running.size()));
    ++traceCounters[2];
    rethrowTranslated(failure);
}

} // namespace QuarloCore
