// Running the Qt event loop in a test while core work delivers to the main thread.
#pragma once

#include "common/main_thread_call.h"
#include "common/qt_executor.h"
#include "platform/tasks.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace Quarlo::Testing {

// Processes the event loop until `done` holds or the time is up.
template <class F>
bool processUntil(F done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Processes the event loop for a while.
inline void processFor(std::chrono::milliseconds duration) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < duration.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Runs a core operation to its end from the main thread, turning the event loop meanwhile (its
// steps on the main thread run there); returns what it returns, throws what it throws.
template <class T>
T awaitTask(QuarloCore::Async<T> op, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::optional<QuarloCore::Outcome<T>> outcome;
    auto handle = QuarloCore::spawn<T>(
        std::move(op), [&outcome](QuarloCore::Outcome<T> ended) { outcome = std::move(ended); },
        boost::asio::any_io_executor(mainExecutor()));
    if (!processUntil([&] { return outcome.has_value(); }, limit)) {
        handle.cancel();
        processUntil([&] { return outcome.has_value(); });
        throw std::runtime_error("the operation did not end in time");
    }
    return outcome->get();
}

// A step that a model awaits on the core pool, doing `f`'s work on the main thread, where a
// test's fixtures live.
template <class... Args, class F>
std::function<QuarloCore::Async<void>(Args...)> mainThreadStep(F f) {
    return [f](Args... args) { return onMainThread([f, args...] { f(args...); }); };
}

} // namespace Quarlo::Testing
