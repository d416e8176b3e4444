// The probe of the main thread's stalls that the window benchmarks share: a timer on the main
// thread ticks every millisecond, and the longest gap between two ticks is the longest time a
// window could not answer; the main thread's processor time in that gap tells the work that
// held it from the waits of a busy machine.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace QuarloBench {

// The main thread's own processor time, which a busy machine does not inflate.
inline std::int64_t threadNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The longest gap between the ticks of a 1 ms timer while it runs: in wall time, and in the
// processor time that the main thread spent between the two ticks (the work that held it).
class StallMeter {
public:
    StallMeter() {
        timer_.setInterval(1);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 gap = clock_.nsecsElapsed();
            longest_ = std::max(longest_, gap);
            clock_.restart();
            const auto now = threadNanoseconds();
            longestWork_ = std::max(longestWork_, now - lastWork_);
            if (trace_) {
                // With QUARLO_BENCH_TRACE, each gap above 16 ms: its work, and whether the main
                // thread waited (voluntary switches) or was put aside (involuntary ones).
                rusage use{};
                getrusage(RUSAGE_THREAD, &use);
                timespec monotonic{};
                clock_gettime(CLOCK_MONOTONIC, &monotonic);
                if (gap > 16'000'000)
                    std::fprintf(stderr, "gap %.1f ms up to %ld.%06ld: work %.1f ms, waits %ld, preempted %ld, faults %ld/%ld\n",
                                 gap / 1e6, static_cast<long>(monotonic.tv_sec), monotonic.tv_nsec / 1000,
                                 (now - lastWork_) / 1e6, use.ru_nvcsw - lastUse_.ru_nvcsw,
                                 use.ru_nivcsw - lastUse_.ru_nivcsw, use.ru_minflt - lastUse_.ru_minflt,
                                 use.ru_majflt - lastUse_.ru_majflt);
                lastUse_ = use;
            }
            lastWork_ = now;
        });
    }
    void start() {
        longest_ = 0;
        longestWork_ = 0;
        clock_.start();
        lastWork_ = threadNanoseconds();
        getrusage(RUSAGE_THREAD, &lastUse_);
        timer_.start();
    }
    double longestMilliseconds() const { return static_cast<double>(longest_) / 1e6; }
    double longestWorkMilliseconds() const { return static_cast<double>(longestWork_) / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
    std::int64_t lastWork_ = 0;
    std::int64_t longestWork_ = 0;
    bool trace_ = std::getenv("QUARLO_BENCH_TRACE") != nullptr;
    rusage lastUse_{};
};

// Runs the event loop until `done` holds, looking every millisecond.
template <class F>
inline void runUntil(F done) {
    QEventLoop loop;
    QTimer look;
    look.setInterval(1);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    look.start();
    loop.exec();
}

} // namespace QuarloBench
