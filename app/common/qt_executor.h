// The main thread's executor: an Asio executor whose handlers run on the Qt event loop.
#pragma once

#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>

#include <QObject>

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace Quarlo {

namespace detail {

struct Call {
    virtual ~Call() = default;
    virtual void call() = 0;
};

template <class F>
struct FunctionCall final : Call {
    explicit FunctionCall(F&& function) : f(std::move(function)) {}
    void call() override { f(); }
    F f;
};

} // namespace detail

// The receiver of posted handlers. One lives for the whole process on the main thread and is
// never destroyed, so that a core thread may post to it at any time. Handlers wait in a queue
// of our own, under a lock; the event loop is woken through an eventfd to run them.
class MainThreadDispatcher : public QObject {
public:
    // Made on first use; call it once from the main thread before any core work starts.
    static MainThreadDispatcher& instance();

    // From any thread.
    void post(std::unique_ptr<detail::Call> call);
    boost::asio::execution_context& context() { return context_; }

private:
    MainThreadDispatcher();
    void drain();
    // Writes to the wake-up descriptor, so that the main thread drains the queue at its next turn.
    void wake();

    boost::asio::execution_context context_;
    int wakeFd_ = -1;  // an eventfd: a core thread wakes the event loop without touching Qt
    std::mutex mutex_;
    std::deque<std::unique_ptr<detail::Call>> queue_;
    bool wakePending_ = false;
};

class QtExecutor {
public:
    QtExecutor() : dispatcher_(&MainThreadDispatcher::instance()) {}
    explicit QtExecutor(MainThreadDispatcher* dispatcher) : dispatcher_(dispatcher) {}

    template <class F>
    void execute(F f) const {
        dispatcher_->post(std::make_unique<detail::FunctionCall<F>>(std::move(f)));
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
