// Values reported from any thread, coalesced to the newest one and applied on the main thread
// until the relay is stopped.
#pragma once

#include "shell/qt_executor.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace Quarlo {

template <class T>
class LatestValueRelay : public std::enable_shared_from_this<LatestValueRelay<T>> {
public:
    // `apply` runs on the main thread with the newest value; never after stop().
    static std::shared_ptr<LatestValueRelay> make(std::function<void(T)> apply) {
        return std::shared_ptr<LatestValueRelay>(new LatestValueRelay(std::move(apply)));
    }

    // The callback for the reporter, safe from any thread; it holds the relay.
    std::function<void(T)> callback() {
        return [self = this->shared_from_this()](T value) { self->report(std::move(value)); };
    }

    // On the main thread: no value reaches `apply` any more.
    void stop() {
        stopped_ = true;
        apply_ = nullptr;
    }

private:
    explicit LatestValueRelay(std::function<void(T)> apply) : apply_(std::move(apply)) {}

    void report(T value) {
        {
            std::lock_guard lock(mutex_);
            latest_ = std::move(value);
            if (posted_) return;
            posted_ = true;
        }
        mainExecutor().execute([self = this->shared_from_this()] {
            std::optional<T> latest;
            {
                std::lock_guard lock(self->mutex_);
                latest = std::exchange(self->latest_, std::nullopt);
                self->posted_ = false;
            }
            if (!self->stopped_ && latest && self->apply_) self->apply_(std::move(*latest));
        });
    }

    std::mutex mutex_;
    std::optional<T> latest_;   // under the lock
    bool posted_ = false;       // under the lock
    bool stopped_ = false;      // main thread only
    std::function<void(T)> apply_;  // main thread only
};

} // namespace Quarlo
