#include "common/process_allocator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>

#if defined(QUARLO_WITH_JEMALLOC)
#include <jemalloc/jemalloc.h>
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdint>
#include <ctime>

#if defined(QUARLO_WITH_JEMALLOC)
// Read by jemalloc as it starts, before main.
const char* malloc_conf = Quarlo::allocatorSettings;
#endif

namespace Quarlo {

void configureProcessAllocator() {
#if !defined(QUARLO_WITH_JEMALLOC) && defined(__GLIBC__)
    // No block is small enough for a fast bin.
    mallopt(M_MXFAST, 0);
    // Blocks of a picture's size are mapped one by one, whatever was freed before them.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(mappedBlockBytes));
#endif
}

bool allocatesWithJemalloc() {
#if defined(QUARLO_WITH_JEMALLOC)
    return true;
#else
    return false;
#endif
}

std::optional<std::int64_t> jemallocFigure(const std::string& name) {
#if defined(QUARLO_WITH_JEMALLOC)
    // The statistics are a snapshot taken at the last change of the epoch.
    std::uint64_t epoch = 1;
    std::size_t epochSize = sizeof(epoch);
    mallctl("epoch", &epoch, &epochSize, &epoch, epochSize);
    // mallctl refuses a read into room of another size than the value's.
    std::int64_t number = 0;
    std::size_t size = sizeof(number);
    if (mallctl(name.c_str(), &number, &size, nullptr, 0) == 0) return number;
    bool yes = false;
    size = sizeof(yes);
    if (mallctl(name.c_str(), &yes, &size, nullptr, 0) == 0) return yes ? 1 : 0;
    std::uint32_t small = 0;
    size = sizeof(small);
    if (mallctl(name.c_str(), &small, &size, nullptr, 0) == 0) return small;
#else
    (void)name;
#endif
    return std::nullopt;
}

std::optional<std::size_t> allocatedBytes() {
#if defined(QUARLO_WITH_JEMALLOC)
    if (const auto allocated = jemallocFigure("stats.allocated")) return static_cast<std::size_t>(*allocated);
    return std::nullopt;
#elif defined(__GLIBC__)
    return mallinfo2().uordblks;
#else
    return std::nullopt;
#endif
}

void returnFreedMemoryNow() {
#if defined(QUARLO_WITH_JEMALLOC)
    const std::string everyArena = "arena." + std::to_string(MALLCTL_ARENAS_ALL) + ".purge";
    mallctl(everyArena.c_str(), nullptr, nullptr, nullptr, 0);
#elif defined(__GLIBC__)
    malloc_trim(0);
#endif
}

#if !defined(QUARLO_WITH_JEMALLOC) && defined(__GLIBC__)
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
        QThreadPool::globalInstance()->start([] { returnFreedMemoryNow(); });
    });
}

} // namespace
#endif

void returnFreedMemorySoon() {
#if !defined(QUARLO_WITH_JEMALLOC) && defined(__GLIBC__)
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
