// Waiting for the process's relay to pass: for a thread that steps a simulation or a test and
// must see what it handed the relay (a task's start, a cancel) made before it goes on.
#pragma once

namespace QuarloCore {

// Returns once the process's relay has made every post handed to it before the call. Never
// from the relay's own thread, nor from a step it runs.
void waitForRelay();

} // namespace QuarloCore
