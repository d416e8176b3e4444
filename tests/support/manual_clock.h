// A wall clock that tests move by hand, and sleeps that move it instead of waiting.
#pragma once

#include "batch/batch_run_lease.h"
#include "platform/async.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace QuarloTest {

class ManualClock {
public:
    using Timestamp = QuarloCore::Timestamp;
    using Duration = QuarloCore::ContinuousClock::duration;
    // Runs after the n-th sleep (from 1) has moved the clock; it may wait, for instance until
    // it is cancelled.
    using SleepHook = std::function<QuarloCore::Async<void>(int number)>;

    explicit ManualClock(Timestamp start) : state_(std::make_shared<State>()) { state_->now = start; }

    Timestamp now() const {
        std::lock_guard lock(state_->mutex);
        return state_->now;
    }
    void set(Timestamp time) {
        std::lock_guard lock(state_->mutex);
        state_->now = time;
    }
    void advance(Duration by) {
        std::lock_guard lock(state_->mutex);
        state_->now += std::chrono::duration_cast<Timestamp::duration>(by);
    }
    void onSleep(SleepHook hook) {
        std::lock_guard lock(state_->mutex);
        state_->hook = std::move(hook);
    }
    std::vector<Duration> sleeps() const {
        std::lock_guard lock(state_->mutex);
        return state_->sleeps;
    }

    QuarloCore::LeaseClock leaseClock() const {
        auto state = state_;
        return QuarloCore::LeaseClock{
            [state] {
                std::lock_guard lock(state->mutex);
                return state->now;
            },
            [state](Duration duration) -> QuarloCore::Async<void> {
                co_await QuarloCore::checkCancellation();
                SleepHook hook;
                int number = 0;
                {
                    std::lock_guard lock(state->mutex);
                    state->sleeps.push_back(duration);
                    state->now += std::chrono::duration_cast<Timestamp::duration>(duration);
                    number = static_cast<int>(state->sleeps.size());
                    hook = state->hook;
                }
                if (hook) co_await hook(number);
                co_await QuarloCore::checkCancellation();
            }};
    }

private:
    struct State {
        mutable std::mutex mutex;
        Timestamp now;
        std::vector<Duration> sleeps;
        SleepHook hook;
    };
    std::shared_ptr<State> state_;
};

} // namespace QuarloTest
