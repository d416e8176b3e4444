#include "simulation/stepped_clock.h"

#include "platform/post_relay.h"
#include "platform/relay_passage.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

namespace Quarlo {

using QuarloCore::Async;
using QuarloCore::ContinuousClock;

namespace {

// How often a waiting sleep looks whether it has been let go.
constexpr auto pollInterval = std::chrono::milliseconds(1);

struct Waiter {
    ContinuousClock::duration end;
    bool released = false;
};

} // namespace

struct SteppedClock::State {
    mutable std::mutex mutex;
    ContinuousClock::duration now{};
    std::vector<std::shared_ptr<Waiter>> waiters;
};

SteppedClock::SteppedClock() : state_(std::make_shared<State>()) {}

namespace {

// A free coroutine holding its own share of the state, so that the sleep outlives the function
// object that made it (a lambda coroutine reads its captures from the lambda).
Async<void> steppedSleep(std::shared_ptr<SteppedClock::State> state, ContinuousClock::duration duration) {
    co_await QuarloCore::checkCancellation();
    auto waiter = std::make_shared<Waiter>();
    {
        std::lock_guard lock(state->mutex);
        waiter->end = state->now + std::max(duration, ContinuousClock::duration::zero());
        state->waiters.push_back(waiter);
    }
    const auto leave = [&] {
        std::lock_guard lock(state->mutex);
        std::erase(state->waiters, waiter);
    };
    try {
        for (;;) {
            {
                std::lock_guard lock(state->mutex);
                if (waiter->released) break;
            }
            co_await QuarloCore::sleep(pollInterval);
        }
    } catch (...) {
        leave();
        throw;
    }
    leave();
}

} // namespace

SimulatedSleep SteppedClock::sleep() const {
    return [state = state_](ContinuousClock::duration duration) { return steppedSleep(state, duration); };
}

bool SteppedClock::step() {
    // What the stepping thread asked for before the step (a start, a cancel) reaches the core
    // first, as it would before the time it takes to pass.
    if (QuarloCore::postsOfThisThreadRelayed()) QuarloCore::waitForRelay();
    std::lock_guard lock(state_->mutex);
    std::vector<Waiter*> pending;
    for (const auto& waiter : state_->waiters)
        if (!waiter->released) pending.push_back(waiter.get());
    if (pending.empty()) return false;
    const auto earliest =
        (*std::min_element(pending.begin(), pending.end(), [](auto* a, auto* b) { return a->end < b->end; }))->end;
    state_->now = std::max(state_->now, earliest);
    for (Waiter* waiter : pending)
        if (waiter->end <= state_->now) waiter->released = true;
    return true;
}

std::size_t SteppedClock::waiting() const {
    std::lock_guard lock(state_->mutex);
    return static_cast<std::size_t>(std::count_if(state_->waiters.begin(), state_->waiters.end(),
                                                  [](const auto& waiter) { return !waiter->released; }));
}

ContinuousClock::duration SteppedClock::elapsed() const {
    std::lock_guard lock(state_->mutex);
    return state_->now;
}

} // namespace Quarlo
