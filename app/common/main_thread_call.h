// A step of a model's asynchronous operation that runs on the main thread: the operation
// awaits it from the core pool, the step runs on the Qt event loop, and the operation goes on
// with its result (or its exception) on its own executor.
#pragma once

#include "platform/async.h"
#include "common/qt_executor.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace Quarlo {

// Runs `step` on the main thread and resumes the caller with what it returns or throws. The
// step object is destroyed on the main thread, so it may hold main-thread objects (QPointer).
template <class F>
auto onMainThread(F step) -> QuarloCore::Async<std::invoke_result_t<F&>> {
    namespace asio = boost::asio;
    using T = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<T>) {
        co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(
            [](auto handler, F step) {
                auto resume = asio::get_associated_executor(handler);
                mainExecutor().execute([step = std::move(step), handler = std::move(handler), resume]() mutable {
                    std::exception_ptr error;
                    try {
                        step();
                    } catch (...) {
                        error = std::current_exception();
                    }
                    asio::post(resume, [handler = std::move(handler), error]() mutable { std::move(handler)(error); });
                });
            },
            asio::use_awaitable, std::move(step));
    } else {
        std::optional<T> result = co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                                                void(std::exception_ptr, std::optional<T>)>(
            [](auto handler, F step) {
                auto resume = asio::get_associated_executor(handler);
                mainExecutor().execute([step = std::move(step), handler = std::move(handler), resume]() mutable {
                    std::exception_ptr error;
                    std::optional<T> value;
                    try {
                        value.emplace(step());
                    } catch (...) {
                        error = std::current_exception();
                    }
                    asio::post(resume, [handler = std::move(handler), error, value = std::move(value)]() mutable {
                        std::move(handler)(error, std::move(value));
                    });
                });
            },
            asio::use_awaitable, std::move(step));
        co_return std::move(*result);
    }
}

} // namespace Quarlo
