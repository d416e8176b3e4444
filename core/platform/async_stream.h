// An asynchronous stream of values between tasks.
#pragma once

#include "platform/continuous_timer.h"
#include "platform/coroutine.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace QuarloCore {

// ---------------------------------------------------------------------------------------
// An asynchronous stream of values between tasks. One or more producers send; one consumer
// takes values in order with next(), which gives none at the end. A value sent is never lost:
// a consumer that is cancelled while it waits leaves it for its next call.

template <class T>
class AsyncStream {
public:
    // `capacity` values may wait unread; a send beyond it waits for the consumer.
    explicit AsyncStream(std::size_t capacity = std::numeric_limits<std::size_t>::max()) : capacity_(capacity) {}

    // Waits while the stream is full. Throws CancellationError when cancelled.
    Async<void> send(T value) {
        for (;;) {
            co_await checkCancellation();
            auto waiting = co_await prepareWait();
            {
                std::lock_guard lock(mutex_);
                if (queue_.size() < capacity_) {
                    queue_.push_back(Message{std::move(value), nullptr, false});
                    wakeLocked(consumer_);
                    co_return;
                }
                senders_.push_back(waiting);
            }
            co_await wait(waiting);
        }
    }
    // Sends without waiting; false when the stream is full or finished.
    bool trySend(T value) {
        std::lock_guard lock(mutex_);
        if (ending_ || queue_.size() >= capacity_) return false;
        queue_.push_back(Message{std::move(value), nullptr, false});
        wakeLocked(consumer_);
        return true;
    }
    // Ends the stream: the consumer reads what was sent, then none.
    void finish() { end(nullptr); }
    // Ends the stream with an error: the consumer reads what was sent, then the error.
    void fail(std::exception_ptr error) { end(std::move(error)); }

    Async<std::optional<T>> next() {
        for (;;) {
            auto waiting = co_await prepareWait();
            {
                std::lock_guard lock(mutex_);
                if (!queue_.empty()) {
                    Message message = std::move(queue_.front());
                    queue_.pop_front();
                    for (auto& sender : senders_) wakeLocked(sender);
                    senders_.clear();
                    if (message.value) co_return std::move(message.value);
                    auto error = message.error;
                    queue_.push_front(std::move(message)); // the end stays for later calls
                    if (error) std::rethrow_exception(error);
                    co_return std::nullopt;
                }
                consumer_ = waiting;
            }
            co_await checkCancellation();
            co_await wait(waiting);
        }
    }

private:
    struct Message {
        std::optional<T> value;
        std::exception_ptr error;
        bool end = false;
    };
    // A waiting task: a timer on its executor that is cancelled to wake it.
    struct Waiter {
        asio::any_io_executor executor;
        std::shared_ptr<ContinuousTimer> timer;
    };

    Async<Waiter> prepareWait() {
        auto executor = co_await asio::this_coro::executor;
        co_return Waiter{executor, std::make_shared<ContinuousTimer>(executor, ContinuousClock::time_point::max())};
    }
    static void wakeLocked(Waiter& waiter) {
        if (!waiter.timer) return;
        asio::post(waiter.executor, [timer = waiter.timer] { timer->cancel(); });
        waiter = Waiter{};
    }
    // Returns when woken or cancelled; the caller looks again.
    Async<void> wait(Waiter waiting) {
        {
            std::lock_guard lock(mutex_);
            const bool registered = consumer_.timer == waiting.timer ||
                                    std::any_of(senders_.begin(), senders_.end(),
                                                [&](const Waiter& w) { return w.timer == waiting.timer; });
            if (!registered) co_return; // already woken
        }
        co_await waiting.timer->async_wait(asio::as_tuple(asio::use_awaitable));
        std::lock_guard lock(mutex_);
        if (consumer_.timer == waiting.timer) consumer_ = Waiter{};
        std::erase_if(senders_, [&](const Waiter& sender) { return sender.timer == waiting.timer; });
    }
    void end(std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        if (ending_) return;
        ending_ = true;
        queue_.push_back(Message{std::nullopt, std::move(error), true});
        wakeLocked(consumer_);
    }

    std::mutex mutex_;
    std::size_t capacity_;
    std::deque<Message> queue_;
    Waiter consumer_;
    std::vector<Waiter> senders_;
    bool ending_ = false;
};

} // namespace QuarloCore
