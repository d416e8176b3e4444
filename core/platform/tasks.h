// Tasks on the core thread pool: their outcome, a handle that cancels them, spawning,
// callbacks bound to the caller's executor, blocking on one at the edges of the program, and
// a task that does not inherit cancellation.
#pragma once

#include "platform/coroutine.h"
#include "platform/post_relay.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace QuarloCore {

// The pool every core coroutine runs on.
asio::thread_pool& corePool();
asio::any_io_executor coreExecutor();
// A new strand of the core pool: one coroutine (or a set that must not run at once) per strand.
asio::any_io_executor newStrand();

// ---------------------------------------------------------------------------------------
// Outcome of a task: a value or an error.

template <class T>
struct Outcome {
    std::exception_ptr error;
    std::optional<T> value;

    bool succeeded() const { return !error; }
    bool cancelled() const { return error && isCancellation(error); }
    T& get() {
        if (error) std::rethrow_exception(error);
        return *value;
    }
};

template <>
struct Outcome<void> {
    std::exception_ptr error;

    bool succeeded() const { return !error; }
    bool cancelled() const { return error && isCancellation(error); }
    void get() const {
        if (error) std::rethrow_exception(error);
    }
};

namespace detail {

// The state a TaskHandle shares with its running task, touched only on `strand`. A task that
// a relayed thread started is started and cancelled through the process's relay, which alone
// touches its `strand` (made there when the starter named none).
struct TaskState {
    TaskState(asio::any_io_executor s, bool relayedPosts) : strand(std::move(s)), relayed(relayedPosts) {}
    asio::any_io_executor strand;
    asio::cancellation_signal signal;
    bool done = false;
    std::atomic<bool> finished{false};
    const bool relayed;
};

// The value of a cooperative run comes as an optional, since co_spawn needs a
// default-constructible result.
template <class T>
using Tracked = std::conditional_t<std::is_void_v<T>, void, std::optional<T>>;

// Runs `op`, marking the task done on its strand before its result leaves the coroutine, so
// that no cancellation is emitted into a finished task; Asio's cancellation errors become
// CancellationError. A value is kept in `slot`, which the task's completion reads.
template <class T>
Async<void> tracked(std::shared_ptr<TaskState> state, Async<T> op, std::shared_ptr<std::optional<T>> slot) {
    co_await asio::this_coro::throw_if_cancelled(false);
    try {
        slot->emplace(co_await std::move(op));
        state->done = true;
    } catch (...) {
        state->done = true;
        rethrowTranslated(std::current_exception());
    }
}
Async<void> tracked(std::shared_ptr<TaskState> state, Async<void> op);

// Starts `op` on the state's strand, bound to the state's cancellation signal; `finished` gets
// its error (null when it succeeded) on the strand. One body for every kind of task, so that
// the start of the coroutine and its completion are compiled once, not for each result type.
void spawnTracked(const std::shared_ptr<TaskState>& state, Async<void> op,
                  std::function<void(std::exception_ptr)> finished);

// Runs `op` with cooperative cancellation (see checkCancellation); a value as an optional.
template <class T>
Async<Tracked<T>> cooperative(Async<T> op) {
    co_await asio::this_coro::throw_if_cancelled(false);
    if constexpr (std::is_void_v<T>) {
        co_await std::move(op);
    } else {
        std::optional<T> value(co_await std::move(op));
        co_return value;
    }
}

// Keeps a coroutine lambda alive for as long as the coroutine it makes runs: a lambda's
// captures live in the closure, which a temporary lambda would take away too early.
template <class F>
auto keepAlive(F f) -> std::invoke_result_t<F&> {
    co_return co_await f();
}

template <class T>
struct IsAsync : std::false_type {};
template <class T>
struct IsAsync<Async<T>> : std::true_type {};

template <class Op>
auto asAsync(Op op) {
    if constexpr (IsAsync<Op>::value)
        return op;
    else
        return keepAlive(std::move(op));
}

template <class Op>
using AsyncValue = typename decltype(asAsync(std::declval<Op>()))::value_type;

} // namespace detail

// A running task kept in a field so that it can be cancelled. Cancelling is safe from any
// thread, also after the task ended; destroying the handle does not cancel the task.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}

    void cancel() const {
        if (!state_) return;
        auto cancel = [state = state_] {
            asio::post(state->strand, [state] {
                if (!state->done) state->signal.emit(asio::cancellation_type::terminal);
            });
        };
        if (state_->relayed || postsOfThisThreadRelayed())
            processRelay().post(std::move(cancel));
        else
            cancel();
    }
    // Whether the task has ended (its result may still be on its way to the delivery executor).
    bool isFinished() const { return !state_ || state_->finished.load(); }
    explicit operator bool() const { return static_cast<bool>(state_); }

private:
    std::shared_ptr<detail::TaskState> state_;
};

namespace detail {

template <class T>
void startTask(const std::shared_ptr<TaskState>& state, Async<T> op, std::function<void(Outcome<T>)> onDone,
               asio::any_io_executor deliverOn) {
    auto finish = [state, onDone = std::move(onDone), deliverOn](Outcome<T> outcome) mutable {
        state->done = true;
        state->finished = true;
        if (onDone)
            asio::post(deliverOn, [onDone = std::move(onDone), outcome = std::move(outcome)]() mutable {
                onDone(std::move(outcome));
            });
    };
    if constexpr (std::is_void_v<T>) {
        detail::spawnTracked(state, detail::tracked(state, std::move(op)),
                             [finish](std::exception_ptr e) mutable { finish(Outcome<void>{e}); });
    } else {
        auto slot = std::make_shared<std::optional<T>>();
        detail::spawnTracked(state, detail::tracked<T>(state, std::move(op), slot),
                             [finish, slot](std::exception_ptr e) mutable {
                                 Outcome<T> outcome;
                                 outcome.error = e;
                                 if (!e) outcome.value = std::move(*slot);
                                 finish(std::move(outcome));
                             });
    }
}

// Starts `op` on `strand`, or on a new strand when none is given, at once or, from a relayed
// thread, through the process's relay (where the new strand is made too).
template <class T>
TaskHandle launch(std::optional<asio::any_io_executor> strand, Async<T> op, std::function<void(Outcome<T>)> onDone,
                  asio::any_io_executor deliverOn) {
    const bool relayed = postsOfThisThreadRelayed();
    const bool makeStrand = !strand;
    auto state = std::make_shared<TaskState>(strand ? std::move(*strand) : asio::any_io_executor(), relayed);
    auto start = [state, makeStrand, op = std::move(op), onDone = std::move(onDone),
                  deliverOn = std::move(deliverOn)]() mutable {
        if (makeStrand) state->strand = newStrand();
        startTask<T>(state, std::move(op), std::move(onDone), std::move(deliverOn));
    };
    if (relayed)
        processRelay().post(std::move(start));
    else
        start();
    return TaskHandle(state);
}

} // namespace detail

// Starts `op` on `strand` (a strand of the core pool). `onDone` is called once with the
// outcome, on `deliverOn`, always through a post.
template <class T>
TaskHandle spawnOn(asio::any_io_executor strand, Async<T> op, std::function<void(Outcome<T>)> onDone,
                   asio::any_io_executor deliverOn) {
    return detail::launch<T>(std::move(strand), std::move(op), std::move(onDone), std::move(deliverOn));
}

// Starts `op` on a new strand of the core pool.
template <class T>
TaskHandle spawn(Async<T> op, std::function<void(Outcome<T>)> onDone, asio::any_io_executor deliverOn) {
    return detail::launch<T>(std::nullopt, std::move(op), std::move(onDone), std::move(deliverOn));
}

// Starts `op` with its outcome delivered on the core pool.
template <class T>
TaskHandle spawn(Async<T> op, std::function<void(Outcome<T>)> onDone = {}) {
    return spawn<T>(std::move(op), std::move(onDone), coreExecutor());
}

// The same for a coroutine lambda, which is kept alive while its coroutine runs:
// spawnTask([captures]() -> Async<int> { ... }, onDone).
template <class F>
TaskHandle spawnTask(F f, std::function<void(Outcome<detail::AsyncValue<F>>)> onDone, asio::any_io_executor deliverOn) {
    return spawn<detail::AsyncValue<F>>(detail::keepAlive(std::move(f)), std::move(onDone), std::move(deliverOn));
}
template <class F>
TaskHandle spawnTask(F f, std::function<void(Outcome<detail::AsyncValue<F>>)> onDone = {}) {
    return spawnTask(std::move(f), std::move(onDone), coreExecutor());
}

// ---------------------------------------------------------------------------------------
// Callbacks on the caller's executor.

namespace detail {

template <class Handler>
struct DeliveredHandler;

template <class... Args>
struct DeliveredHandler<std::function<void(Args...)>> {
    static std::function<void(Args...)> bind(asio::any_io_executor executor, std::function<void(Args...)> handler) {
        if (!handler) return {};
        auto shared = std::make_shared<const std::function<void(Args...)>>(std::move(handler));
        return [executor = std::move(executor), shared](Args... args) {
            asio::post(executor, [shared, values = std::make_tuple(std::decay_t<Args>(args)...)]() mutable {
                std::apply(*shared, std::move(values));
            });
        };
    }
};

} // namespace detail

// `handler` made to run on `executor`, where a caller wants its progress and events, as
// spawn's `deliverOn` does for the outcome: each call posts a copy of its arguments there and
// returns at once. Calls made one after another run in that order; on a single-threaded
// executor (a strand, an io_context run by one thread) one at a time, and before an outcome
// that the same task delivers there after them. An empty handler stays empty.
// deliveredOn(executor, PublishProgressHandler(...)), or deliveredOn<Handler>(executor, lambda).
template <class Handler>
Handler deliveredOn(asio::any_io_executor executor, std::type_identity_t<Handler> handler) {
    return detail::DeliveredHandler<Handler>::bind(std::move(executor), std::move(handler));
}
template <class... Args>
std::function<void(Args...)> deliveredOn(asio::any_io_executor executor, std::function<void(Args...)> handler) {
    return detail::DeliveredHandler<std::function<void(Args...)>>::bind(std::move(executor), std::move(handler));
}

// Runs `op` on the core pool and blocks the calling (non-pool) thread until it ends.
// For tests, benchmarks and the edges of the program; never call it from a core task.
template <class T>
T runBlocking(Async<T> op);
template <class F>
auto runBlocking(F f) -> detail::AsyncValue<F> {
    return runBlocking(detail::keepAlive(std::move(f)));
}
template <class T>
T runBlocking(Async<T> op) {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<Outcome<T>> result;
    spawn<T>(std::move(op), [&](Outcome<T> outcome) {
        std::lock_guard lock(mutex);
        result = std::move(outcome);
        ready.notify_one();
    });
    std::unique_lock lock(mutex);
    ready.wait(lock, [&] { return result.has_value(); });
    return result->get();
}

// Runs `op` to its end even when the caller is cancelled meanwhile (a task that does not
// inherit cancellation). The caller's cancellation stays set for its next check.
template <class T>
Async<T> uncancellable(Async<T> op) {
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await asio::co_spawn(newStrand(), detail::cooperative(std::move(op)),
                                    asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) rethrowTranslated(failure);
    } else {
        std::optional<T> value;
        try {
            value =
                co_await asio::co_spawn(newStrand(), detail::cooperative(std::move(op)),
                                        asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) rethrowTranslated(failure);
        co_return std::move(*value);
    }
}

namespace detail {

// What resumes a coroutine suspended in an initiation with `handler`. Its cancellation slot is
// cleared on its executor, where cancellations are emitted, before it resumes: no late emit
// reaches a stale handler.
template <class Handler>
std::function<void()> resumption(Handler handler) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    auto executor = asio::get_associated_executor(handler);
    auto held = std::make_shared<Handler>(std::move(handler));
    return [held, slot, executor]() mutable {
        asio::dispatch(executor, [held, slot]() mutable {
            if (slot.is_connected()) slot.clear();
            std::move (*held)();
        });
    };
}

template <class T>
struct HandledTask {
    std::optional<Async<T>> op;
    Outcome<T> outcome;
    std::function<void(const TaskHandle&)> onCancel;
    TaskHandle task;
    std::function<void()> complete;
};

// Installed in the awaiting coroutine's cancellation slot while the task runs.
template <class T>
struct CallCancelHandler {
    std::shared_ptr<HandledTask<T>> state;
    void operator()(asio::cancellation_type) const { state->onCancel(state->task); }
};

} // namespace detail

// Runs `op` as a task of its own, which the caller's cancellation does not reach by itself:
// when the caller is (or already was) cancelled, `onCancel` gets the task's handle and decides
// whether and when the task is cancelled. The caller's cancellation stays set for its next check.
template <class T>
Async<T> withCancelHandler(Async<T> op, std::function<void(const TaskHandle&)> onCancel) {
    co_await asio::this_coro::throw_if_cancelled(false);
    auto state = std::make_shared<detail::HandledTask<T>>();
    state->op.emplace(std::move(op));
    state->onCancel = std::move(onCancel);
    const bool cancelledBefore = co_await isCancelled();
    // A named initiation, as in the task groups.
    auto initiation = [state, cancelledBefore](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        state->complete = detail::resumption(std::move(handler));
        state->task = spawn<T>(std::move(*state->op), [state](Outcome<T> outcome) {
            state->outcome = std::move(outcome);
            auto done = std::move(state->complete);
            done();
        });
        if (slot.is_connected())
            slot.template emplace<detail::CallCancelHandler<T>>(detail::CallCancelHandler<T>{state});
        if (cancelledBefore) state->onCancel(state->task);
    };
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(initiation, asio::use_awaitable);
    if (state->outcome.error) rethrowTranslated(state->outcome.error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*state->outcome.value);
}

} // namespace QuarloCore
