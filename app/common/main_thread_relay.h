// Values that a service reports from any thread, applied one by one on the main thread: either
// every value, or only the newest one not yet applied.
#pragma once

#include "common/qt_executor.h"
#include "platform/post_queue.h"

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace Quarlo {

template <class T>
class MainThreadRelay {
public:
    enum class Keep { newest, every };

    // `apply` runs on the main thread, until `stop`.
    MainThreadRelay(Keep keep, std::function<void(T)> apply) : shared_(std::make_shared<Shared>()) {
        shared_->keep = keep;
        shared_->apply = std::move(apply);
    }
    ~MainThreadRelay() { stop(); }
    MainThreadRelay(const MainThreadRelay&) = delete;
    MainThreadRelay& operator=(const MainThreadRelay&) = delete;

    // The callback for the service: callable from any thread, it only queues the value.
    std::function<void(T)> sender() const {
        return [shared = shared_](T value) { shared->send(std::move(value)); };
    }
    // Applies at once what waits (main thread): the end of a stream, before its last result.
    void drain() { shared_->drain(); }
    // Drops what waits and every later value (main thread).
    void stop() {
        shared_->stopped.store(true, std::memory_order_release);
        shared_->clear();
        shared_->apply = nullptr;
    }

private:
    // The values wait without a lock, so that a sender that loses its processor while it
    // sends holds up no drain: the newest in one slot, or every one in a queue of steps that
    // apply them in their order.
    struct Shared : std::enable_shared_from_this<Shared> {
        Keep keep = Keep::newest;
        std::function<void(T)> apply; // main thread only
        std::atomic<bool> stopped{false};
        std::atomic<T*> newest{nullptr};
        QuarloCore::PostQueue every;

        ~Shared() { delete newest.load(std::memory_order_acquire); }

        void send(T value) {
            if (stopped.load(std::memory_order_acquire)) return;
            bool first = false;
            if (keep == Keep::newest) {
                // The one it replaces is destroyed here: a value can be big.
                std::unique_ptr<T> replaced(newest.exchange(new T(std::move(value)), std::memory_order_acq_rel));
                first = !replaced;
            } else {
                first = every.push(QuarloCore::postedStep([this, value = std::move(value)]() mutable {
                    if (auto apply = this->apply) apply(std::move(value));
                }));
            }
            // A value that comes to an empty relay brings the drain that takes it.
            if (first) mainExecutor().execute([self = this->shared_from_this()] { self->drain(); });
        }
        // Applies the values that wait now; those sent meanwhile wait for the next turn of the
        // event loop, so a sender that is faster than `apply` never holds the main thread.
        void drain() {
            if (stopped.load(std::memory_order_acquire)) return;
            if (keep == Keep::newest) {
                std::unique_ptr<T> value(newest.exchange(nullptr, std::memory_order_acq_rel));
                // `apply` may stop the relay; it is kept alive meanwhile.
                if (value)
                    if (auto apply = this->apply) apply(std::move(*value));
                return;
            }
            for (auto& step : every.take()) {
                if (stopped.load(std::memory_order_acquire)) return;
                step->run();
            }
        }
        // Drops what waits (main thread).
        void clear() {
            delete newest.exchange(nullptr, std::memory_order_acq_rel);
            (void)every.take();
        }
    };
    std::shared_ptr<Shared> shared_;
};

} // namespace Quarlo
