// The probe of the main thread's stalls that the window benchmarks share: a timer on the main
// thread ticks every millisecond, and the longest gap between two ticks is the longest time a
// window could not answer. Two figures tell the work that held it from the waits of a busy
// machine: the main thread's processor time in that longest gap, and the longest own work of
// any gap (the gap less the time the thread waited for a processor in it, read from
// /proc/thread-self/schedstat). Own work counts the time the thread was blocked (a lock, a
// semaphore of Qt's pool), which is the main thread's own fault; it leaves out only the time
// it was ready to run and a busy machine gave it no processor.
#pragma once

#include "media/tool_runner.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace QuarloBench {

// The main thread's own processor time, which a busy machine does not inflate.
inline std::int64_t threadNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The time the calling thread has waited on a run queue so far, read through a descriptor of
// its own schedstat file kept open.
class RunQueueWait {
public:
    RunQueueWait() : file_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~RunQueueWait() {
        if (file_ >= 0) ::close(file_);
    }
    RunQueueWait(const RunQueueWait&) = delete;
    RunQueueWait& operator=(const RunQueueWait&) = delete;
    std::int64_t nanoseconds() const {
        char text[128];
        if (file_ < 0) return 0;
        const ssize_t count = ::pread(file_, text, sizeof text - 1, 0);
        if (count <= 0) return 0;
        text[count] = '\0';
        unsigned long long running = 0, waiting = 0;
        if (std::sscanf(text, "%llu %llu", &running, &waiting) != 2) return 0;
        return static_cast<std::int64_t>(waiting);
    }

private:
    int file_;
};

// The longest gap between the ticks of a 1 ms timer while it runs: in wall time, with the
// processor time that the main thread spent in that gap, and the longest own work of any gap.
class StallMeter {
public:
    StallMeter() {
        timer_.setInterval(1);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        longest_ = 0;
        longestWork_ = 0;
        longestOwn_ = 0;
        clock_.start();
        lastWork_ = threadNanoseconds();
        lastWait_ = wait_.nanoseconds();
        getrusage(RUSAGE_THREAD, &lastUse_);
        timer_.start();
    }
    // Takes the gap running now into account, so that a phase that ends with a long piece of
    // work (a window closed, a run stopped) is measured whole.
    void finish() {
        tick();
        timer_.stop();
    }
    double longestMilliseconds() const { return static_cast<double>(longest_) / 1e6; }
    // The main thread's processor time in the longest gap.
    double longestWorkMilliseconds() const { return static_cast<double>(longestWork_) / 1e6; }
    // The longest gap less the time the main thread waited for a processor in it.
    double longestOwnWorkMilliseconds() const { return static_cast<double>(longestOwn_) / 1e6; }

private:
    void tick() {
        const qint64 gap = clock_.nsecsElapsed();
        clock_.restart();
        const auto now = threadNanoseconds();
        const auto waited = wait_.nanoseconds();
        const std::int64_t work = now - lastWork_;
        const std::int64_t own = gap - (waited - lastWait_);
        if (gap > longest_) {
            longest_ = gap;
            longestWork_ = work;
        }
        longestOwn_ = std::max(longestOwn_, own);
        if (trace_ && (gap > traceNanoseconds_ || own > traceNanoseconds_)) {
            // With QUARLO_BENCH_TRACE, each gap above 16 ms (QUARLO_BENCH_TRACE_MS: above
            // that many): its work, its wait for a processor, whether the main thread waited
            // (voluntary switches) or was put aside (involuntary ones), and when it ended on the
            // monotonic clock, to find it in a `perf record -k CLOCK_MONOTONIC`.
            rusage use{};
            getrusage(RUSAGE_THREAD, &use);
            timespec end{};
            clock_gettime(CLOCK_MONOTONIC, &end);
            std::fprintf(
                stderr,
                "gap %.1f ms: own %.1f ms, processor %.1f ms, run queue %.1f ms, waits %ld, preempted %ld, faults %ld, ended at %ld.%06ld\n",
                gap / 1e6, own / 1e6, work / 1e6, (waited - lastWait_) / 1e6, use.ru_nvcsw - lastUse_.ru_nvcsw,
                use.ru_nivcsw - lastUse_.ru_nivcsw, use.ru_minflt - lastUse_.ru_minflt, static_cast<long>(end.tv_sec),
                end.tv_nsec / 1000);
        }
        if (trace_) getrusage(RUSAGE_THREAD, &lastUse_);
        lastWork_ = now;
        lastWait_ = waited;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    RunQueueWait wait_;
    qint64 longest_ = 0;
    std::int64_t lastWork_ = 0;
    std::int64_t lastWait_ = 0;
    std::int64_t longestWork_ = 0;
    std::int64_t longestOwn_ = 0;
    bool trace_ = std::getenv("QUARLO_BENCH_TRACE") != nullptr;
    std::int64_t traceNanoseconds_ =
        std::getenv("QUARLO_BENCH_TRACE_MS")
            ? static_cast<std::int64_t>(std::atof(std::getenv("QUARLO_BENCH_TRACE_MS")) * 1e6)
            : 16'000'000;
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

// Runs the event loop for `milliseconds`.
inline void runFor(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    runUntil([&] { return clock.elapsed() >= milliseconds; });
}

// The process's resident memory now and at its peak, in megabytes (/proc/self/status).
inline double residentMegabytes(const char* field = "VmRSS:") {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::strtod(line.c_str() + std::strlen(field), nullptr) / 1024.0;
    return 0;
}

// With QUARLO_BENCH_BUSY=N, N threads that keep processors busy while the benchmark runs, as
// an encoder beside the application would: at the nice value the application starts its media
// tools at, or at QUARLO_BENCH_BUSY_NICE (0: the benchmark's own priority).
class BusyLoad {
public:
    BusyLoad() {
        const char* count = std::getenv("QUARLO_BENCH_BUSY");
        const char* nice = std::getenv("QUARLO_BENCH_BUSY_NICE");
        const int niceness = nice ? std::atoi(nice) : QuarloCore::ToolRunner::niceness;
        for (int i = 0, n = count ? std::atoi(count) : 0; i < n; ++i)
            threads_.emplace_back([this, niceness] {
                // A nice value belongs to each thread on Linux.
                if (niceness > 0) ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), niceness);
                volatile std::uint64_t spin = 0;
                while (!stop_.load(std::memory_order_relaxed)) spin = spin + 1;
            });
    }
    ~BusyLoad() {
        stop_ = true;
        for (auto& thread : threads_) thread.join();
    }
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// The figures of one phase measured by a stall meter.
struct PhaseFigures {
    double stall = 0; // the longest gap, ms
    double work = 0;  // the main thread's processor time in it, ms
    double own = 0;   // the longest gap less its wait for a processor, ms
};

// The figures of a meter's phase.
inline PhaseFigures figuresOf(const StallMeter& meter) {
    return {meter.longestMilliseconds(), meter.longestWorkMilliseconds(), meter.longestOwnWorkMilliseconds()};
}

// Reports the worst of each phase over the passes: "stall_<phase>_ms" (the longest gap),
// "work_<phase>_ms" (the processor time in it) and "own_<phase>_ms" (own work, the goal: at
// most 16 ms), with "longest_own_work_ms" over all phases.
inline void reportPhases(benchmark::State& state, const std::map<std::string, PhaseFigures>& worst) {
    double longestOwn = 0;
    double longestStall = 0;
    for (const auto& [name, figures] : worst) {
        state.counters["stall_" + name + "_ms"] = figures.stall;
        state.counters["work_" + name + "_ms"] = figures.work;
        state.counters["own_" + name + "_ms"] = figures.own;
        longestOwn = std::max(longestOwn, figures.own);
        longestStall = std::max(longestStall, figures.stall);
    }
    state.counters["longest_own_work_ms"] = longestOwn;
    state.counters["longest_stall_ms"] = longestStall;
}

// Keeps the worst figures of each phase of `figures` in `worst`.
inline void keepWorst(std::map<std::string, PhaseFigures>& worst, const std::map<std::string, PhaseFigures>& figures) {
    for (const auto& [name, phase] : figures) {
        auto& kept = worst[name];
        if (phase.stall > kept.stall) {
            kept.stall = phase.stall;
            kept.work = phase.work;
        }
        kept.own = std::max(kept.own, phase.own);
    }
}

} // namespace QuarloBench
