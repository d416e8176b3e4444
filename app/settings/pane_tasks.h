// Work that a pane or sheet starts from a button and does not keep: it runs to its end on the
// core pool even when the view goes away, and its outcome, if wanted, comes back on the main
// thread.
#pragma once

#include "common/qt_executor.h"
#include "platform/tasks.h"

#include <functional>
#include <utility>

namespace Quarlo {

template <class T>
void startUnkept(QuarloCore::Async<T> op, std::function<void(QuarloCore::Outcome<T>)> done = {}) {
    QuarloCore::spawn<T>(std::move(op), std::move(done), boost::asio::any_io_executor(mainExecutor()));
}

} // namespace Quarlo
