// A wall clock and a continuous clock that tests move by hand, and sleeps that move them
// instead of waiting; each clock keeps its own sightings of batch-run records, as one computer.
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
    QuarloCore::ContinuousClock::time_point continuousNow() const {
        std::lock_guard lock(state_->mutex);
        return state_->continuous;
    }
    // Moves both clocks to `time` on the wall clock (forward: time passes).
    void set(Timestamp time) {
        std::lock_guard lock(state_->mutex);
        if (time > state_->now) state_->continuous += std::chrono::duration_cast<Duration>(time - state_->now);
        state_->now = time;
    }
    void advance(Duration by) {
        std::lock_guard lock(state_->mutex);
        state_->now += std::chrono::duration_cast<Timestamp::duration>(by);
        state_->continuous += by;
    }
    // Sets the wall clock off by `by` without time passing, as a computer's badly set clock.
    void shiftWall(Duration by) {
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
        return QuarloCore::LeaseClock{[state] {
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
                                              state->continuous += duration;
                                              number = static_cast<int>(state->sleeps.size());
                                              hook = state->hook;
                                          }
                                          if (hook) co_await hook(number);
                                          co_await QuarloCore::checkCancellation();
                                      },
                                      [state] {
                                          std::lock_guard lock(state->mutex);
                                          return state->continuous;
                                      },
                                      state->sightings};
    }

private:
    struct State {
        mutable std::mutex mutex;
        Timestamp now;
        QuarloCore::ContinuousClock::time_point continuous{std::chrono::hours(1000)};
        std::shared_ptr<QuarloCore::BatchRunSightings> sightings = std::make_shared<QuarloCore::BatchRunSightings>();
        std::vector<Duration> sleeps;
        SleepHook hook;
    };
    std::shared_ptr<State> state_;
};

} // namespace QuarloTest
