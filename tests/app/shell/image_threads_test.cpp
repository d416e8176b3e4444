// Image work runs on threads of Qt's global pool, where Qt does a large image operation in
// place, and never takes more than half of that pool, which the main thread's paints share.
#include "common/image_threads.h"

#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace Quarlo;

TEST(ImageThreads, AStepRunsOnAThreadOfQtsPoolAndHandsBackItsValueOrItsError) {
    const auto onPool = QuarloCore::runBlocking(
        onImageThread([] { return QThreadPool::globalInstance()->contains(QThread::currentThread()); }));
    EXPECT_TRUE(onPool);
    EXPECT_THROW(QuarloCore::runBlocking(onImageThread([]() -> int { throw std::runtime_error("unreadable"); })),
                 std::runtime_error);
    bool ran = false;
    QuarloCore::runBlocking(onImageThread([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(ImageThreads, AtMostHalfThePoolWorksAtOnceAndEveryWorkRuns) {
    const int allowed = std::max(1, QThreadPool::globalInstance()->maxThreadCount() / 2);
    const int total = allowed * 3 + 1;
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int most = 0;
    int done = 0;
    bool open = false;
    for (int i = 0; i < total; ++i)
        runImageWork([&] {
            std::unique_lock lock(mutex);
            most = std::max(most, ++running);
            changed.notify_all();
            changed.wait(lock, [&] { return open; });
            --running;
            ++done;
            changed.notify_all();
        });
    {
        std::unique_lock lock(mutex);
        // The allowed number start; the rest wait for them, whatever the pool could run.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return running == allowed; }));
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        lock.lock();
        EXPECT_EQ(running, allowed);
        open = true;
        changed.notify_all();
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return done == total; }));
    }
    EXPECT_EQ(most, allowed);
}
