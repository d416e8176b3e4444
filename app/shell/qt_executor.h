// The main thread's executor: an Asio executor whose handlers run on the Qt event loop.
#pragma once

#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <utility>

namespace Quarlo {

namespace detail {

struct CallEvent : QEvent {
    static QEvent::Type eventType();
    CallEvent() : QEvent(eventType()) {}
    virtual void call() = 0;
};

template <class F>
struct FunctionEvent final : CallEvent {
    explicit FunctionEvent(F&& function) : f(std::move(function)) {}
    void call() override { f(); }
    F f;
};

} // namespace detail

// The receiver of posted handlers. One lives for the whole process on the main thread and is
// never destroyed, so that a core thread may post to it at any time.
class MainThreadDispatcher : public QObject {
public:
    // Made on first use; call it once from the main thread before any core work starts.
    static MainThreadDispatcher& instance();

    bool event(QEvent* event) override;
    boost::asio::execution_context& context() { return context_; }

private:
    MainThreadDispatcher();
    boost::asio::execution_context context_;
};

class QtExecutor {
public:
    QtExecutor() : dispatcher_(&MainThreadDispatcher::instance()) {}
    explicit QtExecutor(MainThreadDispatcher* dispatcher) : dispatcher_(dispatcher) {}

    template <class F>
    void execute(F f) const {
        QCoreApplication::postEvent(dispatcher_, new detail::FunctionEvent<F>(std::move(f)));
    }
    boost::asio::execution_context& query(boost::asio::execution::context_t) const noexcept {
        return dispatcher_->context();
    }
    static constexpr boost::asio::execution::blocking_t query(boost::asio::execution::blocking_t) noexcept {
        return boost::asio::execution::blocking.never;
    }
    QtExecutor require(boost::asio::execution::blocking_t::never_t) const { return *this; }
    bool operator==(const QtExecutor& other) const noexcept { return dispatcher_ == other.dispatcher_; }
    bool operator!=(const QtExecutor& other) const noexcept { return dispatcher_ != other.dispatcher_; }

private:
    MainThreadDispatcher* dispatcher_;
};

// The executor on which models receive the results of core work.
QtExecutor mainExecutor();

} // namespace Quarlo
