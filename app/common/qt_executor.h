// The main thread's executor: an Asio executor whose handlers run on the Qt event loop.
#pragma once

#include "platform/post_queue.h"

#include <QObject>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>

#include <deque>
#include <memory>
#include <utility>

namespace Quarlo {

// The receiver of posted handlers. One lives for the whole process on the main thread and is
// never destroyed, so that a core thread may post to it at any time. Handlers wait in a queue
// of our own that takes no lock (a core thread that loses its processor while it posts holds
// up no one); the event loop is woken through an eventfd to run them. The thread that makes
// it hands its own posts to the pools to the core's relay.
class MainThreadDispatcher : public QObject {
public:
    // Made on first use; call it once from the main thread before any core work starts.
    static MainThreadDispatcher& instance();

    // From any thread.
    void post(std::unique_ptr<QuarloCore::PostedStep> call);
    boost::asio::execution_context& context() { return context_; }

private:
    MainThreadDispatcher();
    void drain();
    // Writes to the wake-up descriptor, so that the main thread drains the queue at its next turn.
    void wake();

    boost::asio::execution_context context_;
    int wakeFd_ = -1; // an eventfd: a core thread wakes the event loop without touching Qt
    QuarloCore::PostQueue queue_;
    std::deque<std::unique_ptr<QuarloCore::PostedStep>> left_; // main thread only: for the next turn
};

class QtExecutor {
public:
    QtExecutor() : dispatcher_(&MainThreadDispatcher::instance()) {}
    explicit QtExecutor(MainThreadDispatcher* dispatcher) : dispatcher_(dispatcher) {}

    template <class F>
    void execute(F f) const {
        dispatcher_->post(QuarloCore::postedStep(std::move(f)));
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
// The same as the core's tasks take it: made in the library, so that a file that hands it on
// does not instantiate the polymorphic executor's conversion from it.
boost::asio::any_io_executor mainIoExecutor();

} // namespace Quarlo
