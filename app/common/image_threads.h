// Work on images away from the main thread (decoding, scaling, framing), on Qt's global thread
// pool, at most half of its threads at once.
//
// Qt splits a large image operation (a scaling, a conversion, a fill of many lines) of any
// thread that is not one of that pool's into parts for the pool's threads, and waits for
// them; the main thread's paints do so too. Image work on the core's threads would fill the
// pool with its parts and make every paint of the main thread wait behind them. On a thread of
// the pool Qt does the work in place, and the threads left over stay free for the paints.
#pragma once

#include "common/call_through.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace Quarlo {

// Runs `work` on an image thread, after the image work started before it once the threads
// allowed are busy. From any thread. Once the application's pool is gone, runs it at once.
void runImageWork(std::function<void()> work);

// Runs `step` on an image thread and resumes the caller with what it returns or throws.
template <class F>
auto onImageThread(F step) -> QuarloCore::Async<std::invoke_result_t<F&>> {
    return detail::callThrough(
        [](auto task) {
            auto shared = std::make_shared<decltype(task)>(std::move(task));
            runImageWork([shared] { (*shared)(); });
        },
        std::move(step));
}

} // namespace Quarlo
