#include "common/qt_executor.h"

#include "platform/post_relay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QThread>

#include <cstdint>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Quarlo {

MainThreadDispatcher::MainThreadDispatcher() {
    auto* application = QCoreApplication::instance();
    if (application) moveToThread(application->thread());
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) throw std::runtime_error("cannot make the main thread's wake-up descriptor");
    auto* notifier = new QSocketNotifier(wakeFd_, QSocketNotifier::Read, this);
    QObject::connect(notifier, &QSocketNotifier::activated, this, [this] { drain(); });
    // The main thread never waits for a lock of the pools it starts work on.
    if (!application || QThread::currentThread() == application->thread()) QuarloCore::relayPostsOfThisThread();
}

MainThreadDispatcher& MainThreadDispatcher::instance() {
    // Deliberately never destroyed: core threads may still post to it while the process ends.
    static MainThreadDispatcher* dispatcher = new MainThreadDispatcher();
    return *dispatcher;
}

void MainThreadDispatcher::post(std::unique_ptr<QuarloCore::PostedStep> call) {
    // The first call of a batch wakes the event loop; it takes the whole queue when it drains.
    if (queue_.push(std::move(call))) wake();
}

void MainThreadDispatcher::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(wakeFd_, &one, sizeof one);
}

void MainThreadDispatcher::drain() {
    std::uint64_t count = 0;
    [[maybe_unused]] auto read = ::read(wakeFd_, &count, sizeof count);
    for (auto& call : queue_.take()) left_.push_back(std::move(call));
    // A burst of calls (the posters of a screen arriving at once) leaves the event loop a turn
    // after each few milliseconds, so that the windows keep painting; the rest follow, first.
    constexpr qint64 budget = 4'000'000; // nanoseconds
    QElapsedTimer spent;
    spent.start();
    while (!left_.empty()) {
        auto call = std::move(left_.front());
        left_.pop_front();
        call->run();
        call.reset();
        if (!left_.empty() && spent.nsecsElapsed() >= budget) {
            wake();
            return;
        }
    }
}

QtExecutor mainExecutor() { return QtExecutor(&MainThreadDispatcher::instance()); }
boost::asio::any_io_executor mainIoExecutor() { return boost::asio::any_io_executor(mainExecutor()); }

} // namespace Quarlo
