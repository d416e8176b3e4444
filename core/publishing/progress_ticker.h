// The progress ticker of the publishing pipeline: a tick every 0.25 s on the continuous clock
// while a piece of work runs.
#pragma once

#include "platform/coroutine.h"

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace QuarloCore {

// Runs `work` while a second task calls `tick` every 0.25 s (the first call 0.25 s after the
// start, each next sleep after the previous tick). When the work ends, the ticker is cancelled
// and awaited, so no tick runs after this returns; then the work's result is returned or its
// error thrown. A cancelled caller cancels both.
Async<void> runWithTicker(std::function<Async<void>()> work, std::function<void()> tick);

// The same with a tick state owned by the ticker.
template <class State, class Result>
Async<Result> withTicker(State state, std::function<void(State&)> tick, std::function<Async<Result>()> work) {
    auto owned = std::make_shared<State>(std::move(state));
    std::function<void()> step = [owned, tick] { tick(*owned); };
    if constexpr (std::is_void_v<Result>) {
        co_await runWithTicker(work, step);
    } else {
        std::optional<Result> result;
        std::function<Async<void>()> body = [&result, &work]() -> Async<void> { result = co_await work(); };
        co_await runWithTicker(body, step);
        co_return std::move(*result);
    }
}

} // namespace QuarloCore
