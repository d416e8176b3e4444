// The one bridge between a main-thread model and core work: a task slot that starts a core
// operation, cancels it, and hands its outcome back on the Qt event loop, unless it was
// cancelled, replaced or its owner is gone.
#pragma once

#include "common/qt_executor.h"
#include "platform/async.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace Quarlo {

using QuarloCore::Async;
using QuarloCore::Outcome;

// Keep one as a member of a model, one per piece of work that a newer request replaces. All
// of its operations are for the main thread. The outcome handler runs on the main thread only
// while this slot still exists and the task is its current one; the handler object itself may
// be destroyed on a core thread, so it must not own main-thread objects. The operation must
// not refer to the model: it runs on the core pool.
class ModelTask {
public:
    ModelTask() = default;
    ~ModelTask() { cancel(); }
    ModelTask(const ModelTask&) = delete;
    ModelTask& operator=(const ModelTask&) = delete;

    // Cancels the running task, if any, and starts `op`; `onOutcome` gets its outcome.
    template <class T>
    void start(Async<T> op, std::function<void(Outcome<T>)> onOutcome) {
        startWith<T>(std::nullopt, std::move(op), std::move(onOutcome));
    }
    // The same on `strand`, where work that must not overlap runs one after another.
    template <class T>
    void startOn(boost::asio::any_io_executor strand, Async<T> op, std::function<void(Outcome<T>)> onOutcome) {
        startWith<T>(std::move(strand), std::move(op), std::move(onOutcome));
    }
    // The same for a coroutine lambda, kept alive while it runs.
    template <class F>
    void startTask(F f, std::function<void(Outcome<QuarloCore::detail::AsyncValue<F>>)> onOutcome) {
        start<QuarloCore::detail::AsyncValue<F>>(QuarloCore::detail::keepAlive(std::move(f)), std::move(onOutcome));
    }

    // Cancels the running task; its outcome is never delivered. Nothing when none runs.
    void cancel() {
        if (current_) current_->live = false;
        current_.reset();
        handle_.cancel();
        handle_ = {};
    }
    // Whether a task was started and its outcome has not been delivered or dropped yet.
    bool isRunning() const { return current_ && current_->live; }

private:
    // On `strand`, or on a new strand made where the task starts (not on the main thread).
    template <class T>
    void startWith(std::optional<boost::asio::any_io_executor> strand, Async<T> op,
                   std::function<void(Outcome<T>)> onOutcome) {
        cancel();
        auto current = std::make_shared<Current>();
        current_ = current;
        handle_ = QuarloCore::detail::launch<T>(
            std::move(strand), std::move(op),
            [current, onOutcome = std::move(onOutcome)](Outcome<T> outcome) mutable {
                if (!current->live) return; // cancelled, replaced, or the slot is gone
                current->live = false;
                if (onOutcome) onOutcome(std::move(outcome));
            },
            mainIoExecutor());
    }

    // Touched only on the main thread.
    struct Current {
        bool live = true;
    };
    std::shared_ptr<Current> current_;
    QuarloCore::TaskHandle handle_;
};

} // namespace Quarlo
