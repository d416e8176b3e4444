// Whether Qt's thread pools ran anything: the threads Qt names "Thread (pooled)" and the
// processor time each has had, read from /proc/self/task. A paint that hands a part of its fill
// to Qt's GUI thread pool wakes (or starts) one of them, whose run time then grows.
#pragma once

#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace QuarloTest {

class PooledThreadWork {
public:
    // Work that earlier code handed to the pools (a framing, a release in the background) may
    // still be ending on a busy machine: the count starts once no pooled thread has run for a
    // moment, or after two seconds.
    PooledThreadWork() : before_(settled()) {}

    // True once a pooled thread has appeared or run since this was made. An idle thread also
    // wakes once when its pool lets it go, and ends then: only a thread still there a moment
    // later counts.
    bool seen() const {
        std::vector<QString> ran;
        for (const auto& [thread, time] : read()) {
            const auto found = before_.find(thread);
            if (found == before_.end() || time > found->second) ran.push_back(thread);
        }
        // A thread that is letting go ends within moments, however busy the machine; one that
        // ran work waits for more, and stays.
        for (int i = 0; i < 20 && !ran.empty(); ++i) {
            QThread::msleep(50);
            const auto after = read();
            std::erase_if(ran, [&](const QString& thread) { return !after.contains(thread); });
        }
        return !ran.empty();
    }

private:
    static std::map<QString, std::uint64_t> settled() {
        auto last = read();
        for (int i = 0; i < 100; ++i) {
            QThread::msleep(20);
            auto now = read();
            if (now == last) return now;
            last = std::move(now);
        }
        return last;
    }

    // The pooled threads by id, with the nanoseconds each has run.
    static std::map<QString, std::uint64_t> read() {
        std::map<QString, std::uint64_t> threads;
        const QString tasks = QStringLiteral("/proc/self/task");
        for (const QString& thread : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks + '/' + thread + QStringLiteral("/comm"));
            if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "Thread (pooled)") continue;
            QFile schedstat(tasks + '/' + thread + QStringLiteral("/schedstat"));
            if (!schedstat.open(QIODevice::ReadOnly)) continue;
            threads[thread] = schedstat.readAll().split(' ').value(0).toULongLong();
        }
        return threads;
    }

    std::map<QString, std::uint64_t> before_;
};

} // namespace QuarloTest
