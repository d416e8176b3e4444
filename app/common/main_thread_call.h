// A step of a model's asynchronous operation that runs on the main thread: the operation
// awaits it from the core pool, the step runs on the Qt event loop, and the operation goes on
// with its result (or its exception) on its own executor.
#pragma once

#include "common/call_through.h"
#include "common/qt_executor.h"

#include <utility>

namespace Quarlo {

// Runs `step` on the main thread and resumes the caller with what it returns or throws. The
// step object is destroyed on the main thread, so it may hold main-thread objects (QPointer).
template <class F>
auto onMainThread(F step) -> QuarloCore::Async<std::invoke_result_t<F&>> {
    return detail::callThrough([](auto task) { mainExecutor().execute(std::move(task)); }, std::move(step));
}

} // namespace Quarlo
