// A step of an asynchronous operation that runs on a thread of its own kind (the main thread,
// an image thread): the operation awaits it, the step runs where `run` puts it, and the
// operation goes on with its result (or its exception) on its own executor.
#pragma once

#include "platform/async.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace Quarlo::detail {

// `run` takes a move-only callable and runs it once on the step's thread. The step object is
// destroyed on that thread.
template <class Run, class F>
auto callThrough(Run run, F step) -> QuarloCore::Async<std::invoke_result_t<F&>> {
    namespace asio = boost::asio;
    using T = std::invoke_result_t<F&>;
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Value> result =
        co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, std::optional<Value>)>(
            [](auto handler, Run run, F step) {
                auto resume = asio::get_associated_executor(handler);
                run([step = std::move(step), handler = std::move(handler), resume]() mutable {
                    std::exception_ptr error;
                    std::optional<Value> value;
                    try {
                        if constexpr (std::is_void_v<T>) {
                            step();
                            value.emplace(true);
                        } else {
                            value.emplace(step());
                        }
                    } catch (...) {
                        error = std::current_exception();
                    }
                    asio::post(resume, [handler = std::move(handler), error, value = std::move(value)]() mutable {
                        std::move(handler)(error, std::move(value));
                    });
                });
            },
            asio::use_awaitable, std::move(run), std::move(step));
    if constexpr (!std::is_void_v<T>) co_return std::move(*result);
}

} // namespace Quarlo::detail
