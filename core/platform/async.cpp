#include "platform/async.h"

#include <boost/asio/experimental/parallel_group.hpp>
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

Async<void> runAll(std::vector<Task> tasks) {
    co_await checkCancellation();
    if (tasks.empty()) co_return;
    using Op = decltype(asio::co_spawn(std::declval<asio::any_io_executor>(), std::declval<Async<void>>(),
                                       asio::deferred));
    std::vector<Op> ops;
    ops.reserve(tasks.size());
    for (auto& task : tasks) ops.push_back(asio::co_spawn(newStrand(), detail::cooperative(task()), asio::deferred));
    std::vector<std::size_t> order;
    std::vector<std::exception_ptr> errors;
    try {
        std::tie(order, errors) = co_await asio::experimental::make_parallel_group(std::move(ops))
                                      .async_wait(asio::experimental::wait_for_one_error(), asio::use_awaitable);
    } catch (...) {
        rethrowTranslated(std::current_exception());
    }
    // In completion order: the first failure, not the cancellations it caused.
    for (std::size_t index : order)
        if (errors[index] && !isCancellation(errors[index])) rethrowTranslated(errors[index]);
    for (std::size_t index : order)
        if (errors[index]) rethrowTranslated(errors[index]);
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
