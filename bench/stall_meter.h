// The probe of the main thread's stalls that the window benchmarks share: a timer on the main
// thread ticks every millisecond, and the longest gap between two ticks is the longest time a
// window could not answer; the main thread's processor time in that gap tells the work that
// held it from the waits of a busy machine.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdint>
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
            longest_ = std::max(longest_, clock_.nsecsElapsed());
            clock_.restart();
            const auto now = threadNanoseconds();
            longestWork_ = std::max(longestWork_, now - lastWork_);
            lastWork_ = now;
        });
    }
    void start() {
        longest_ = 0;
        longestWork_ = 0;
        clock_.start();
        lastWork_ = threadNanoseconds();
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
