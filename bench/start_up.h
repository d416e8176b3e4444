// The application's start-up before its first window, as its `main` does it: the window
// benchmarks run it once per process, in the first of them that runs, as a phase of its own.
#pragma once

#include "widgets/window_warm_up.h"

#include <utility>

namespace QuarloBench {

// Whether a pass of this process has done the application's start-up work.
inline bool& processStarted() {
    static bool started = false;
    return started;
}

// Does the start-up (fonts, pictures and formats loaded once) if no pass of this process has;
// true if it did.
inline bool startUpOnce() {
    if (std::exchange(processStarted(), true)) return false;
    Quarlo::warmUpForWindows();
    return true;
}

} // namespace QuarloBench
