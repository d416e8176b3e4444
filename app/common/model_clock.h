// The continuous clock as a main-thread model reads it: its present and cancellable sleeps.
// Models take one so that their tests can move time by hand.
#pragma once

#include "platform/async.h"

#include <functional>

namespace Quarlo {

struct ModelClock {
    using Duration = QuarloCore::ContinuousClock::duration;
    using Instant = QuarloCore::ContinuousClock::time_point;

    // Called on the main thread.
    std::function<Instant()> now;
    // Runs on the core pool; throws CancellationError when its task is cancelled.
    std::function<QuarloCore::Async<void>(Duration)> sleep;

    // CLOCK_BOOTTIME and its timers.
    static ModelClock continuous() {
        return {[] { return QuarloCore::ContinuousClock::now(); },
                [](Duration duration) { return QuarloCore::sleep(duration); }};
    }
};

} // namespace Quarlo
