// Values that a service reports from any thread, applied one by one on the main thread: either
// every value, or only the newest one not yet applied.
#pragma once

#include "common/qt_executor.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
        {
            std::lock_guard lock(shared_->mutex);
            shared_->stopped = true;
            shared_->waiting.clear();
        }
        shared_->apply = nullptr;
    }

private:
    struct Shared : std::enable_shared_from_this<Shared> {
        Keep keep = Keep::newest;
        std::function<void(T)> apply;  // main thread only
        std::mutex mutex;
        std::deque<T> waiting;
        bool posted = false;
        bool stopped = false;

        void send(T value) {
            std::deque<T> replaced;  // destroyed after the lock: a value can be big
            {
                std::lock_guard lock(mutex);
                if (stopped) return;
                if (keep == Keep::newest) replaced.swap(waiting);
                waiting.push_back(std::move(value));
                if (posted) return;
                posted = true;
            }
            mainExecutor().execute([self = this->shared_from_this()] { self->drain(); });
        }
        // Applies the values that wait now; those sent meanwhile wait for the next turn of the
        // event loop, so a sender that is faster than `apply` never holds the main thread.
        void drain() {
            std::deque<T> values;
            {
                std::lock_guard lock(mutex);
                posted = false;
                if (stopped) return;
                values.swap(waiting);
            }
            for (T& value : values) {
                {
                    std::lock_guard lock(mutex);
                    if (stopped) return;
                }
                // `apply` may stop the relay; it is kept alive meanwhile.
                if (auto apply = this->apply) apply(std::move(value));
            }
        }
    };
    std::shared_ptr<Shared> shared_;
};

} // namespace Quarlo
