#include "common/process_allocator.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Quarlo {

void configureProcessAllocator() {
#if defined(__GLIBC__)
    // No block is small enough for a fast bin.
    mallopt(M_MXFAST, 0);
    // Blocks of a picture's size are mapped one by one, whatever was freed before them.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(mappedBlockBytes));
#endif
}

void returnFreedMemorySoon() {
#if defined(__GLIBC__)
    // Long enough for the rows and texts of a list of 10,000 videos, freed a part per turn.
    constexpr int delay = 2'000;
    static bool waiting = false;
    if (waiting || !QCoreApplication::instance()) return;
    waiting = true;
    QTimer::singleShot(delay, QCoreApplication::instance(), [] {
        waiting = false;
        QThreadPool::globalInstance()->start([] { malloc_trim(0); });
    });
#endif
}

} // namespace Quarlo
