// Asynchronous functions: coroutines on Asio's awaitable, with cooperative cancellation and
// cancellable sleeps on the continuous clock.
#pragma once

#include "platform/clock.h"
#include "platform/errors.h"

#include <boost/asio/awaitable.hpp>

namespace QuarloCore {

namespace asio = boost::asio;

template <class T>
using Async = asio::awaitable<T>;

// Cancellation is cooperative, as in the text's tasks: a cancelled task may still await, and
// only operations that honour cancellation throw (every cancellable operation of this layer
// checks at its start and while it waits). Every task this layer starts runs that way.

// Throws CancellationError when the calling task has been cancelled.
Async<void> checkCancellation();
// Whether the calling task has been cancelled.
Async<bool> isCancelled();

// Cancellable sleeps on the continuous clock; they throw CancellationError when cancelled.
Async<void> sleep(ContinuousClock::duration duration);
Async<void> sleepUntil(ContinuousClock::time_point deadline);

} // namespace QuarloCore
