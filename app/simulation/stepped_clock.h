// A simulated time that moves only when it is stepped: the waits of the simulated services end
// one step at a time, in the order of their ends, so that whoever steps the clock sees every
// state the simulation passes through, however slowly it gets to look.
#pragma once

#include "simulation/simulated_clock.h"

#include <cstddef>
#include <memory>

namespace Quarlo {

class SteppedClock {
public:
    SteppedClock();

    // Sleeps that end when the clock has been stepped to their end; cancellable.
    SimulatedSleep sleep() const;
    // Moves the clock to the earliest end of the sleeps now waiting and ends those sleeps;
    // false when none waits. Callable from any thread.
    bool step();
    // The number of sleeps waiting for a step.
    std::size_t waiting() const;
    // The simulated time since the clock was made.
    QuarloCore::ContinuousClock::duration elapsed() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace Quarlo
