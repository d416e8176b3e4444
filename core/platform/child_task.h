// A child task of a coroutine: started at once on a strand of its own, its result awaited
// later, and on every exit of its parent cancelled (when it still runs) and awaited.
#pragma once

#include "platform/tasks.h"

#include <boost/asio/experimental/concurrent_channel.hpp>

#include <memory>
#include <mutex>
#include <optional>

namespace QuarloCore {

template <class T>
class ChildTask {
public:
    explicit ChildTask(Async<T> op) : state_(std::make_shared<State>()) {
        auto state = state_;
        handle_ = spawn<T>(std::move(op), [state](Outcome<T> outcome) {
            {
                std::lock_guard lock(state->mutex);
                state->outcome = std::move(outcome);
            }
            state->ended.try_send(boost::system::error_code{});
        });
    }
    ~ChildTask() {
        if (!ended_) handle_.cancel();
    }
    ChildTask(const ChildTask&) = delete;
    ChildTask& operator=(const ChildTask&) = delete;

    // The child's result or error. A cancellation of the caller, before or while it waits,
    // cancels the child, waits for its end and throws CancellationError.
    Async<T> result() {
        bool cancelled = co_await isCancelled();
        if (!cancelled && !ended_) {
            try {
                co_await state_->ended.async_receive(asio::use_awaitable);
                ended_ = true;
            } catch (...) {
                cancelled = true; // the wait was cancelled with the caller
            }
        }
        if (cancelled) {
            co_await end();
            throw CancellationError();
        }
        Outcome<T> outcome;
        {
            std::lock_guard lock(state_->mutex);
            outcome = std::move(*state_->outcome);
        }
        if (outcome.error) rethrowTranslated(outcome.error);
        if constexpr (!std::is_void_v<T>) co_return std::move(*outcome.value);
    }

    // Cancels the child when it still runs and waits for its end, whatever the caller's
    // cancellation. Never throws.
    Async<void> end() {
        if (ended_) co_return;
        handle_.cancel();
        try {
            co_await state_->ended.async_receive(
                asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable));
        } catch (...) {}
        ended_ = true;
    }

private:
    struct State {
        std::mutex mutex;
        std::optional<Outcome<T>> outcome;
        asio::experimental::concurrent_channel<void(boost::system::error_code)> ended{coreExecutor(), 1};
    };

    std::shared_ptr<State> state_;
    TaskHandle handle_;
    bool ended_ = false;
};

} // namespace QuarloCore
