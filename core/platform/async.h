// Structured concurrency on Asio coroutines: the core thread pool, cancellable tasks,
// task groups, streams and the continuous clock.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace QuarloCore {

namespace asio = boost::asio;

using Bytes = std::vector<std::uint8_t>;

template <class T>
using Async = asio::awaitable<T>;

// The pool every core coroutine runs on.
asio::thread_pool& corePool();
asio::any_io_executor coreExecutor();
// A new strand of the core pool: one coroutine (or a set that must not run at once) per strand.
asio::any_io_executor newStrand();

// The one error of a cancelled operation. A cancelled operation is no failure.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
    std::string description() const { return what(); }
};

// True for CancellationError and for Asio's own cancellation errors.
bool isCancellation(const std::exception_ptr& error);
// Rethrows `error`, turning Asio's cancellation errors into CancellationError.
[[noreturn]] void rethrowTranslated(std::exception_ptr error);

// Cancellation is cooperative, as in the text's tasks: a cancelled task may still await, and
// only operations that honour cancellation throw (every cancellable operation of this layer
// checks at its start and while it waits). Every task this layer starts runs that way.

// Throws CancellationError when the calling task has been cancelled.
Async<void> checkCancellation();
// Whether the calling task has been cancelled.
Async<bool> isCancelled();

// ---------------------------------------------------------------------------------------
// Continuous clock: CLOCK_BOOTTIME, which keeps counting while the computer sleeps.

struct ContinuousClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ContinuousClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept;
};

using ContinuousTimer = asio::basic_waitable_timer<ContinuousClock>;

// Cancellable sleeps on the continuous clock; they throw CancellationError when cancelled.
Async<void> sleep(ContinuousClock::duration duration);
Async<void> sleepUntil(ContinuousClock::time_point deadline);

// Seconds as a duration of the continuous clock.
inline ContinuousClock::duration seconds(double value) {
    return std::chrono::duration_cast<ContinuousClock::duration>(std::chrono::duration<double>(value));
}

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

// The state a TaskHandle shares with its running task, touched only on `strand`.
struct TaskState {
    explicit TaskState(asio::any_io_executor s) : strand(std::move(s)) {}
    asio::any_io_executor strand;
    asio::cancellation_signal signal;
    bool done = false;
    std::atomic<bool> finished{false};
};

// Runs `op`, marking the task done on its strand before its result leaves the coroutine, so
// that no cancellation is emitted into a finished task; Asio's cancellation errors become
// CancellationError.
// A value comes as an optional, since co_spawn needs a default-constructible result.
template <class T>
using Tracked = std::conditional_t<std::is_void_v<T>, void, std::optional<T>>;

template <class T>
Async<Tracked<T>> tracked(std::shared_ptr<TaskState> state, Async<T> op) {
    co_await asio::this_coro::throw_if_cancelled(false);
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(op);
            state->done = true;
        } else {
            std::optional<T> value(co_await std::move(op));
            state->done = true;
            co_return value;
        }
    } catch (...) {
        state->done = true;
        rethrowTranslated(std::current_exception());
    }
}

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
    if constexpr (IsAsync<Op>::value) return op;
    else return keepAlive(std::move(op));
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
        auto state = state_;
        asio::post(state->strand, [state] {
            if (!state->done) state->signal.emit(asio::cancellation_type::terminal);
        });
    }
    // Whether the task has ended (its result may still be on its way to the delivery executor).
    bool isFinished() const { return !state_ || state_->finished.load(); }
    explicit operator bool() const { return static_cast<bool>(state_); }

private:
    std::shared_ptr<detail::TaskState> state_;
};

// Starts `op` on a new strand of the core pool. `onDone` is called once with the outcome, on
// `deliverOn`.
// Starts `op` on `strand` (a strand of the core pool). `onDone` is called once with the
// outcome, on `deliverOn`, always through a post.
template <class T>
TaskHandle spawnOn(asio::any_io_executor strand, Async<T> op, std::function<void(Outcome<T>)> onDone,
                   asio::any_io_executor deliverOn) {
    auto state = std::make_shared<detail::TaskState>(std::move(strand));
    auto finish = [state, onDone = std::move(onDone), deliverOn](Outcome<T> outcome) mutable {
        state->done = true;
        state->finished = true;
        if (onDone) asio::post(deliverOn, [onDone = std::move(onDone), outcome = std::move(outcome)]() mutable {
            onDone(std::move(outcome));
        });
    };
    if constexpr (std::is_void_v<T>) {
        asio::co_spawn(state->strand, detail::tracked<T>(state, std::move(op)),
                       asio::bind_cancellation_slot(
                           state->signal.slot(),
                           asio::bind_executor(state->strand, [finish](std::exception_ptr e) mutable {
                               finish(Outcome<void>{e});
                           })));
    } else {
        asio::co_spawn(state->strand, detail::tracked<T>(state, std::move(op)),
                       asio::bind_cancellation_slot(
                           state->signal.slot(),
                           asio::bind_executor(state->strand, [finish](std::exception_ptr e, std::optional<T> value) mutable {
                               Outcome<T> outcome;
                               outcome.error = e;
                               if (!e) outcome.value = std::move(value);
                               finish(std::move(outcome));
                           })));
    }
    return TaskHandle(state);
}

// Starts `op` on a new strand of the core pool.
template <class T>
TaskHandle spawn(Async<T> op, std::function<void(Outcome<T>)> onDone, asio::any_io_executor deliverOn) {
    return spawnOn<T>(newStrand(), std::move(op), std::move(onDone), std::move(deliverOn));
}

// Starts `op` with its outcome delivered on the core pool.
template <class T>
TaskHandle spawn(Async<T> op, std::function<void(Outcome<T>)> onDone = {}) {
    return spawn<T>(std::move(op), std::move(onDone), coreExecutor());
}

// The same for a coroutine lambda, which is kept alive while its coroutine runs:
// spawnTask([captures]() -> Async<int> { ... }, onDone).
template <class F>
TaskHandle spawnTask(F f, std::function<void(Outcome<detail::AsyncValue<F>>)> onDone,
                     asio::any_io_executor deliverOn) {
    return spawn<detail::AsyncValue<F>>(detail::keepAlive(std::move(f)), std::move(onDone), std::move(deliverOn));
}
template <class F>
TaskHandle spawnTask(F f, std::function<void(Outcome<detail::AsyncValue<F>>)> onDone = {}) {
    return spawnTask(std::move(f), std::move(onDone), coreExecutor());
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
            value = co_await asio::co_spawn(newStrand(), detail::cooperative(std::move(op)),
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
        if (slot.is_connected()) slot.template emplace<detail::CallCancelHandler<T>>(detail::CallCancelHandler<T>{state});
        if (cancelledBefore) state->onCancel(state->task);
    };
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(initiation, asio::use_awaitable);
    if (state->outcome.error) rethrowTranslated(state->outcome.error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*state->outcome.value);
}

// ---------------------------------------------------------------------------------------
// Task groups. Every child runs on a strand of its own; the first failure cancels the other
// children, the group waits for all of them and rethrows that first failure. A cancelled
// caller cancels every child and the group throws CancellationError.

using Task = std::function<Async<void>()>;

Async<void> runAll(std::vector<Task> tasks);

// Runs task(0) … task(count - 1) with at most `limit` of them running at once, in index order.
Async<void> runBounded(std::size_t limit, std::size_t count, std::function<Async<void>(std::size_t)> task);

namespace detail {

// Starts one child task; `ended` is to be called with the child's error when it has ended.
using ChildStarter = std::function<TaskHandle(std::function<void(std::exception_ptr)> ended)>;

struct GroupResult {
    std::vector<std::exception_ptr> errors;  // per child, in the order of the starters
    std::vector<std::size_t> order;          // the children in the order they ended
};

// Starts the children and waits for every one of them. When a child ends, `cancelOthers`
// decides whether the ones still running are cancelled. Cancelling the caller cancels every
// child; the result then holds their errors as usual.
Async<GroupResult> awaitGroup(std::vector<ChildStarter> starters,
                              std::function<bool(std::size_t index, const std::exception_ptr& error)> cancelOthers);

} // namespace detail

template <class A, class B>
struct PairOutcome {
    Outcome<A> first;
    Outcome<B> second;
    std::vector<std::size_t> order;  // 0 and 1 in the order the two ended
};

// Runs `a` and `b` at once, both on `strand` (for two operations on one socket). When one ends,
// `cancelOther(index, error)` says whether the other is cancelled; both are awaited.
template <class A, class B>
Async<PairOutcome<A, B>> runPair(asio::any_io_executor strand, Async<A> a, Async<B> b,
                                 std::function<bool(std::size_t index, const std::exception_ptr& error)> cancelOther) {
    struct Shared {
        std::optional<Async<A>> a;
        std::optional<Async<B>> b;
        PairOutcome<A, B> outcome;
    };
    auto shared = std::make_shared<Shared>();
    shared->a.emplace(std::move(a));
    shared->b.emplace(std::move(b));
    std::vector<detail::ChildStarter> starters;
    starters.push_back([shared, strand](std::function<void(std::exception_ptr)> ended) {
        return spawnOn<A>(
            strand, std::move(*shared->a),
            [shared, ended](Outcome<A> outcome) {
                shared->outcome.first = std::move(outcome);
                ended(shared->outcome.first.error);
            },
            strand);
    });
    starters.push_back([shared, strand](std::function<void(std::exception_ptr)> ended) {
        return spawnOn<B>(
            strand, std::move(*shared->b),
            [shared, ended](Outcome<B> outcome) {
                shared->outcome.second = std::move(outcome);
                ended(shared->outcome.second.error);
            },
            strand);
    });
    auto result = co_await detail::awaitGroup(std::move(starters), std::move(cancelOther));
    shared->outcome.order = std::move(result.order);
    co_return std::move(shared->outcome);
}

// Runs `op` as a child task on a new strand and waits for it; cancelling the caller cancels it.
template <class T>
Async<T> onNewStrand(Async<T> op) {
    struct Shared {
        std::optional<Async<T>> op;
        Outcome<T> outcome;
    };
    auto shared = std::make_shared<Shared>();
    shared->op.emplace(std::move(op));
    std::vector<detail::ChildStarter> starters;
    starters.push_back([shared](std::function<void(std::exception_ptr)> ended) {
        return spawn<T>(std::move(*shared->op), [shared, ended](Outcome<T> outcome) {
            shared->outcome = std::move(outcome);
            ended(shared->outcome.error);
        });
    });
    std::function<bool(std::size_t, const std::exception_ptr&)> none;
    co_await detail::awaitGroup(std::move(starters), none);
    if (shared->outcome.error) rethrowTranslated(shared->outcome.error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*shared->outcome.value);
}

// Like runAll, collecting each child's result in the order of the tasks.
template <class T>
Async<std::vector<T>> collectAll(std::vector<std::function<Async<T>()>> tasks) {
    auto results = std::make_shared<std::vector<std::optional<T>>>(tasks.size());
    std::vector<Task> children;
    children.reserve(tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        children.push_back([results, i, &tasks]() -> Async<void> { (*results)[i] = co_await tasks[i](); });
    }
    co_await runAll(std::move(children));
    std::vector<T> values;
    values.reserve(results->size());
    for (auto& value : *results) values.push_back(std::move(*value));
    co_return values;
}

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
                    queue_.push_front(std::move(message));  // the end stays for later calls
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
            const bool registered =
                consumer_.timer == waiting.timer ||
                std::any_of(senders_.begin(), senders_.end(), [&](const Waiter& w) { return w.timer == waiting.timer; });
            if (!registered) co_return;  // already woken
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
