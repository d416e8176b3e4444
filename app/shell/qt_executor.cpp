#include "shell/qt_executor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace Quarlo {

MainThreadDispatcher::MainThreadDispatcher() {
    if (auto* application = QCoreApplication::instance()) moveToThread(application->thread());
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
    QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
}

void MainThreadDispatcher::drain() {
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
