#include "platform/async.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <thread>
#include <time.h>

namespace QuarloCore {

asio::thread_pool& corePool() {
    static asio::thread_pool pool(std::max(4u, std::thread::hardware_concurrency()));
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

namespace {

bool isAsioCancellation(const boost::system::error_code& code) {
    return code == asio::error::operation_aborted || code == asio::experimental::error::channel_cancelled;
}

} // namespace

bool isCancellation(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (const boost::system::system_error& e) {
        return isAsioCancellation(e.code());
    } catch (const asio::multiple_exceptions& e) {
        return isCancellation(e.first_exception());
    } catch (...) {
        return false;
    }
}

void rethrowTranslated(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const boost::system::system_error& e) {
        if (isAsioCancellation(e.code())) throw CancellationError();
        throw;
    } catch (const asio::multiple_exceptions& e) {
        rethrowTranslated(e.first_exception());
    }
}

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

Async<void> sleep(ContinuousClock::duration duration) {
    co_await sleepUntil(ContinuousClock::now() + duration);
}

namespace {

// The shared state of one task group. Children are tasks of their own (TaskHandle), whose
// cancellation is safe at any time, also after they ended; the group completes once every
// child has ended.
struct GroupState {
    std::mutex mutex;
    std::vector<Task> tasks;  // kept alive: each child's coroutine refers to its closure
    std::vector<TaskHandle> children;
    std::size_t remaining = 0;
    bool cancelling = false;
    std::exception_ptr failure;       // the first failure that is not a cancellation
    std::exception_ptr cancellation;  // the first cancellation
    std::function<void(std::exception_ptr)> complete;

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

    void childEnded(const std::exception_ptr& error) {
        bool cancelOthers = false;
        bool last;
        {
            std::lock_guard lock(mutex);
            if (error && isCancellation(error)) {
                if (!cancellation) cancellation = error;
            } else if (error && !failure) {
                failure = error;
                cancelOthers = !cancelling;
            }
            last = --remaining == 0;
        }
        if (cancelOthers) cancelAll();
        if (last) {
            auto done = std::move(complete);
            done(failure ? failure : cancellation);
        }
    }
};

// Installed in the awaiting coroutine's cancellation slot while the group runs.
struct CancelGroup {
    std::shared_ptr<GroupState> state;
    void operator()(asio::cancellation_type) const { state->cancelAll(); }
};

} // namespace

Async<void> runAll(std::vector<Task> tasks) {
    co_await checkCancellation();
    if (tasks.empty()) co_return;
    auto state = std::make_shared<GroupState>();
    state->remaining = tasks.size();
    state->tasks = std::move(tasks);
    // A named initiation: GCC 12 destroys a temporary lambda inside co_await twice.
    auto initiation = [state](auto handler) {
        using Handler = decltype(handler);
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto executor = asio::get_associated_executor(handler);
        auto held = std::make_shared<Handler>(std::move(handler));
        // The slot is cleared on the awaiting coroutine's executor, where cancellations
        // are emitted, before the coroutine resumes: no late emit reaches a stale handler.
        state->complete = [held, slot, executor](std::exception_ptr error) mutable {
            asio::dispatch(executor, [held, slot, error]() mutable {
                if (slot.is_connected()) slot.clear();
                std::move (*held)(error);
            });
        };
        if (slot.is_connected()) slot.template emplace<CancelGroup>(CancelGroup{state});
        for (auto& task : state->tasks) {
            state->childStarted(spawn<void>(
                task(), [state](Outcome<void> outcome) { state->childEnded(outcome.error); }));
        }
    };
    try {
        co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(initiation,
                                                                                               asio::use_awaitable);
    } catch (...) {
        rethrowTranslated(std::current_exception());
    }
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
