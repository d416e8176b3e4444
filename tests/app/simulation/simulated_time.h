// The injected clock of the simulated services' tests: sleeps end at once and are recorded, and
// one chosen sleep can be held until its task is cancelled.
#pragma once

#include "platform/async.h"
#include "simulation/simulated_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace QuarloTest {

class SimulatedTime {
public:
    using Duration = QuarloCore::ContinuousClock::duration;

    Quarlo::SimulatedSleep sleep() const {
        auto state = state_;
        return [state](Duration duration) -> QuarloCore::Async<void> {
            co_await QuarloCore::checkCancellation();
            bool hold = false;
            {
                std::lock_guard lock(state->mutex);
                state->sleeps.push_back(duration);
                hold = state->holdAt == static_cast<int>(state->sleeps.size());
            }
            if (hold) {
                state->held.set_value();
                co_await QuarloCore::sleep(std::chrono::hours(1));  // ends when the task is cancelled
            }
        };
    }

    std::vector<Duration> sleeps() const {
        std::lock_guard lock(state_->mutex);
        return state_->sleeps;
    }
    std::size_t sleepCount() const { return sleeps().size(); }

    // The n-th sleep (from 1) waits until its task is cancelled.
    void holdAt(int number) {
        std::lock_guard lock(state_->mutex);
        state_->holdAt = number;
    }
    // Blocks until the held sleep has begun.
    bool waitUntilHeld() { return reached_.wait_for(std::chrono::seconds(5)) == std::future_status::ready; }

private:
    struct State {
        std::mutex mutex;
        std::vector<Duration> sleeps;
        int holdAt = 0;
        std::promise<void> held;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::shared_future<void> reached_ = state_->held.get_future();
};

// A task started on the core pool whose outcome the test waits for.
template <class T>
struct Started {
    std::promise<QuarloCore::Outcome<T>> ended;
    std::future<QuarloCore::Outcome<T>> future = ended.get_future();
    QuarloCore::TaskHandle task;

    explicit Started(QuarloCore::Async<T> op) {
        task = QuarloCore::spawn<T>(std::move(op), [this](QuarloCore::Outcome<T> outcome) { ended.set_value(std::move(outcome)); });
    }
    QuarloCore::Outcome<T> outcome() {
        EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        return future.get();
    }
};

} // namespace QuarloTest
