// A continuous clock that a test moves by hand, with sleeps that wait until the test ends them
// (or their task is cancelled): a model's waits become steps of the test, and no time passes.
#pragma once

#include "common/model_clock.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace QuarloTest {

class SteppedClock {
public:
    using Duration = Quarlo::ModelClock::Duration;
    using Instant = Quarlo::ModelClock::Instant;

    explicit SteppedClock(Instant start = Instant{} + std::chrono::hours(1)) { state_->now = start; }

    Quarlo::ModelClock clock() const {
        auto state = state_;
        return {[state] {
                    std::lock_guard lock(state->mutex);
                    return state->now;
                },
                [state](Duration duration) -> QuarloCore::Async<void> {
                    co_await QuarloCore::checkCancellation();
                    auto executor = co_await boost::asio::this_coro::executor;
                    auto held = std::make_shared<Held>(executor);
                    {
                        std::lock_guard lock(state->mutex);
                        state->sleeps.push_back(duration);
                        state->waiting.push_back(held);
                    }
                    co_await held->timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
                    std::lock_guard lock(state->mutex);
                    std::erase(state->waiting, held);
                    if (!held->ended) {
                        ++state->cancelled;
                        throw QuarloCore::CancellationError();
                    }
                }};
    }

    Instant now() const {
        std::lock_guard lock(state_->mutex);
        return state_->now;
    }
    void advance(Duration by) {
        std::lock_guard lock(state_->mutex);
        state_->now += by;
    }
    // Every sleep begun, in order.
    std::vector<Duration> sleeps() const {
        std::lock_guard lock(state_->mutex);
        return state_->sleeps;
    }
    // The sleeps waiting now.
    std::size_t waiting() const {
        std::lock_guard lock(state_->mutex);
        return state_->waiting.size();
    }
    // The sleeps that ended because their task was cancelled.
    std::size_t cancelled() const {
        std::lock_guard lock(state_->mutex);
        return state_->cancelled;
    }
    // Ends every waiting sleep as if its time had come; the clock does not move.
    void endSleeps() {
        std::vector<std::shared_ptr<Held>> waiting;
        {
            std::lock_guard lock(state_->mutex);
            waiting = state_->waiting;
        }
        for (auto& held : waiting)
            boost::asio::post(held->executor, [held] {
                held->ended = true;
                held->timer.cancel();
            });
    }

private:
    // A sleep's timer never expires; it is woken on its own executor.
    struct Held {
        explicit Held(QuarloCore::asio::any_io_executor e)
            : executor(e), timer(e, QuarloCore::ContinuousClock::time_point::max()) {}
        QuarloCore::asio::any_io_executor executor;
        QuarloCore::ContinuousTimer timer;
        bool ended = false; // touched only on `executor`
    };
    struct State {
        std::mutex mutex;
        Instant now;
        std::vector<Duration> sleeps;
        std::vector<std::shared_ptr<Held>> waiting;
        std::size_t cancelled = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace QuarloTest
