#include "common/qt_executor.h"

#include <QCoreApplication>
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
    for (auto& call : calls) {
        call->call();
        call.reset();
    }
}

QtExecutor mainExecutor() { return QtExecutor(&MainThreadDispatcher::instance()); }

} // namespace Quarlo
