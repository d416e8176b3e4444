#include "platform/task_group.h"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/experimental/channel_error.hpp>
#include <boost/system/system_error.hpp>
#include <openssl/crypto.h>

#include <algorithm>
#include <thread>
#include <time.h>

namespace QuarloCore {

asio::thread_pool& corePool() {
    static asio::thread_pool pool = [] {
        // OpenSSL cleans up at exit, in the reverse order of registration: set it up before the
        // pool, so that the pool's threads are stopped and joined before it goes.
        OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
        return asio::thread_pool(std::max(4u, std::thread::hardware_concurrency()));
    }();
    return pool;
}

// Work is always queued, never run inline on the starting thread, so that new tasks really
// run in parallel with their starter.
asio::any_io_executor coreExecutor() {
    return asio::require(corePool().get_executor(), asio::execution::blocking.never);
}

asio::any_io_executor newStrand() {
    return asio::make_strand(asio::require(corePool().get_executor(), asio::execution::blocking.never));
}

namespace detail {

Async<void> tracked(std::shared_ptr<TaskState> state, Async<void> op) {
    co_await asio::this_coro::throw_if_cancelled(false);
    try {
        co_await std::move(op);
        state->done = true;
    } catch (...) {
        state->done = true;
        rethrowTranslated(std::current_exception());
    }
}

void spawnTracked(const std::shared_ptr<TaskState>& state, Async<void> op,
                  std::function<void(std::exception_ptr)> finished) {
    asio::co_spawn(
        state->strand, std::move(op),
        asio::bind_cancellation_slot(state->signal.slot(), asio::bind_executor(state->strand, std::move(finished))));
}

} // namespace detail

Async<void> checkCancellation() {
    auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) throw CancellationError();
}

Async<bool> isCancelled() {
    auto state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

ContinuousClock::time_point ContinuousClock::now() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

Async<void> sleepUntil(ContinuousClock::time_point deadline) {
    co_await checkCancellation();
    ContinuousTimer timer(co_await asio::this_coro::executor, deadline);
    try {
        co_await timer.async_wait(asio::use_awaitable);
    } catch (...) {
        rethrowTranslated(std::current_exception());
    }
}

Async<void> sleep(ContinuousClock::duration duration) { co_await sleepUntil(ContinuousClock::now() + duration); }

namespace {

// The shared state of one task group. Children are tasks of their own (TaskHandle), whose
// cancellation is safe at any time, also after they ended; the group completes once every
// child has ended.
struct GroupState {
    std::mutex mutex;
    std::vector<TaskHandle> children;
    std::size_t remaining = 0;
    bool cancelling = false;
    detail::GroupResult result;
    std::function<bool(std::size_t, const std::exception_ptr&)> cancelOthers;
    std::function<void()> complete;

    void cancelAll() {
        std::vector<TaskHandle> running;
        {
            std::lock_guard lock(mutex);
            cancelling = true;
            running = children;
        }
        for (const auto& child : running) child.cancel();
    }

    void childStarted(TaskHandle child) {
        bool cancelNow;
        {
            std::lock_guard lock(mutex);
            children.push_back(child);
            cancelNow = cancelling;
        }
        if (cancelNow) child.cancel();
    }

    void childEnded(std::size_t index, const std::exception_ptr& error) {
        bool cancel = false;
        bool last;
        {
            std::lock_guard lock(mutex);
            result.errors[index] = error;
            result.order.push_back(index);
            last = --remaining == 0;
            cancel = !last && !cancelling && cancelOthers && cancelOthers(index, error);
        }
        if (cancel) cancelAll();
        if (last) {
            auto done = std::move(complete);
            done();
        }
    }
};

// Installed in the awaiting coroutine's cancellation slot while the group runs.
struct CancelGroup {
    std::shared_ptr<GroupState> state;
    void operator()(asio::cancellation_type) const { state->cancelAll(); }
};

} // namespace

namespace detail {

Async<GroupResult> awaitGroup(std::vector<ChildStarter> starters,
                              std::function<bool(std::size_t, const std::exception_ptr&)> cancelOthers) {
    auto state = std::make_shared<GroupState>();
    state->remaining = starters.size();
    state->result.errors.resize(starters.size());
    state->cancelOthers = std::move(cancelOthers);
    if (starters.empty()) co_return GroupResult{};
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [state, &starters](auto handler) {
            auto slot = asio::get_associated_cancellation_slot(handler);
            state->complete = detail::resumption(std::move(handler));
            if (slot.is_connected()) slot.template emplace<CancelGroup>(CancelGroup{state});
            for (std::size_t index = 0; index < starters.size(); ++index) {
                state->childStarted(
                    starters[index]([state, index](std::exception_ptr error) { state->childEnded(index, error); }));
            }
        },
        asio::use_awaitable);
    co_return std::move(state->result);
}

} // namespace detail

namespace {

// Calls the task inside a coroutine, so that a task function that throws before giving its
// coroutine fails as a child instead of failing the group's start.
Async<void> runTask(std::shared_ptr<std::vector<Task>> tasks, std::size_t index) { co_await (*tasks)[index](); }

} // namespace

Async<void> runAll(std::vector<Task> tasks) {
    co_await checkCancellation();
    if (tasks.empty()) co_return;
    auto kept = std::make_shared<std::vector<Task>>(std::move(tasks)); // each child refers to its closure
    std::vector<detail::ChildStarter> starters;
    for (std::size_t index = 0; index < kept->size(); ++index) {
        starters.push_back([kept, index](std::function<void(std::exception_ptr)> ended) {
            return spawn<void>(runTask(kept, index), [ended](Outcome<void> outcome) { ended(outcome.error); });
        });
    }
    std::function<bool(std::size_t, const std::exception_ptr&)> firstFailure =
        [](std::size_t, const std::exception_ptr& error) { return error && !isCancellation(error); };
    auto result = co_await detail::awaitGroup(std::move(starters), firstFailure);
    // In the order they ended: the first failure, not the cancellations it caused.
    for (std::size_t index : result.order)
        if (result.errors[index] && !isCancellation(result.errors[index])) rethrowTranslated(result.errors[index]);
    for (std::size_t index : result.order)
        if (result.errors[index]) rethrowTranslated(result.errors[index]);
}

Async<void> runBounded(std::size_t limit, std::size_t count, std::function<Async<void>(std::size_t)> task) {
    if (count == 0) co_return;
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    std::vector<Task> workers;
    for (std::size_t i = 0; i < std::min(std::max<std::size_t>(limit, 1), count); ++i) {
        workers.push_back([next, count, &task]() -> Async<void> {
            for (std::size_t index = (*next)++; index < count; index = (*next)++) {
                co_await checkCancellation();
                co_await task(index);
            }
        });
    }
    co_await runAll(std::move(workers));
}

} // namespace QuarloCore
