#include "common/qt_executor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QThread>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace Quarlo {

MainThreadDispatcher::MainThreadDispatcher() {
    if (auto* application = QCoreApplication::instance()) moveToThread(application->thread());
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) throw std::runtime_error("cannot make the main thread's wake-up descriptor");
    auto* notifier = new QSocketNotifier(wakeFd_, QSocketNotifier::Read, this);
    QObject::connect(notifier, &QSocketNotifier::activated, this, [this] { drain(); });
}

MainThreadDispatcher& MainThreadDispatcher::instance() {
    // Deliberately never destroyed: core threads may still post to it while the process ends.
    static MainThreadDispatcher* dispatcher = new MainThreadDispatcher();
    return *dispatcher;
}

void MainThreadDispatcher::post(std::unique_ptr<detail::Call> call) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(call));
        if (wakePending_) return;
        wakePending_ = true;
    }
    wake();
}

void MainThreadDispatcher::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(wakeFd_, &one, sizeof one);
}

void MainThreadDispatcher::drain() {
    std::uint64_t count = 0;
    [[maybe_unused]] auto read = ::read(wakeFd_, &count, sizeof count);
    std::deque<std::unique_ptr<detail::Call>> calls;
    {
        std::lock_guard lock(mutex_);
        calls.swap(queue_);
        wakePending_ = false;
    }
    // A burst of calls (the posters of a screen arriving at once) leaves the event loop a turn
    // after each few milliseconds, so that the windows keep painting; the rest follow, first.
    constexpr qint64 budget = 4'000'000;  // nanoseconds
    QElapsedTimer spent;
    spent.start();
    while (!calls.empty()) {
        calls.front()->call();
        calls.pop_front();
        if (calls.empty() || spent.nsecsElapsed() < budget) continue;
        bool wakeNow = false;
        {
            std::lock_guard lock(mutex_);
            while (!calls.empty()) {
                queue_.push_front(std::move(calls.back()));
                calls.pop_back();
            }
            wakeNow = !wakePending_;
            wakePending_ = true;
        }
        if (wakeNow) wake();
        return;
    }
}

QtExecutor mainExecutor() { return QtExecutor(&MainThreadDispatcher::instance()); }

} // namespace Quarlo
