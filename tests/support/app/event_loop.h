// Running the Qt event loop in a test while core work delivers to the main thread.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>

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

} // namespace Quarlo::Testing
