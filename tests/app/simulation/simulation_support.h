// What the tests of the simulated services share: waits that are recorded and return at once
// (unless the task is cancelled or a hook makes them wait), tasks run in the background, and
// the access of a site.
#pragma once

#include "services/site_values.h"
#include "simulation/simulated_clock.h"
#include "support/thrown_error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace QuarloTest {

// Each sleep is recorded and returns at once unless cancelled or held by the hook.
class RecordingSleep {
public:
    using Duration = QuarloCore::ContinuousClock::duration;
    // Runs after the n-th sleep (from 1) was recorded; it may wait, for instance until cancelled.
    using Hook = std::function<QuarloCore::Async<void>(Duration, std::size_t number)>;

    Quarlo::SimulatedSleep sleep() const {
        return [shared = shared_](Duration duration) -> QuarloCore::Async<void> {
            co_await QuarloCore::checkCancellation();
            Hook hook;
            std::size_t number = 0;
            {
                std::lock_guard lock(shared->mutex);
                shared->sleeps.push_back(duration);
                number = shared->sleeps.size();
                hook = shared->hook;
            }
            if (hook) co_await hook(duration, number);
        };
    }

    void onSleep(Hook hook) {
        std::lock_guard lock(shared_->mutex);
        shared_->hook = std::move(hook);
    }
    std::vector<Duration> sleeps() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->sleeps;
    }
    std::size_t count() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->sleeps.size();
    }
    // Blocks the test until `n` sleeps were recorded.
    void waitForCount(std::size_t n) const {
        for (int i = 0; i < 5000 && count() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(count(), n);
    }

private:
    struct Shared {
        std::mutex mutex;
        std::vector<Duration> sleeps;
        Hook hook;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// A sleep hook that waits (cancellably) at the n-th sleep, so that a test can cancel there.
inline RecordingSleep::Hook blockAt(std::size_t number) {
    return [number](RecordingSleep::Duration, std::size_t n) -> QuarloCore::Async<void> {
        if (n == number) co_await QuarloCore::sleep(std::chrono::seconds(30));
    };
}

// A task started in the background, its outcome awaited by the test.
template <class T>
struct Started {
    std::promise<QuarloCore::Outcome<T>> ended;
    std::future<QuarloCore::Outcome<T>> future = ended.get_future();
    QuarloCore::TaskHandle task;

    explicit Started(QuarloCore::Async<T> op) {
        task = QuarloCore::spawn<T>(std::move(op),
                                    [this](QuarloCore::Outcome<T> outcome) { ended.set_value(std::move(outcome)); });
    }
    QuarloCore::Outcome<T> outcome() {
        EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        return future.get();
    }
    bool isRunning() { return future.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout; }
};

// The error of type E with which `op` ends; a failed test when it ends otherwise.
template <class E, class T>
E errorOf(QuarloCore::Async<T> op) {
    return thrownBy<E>([op = std::move(op)]() mutable -> QuarloCore::Async<void> { co_await std::move(op); });
}

// The access of a site whose videos lie under `folderPath`.
inline Quarlo::BucketAccess siteAccess(std::string folderPath = {}) {
    Quarlo::SiteSettings site{.folderPath = std::move(folderPath),
                              .mediaHost = *Quarlo::Hostname::parse("media.example.com"),
                              .pageHost = *Quarlo::Hostname::parse("www.example.com")};
    return Quarlo::BucketAccess{std::move(site), Quarlo::R2Credentials{}};
}

} // namespace QuarloTest
