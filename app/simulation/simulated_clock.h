// The wait of the simulated services: the continuous clock by default, a hand-moved one in tests.
#pragma once

#include "platform/async.h"

#include <functional>

namespace Quarlo {

using SimulatedSleep = std::function<QuarloCore::Async<void>(QuarloCore::ContinuousClock::duration)>;

// Cancellable sleeps on the continuous clock.
inline SimulatedSleep continuousSleep() {
    return [](QuarloCore::ContinuousClock::duration duration) { return QuarloCore::sleep(duration); };
}

} // namespace Quarlo
