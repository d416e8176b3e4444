#include "common/process_allocator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdint>
#include <ctime>

namespace Quarlo {

void configureProcessAllocator() {
#if defined(__GLIBC__)
    // No block is small enough for a fast bin.
    mallopt(M_MXFAST, 0);
    // Blocks of a picture's size are mapped one by one, whatever was freed before them.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(mappedBlockBytes));
#endif
}

#if defined(__GLIBC__)
namespace {

// Whether a return is asked for and has not started yet; main thread.
bool returnAsked = false;

// The calling thread's processor time so far, in nanoseconds.
std::int64_t threadNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Returns the freed memory once the main thread has been on the processor for less than a
// twentieth of a quarter second, looking every quarter second, or after `looksLeft` looks.
void returnWhenQuiet(int looksLeft) {
    constexpr int look = 250;
    constexpr double quietShare = 0.05;
    QElapsedTimer clock;
    clock.start();
    const std::int64_t worked = threadNanoseconds();
    QTimer::singleShot(look, QCoreApplication::instance(), [clock, worked, looksLeft] {
        const double share = static_cast<double>(threadNanoseconds() - worked) /
                             static_cast<double>(std::max<qint64>(clock.nsecsElapsed(), 1));
        if (share >= quietShare && looksLeft > 0) {
            returnWhenQuiet(looksLeft - 1);
            return;
        }
        returnAsked = false;
        QThreadPool::globalInstance()->start([] { malloc_trim(0); });
    });
}

} // namespace
#endif

void returnFreedMemorySoon() {
#if defined(__GLIBC__)
    // Long enough for the rows and texts of a list of 10,000 videos, freed a part per turn.
    constexpr int delay = 2'000;
    // A scroll or a load keeps the main thread busy for a few seconds to half a minute.
    constexpr int looks = 120;
    if (returnAsked || !QCoreApplication::instance()) return;
    returnAsked = true;
    QTimer::singleShot(delay, QCoreApplication::instance(), [] { returnWhenQuiet(looks); });
#endif
}

} // namespace Quarlo
