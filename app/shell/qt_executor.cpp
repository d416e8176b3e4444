#include "shell/qt_executor.h"

#include <QThread>

namespace Quarlo {

QEvent::Type detail::CallEvent::eventType() {
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

MainThreadDispatcher::MainThreadDispatcher() {
    if (auto* application = QCoreApplication::instance()) moveToThread(application->thread());
}

MainThreadDispatcher& MainThreadDispatcher::instance() {
    // Deliberately never destroyed: core threads may still post to it while the process ends.
    static MainThreadDispatcher* dispatcher = new MainThreadDispatcher();
    return *dispatcher;
}

bool MainThreadDispatcher::event(QEvent* event) {
    if (event->type() != detail::CallEvent::eventType()) return QObject::event(event);
    static_cast<detail::CallEvent*>(event)->call();
    return true;
}

QtExecutor mainExecutor() { return QtExecutor(&MainThreadDispatcher::instance()); }

} // namespace Quarlo
