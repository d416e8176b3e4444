#include "publishing/progress_ticker.h"

#include "platform/task_group.h"

namespace QuarloCore {

namespace {

constexpr double tickInterval = 0.25;

Async<void> tickForever(std::function<void()> tick) {
    for (;;) {
        co_await sleep(seconds(tickInterval));
        tick();
    }
}

} // namespace

Async<void> runWithTicker(std::function<Async<void>()> work, std::function<void()> tick) {
    co_await checkCancellation();
    // Whichever ends first (the ticker only by a failure) stops the other; both are awaited.
    std::function<bool(std::size_t, const std::exception_ptr&)> stopTheOther =
        [](std::size_t, const std::exception_ptr&) { return true; };
    auto ended = co_await runPair<void, void>(newStrand(), work(), tickForever(tick), stopTheOther);
    if (ended.first.error) rethrowTranslated(ended.first.error);
}

} // namespace QuarloCore
