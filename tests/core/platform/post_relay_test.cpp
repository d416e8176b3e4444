// The relay that makes the posts of a thread that must never wait: every step runs once, in
// the order of its poster, also when it comes while the relay is busy or ending; the tasks of a
// relayed thread start, cancel and deliver as any other.
#include "platform/background_release.h"
#include "platform/post_relay.h"
#include "platform/tasks.h"
#include "support/relay_hold.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

using namespace QuarloCore;
using namespace std::chrono_literals;

TEST(PostRelay, RunsEveryStepOnceOnItsThreadInTheOrderOfEachPoster) {
    constexpr int posters = 4;
    constexpr int steps = 2000;
    std::vector<std::pair<int, int>> ran; // touched only on the relay's thread
    std::thread::id relayThread;
    bool oneThread = true;
    {
        PostRelay relay;
        std::vector<std::thread> threads;
        for (int poster = 0; poster < posters; ++poster)
            threads.emplace_back([&, poster] {
                for (int step = 0; step < steps; ++step)
                    relay.post([&, poster, step] {
                        if (ran.empty()) relayThread = std::this_thread::get_id();
                        oneThread = oneThread && relayThread == std::this_thread::get_id();
                        ran.emplace_back(poster, step);
                    });
            });
        for (auto& thread : threads) thread.join();
    } // ended: what still waited has run
    EXPECT_TRUE(oneThread);
    EXPECT_NE(relayThread, std::this_thread::get_id());
    ASSERT_EQ(ran.size(), static_cast<std::size_t>(posters * steps));
    std::map<int, int> next;
    for (const auto& [poster, step] : ran) {
        EXPECT_EQ(step, next[poster]) << "poster " << poster;
        next[poster] = step + 1;
    }
}

TEST(PostRelay, StepsPostedWhileItIsBusyOrEndingAreNotLost) {
    std::vector<int> ran;
    {
        PostRelay relay;
        QuarloTest::RelayHold hold(relay);
        // Posting returns while the relay is held.
        for (int step = 0; step < 100; ++step) relay.post([&ran, step] { ran.push_back(step); });
        // A step that posts again goes after those that wait.
        relay.post([&] { relay.post([&ran] { ran.push_back(1000); }); });
        hold.release();
        // Ended while those steps may still wait.
    }
    ASSERT_EQ(ran.size(), 101u);
    for (int step = 0; step < 100; ++step) EXPECT_EQ(ran[static_cast<std::size_t>(step)], step);
    EXPECT_EQ(ran.back(), 1000);
}

TEST(PostRelay, ATaskOfARelayedThreadStartsAndIsCancelledThroughTheRelayWithoutWaitingForIt) {
    QuarloTest::RelayHold hold;
    std::atomic<int> started{0};
    std::promise<Outcome<void>> slept;
    std::promise<Outcome<int>> counted;
    std::atomic<int> deliveries{0};
    TaskHandle sleeper;
    std::thread([&] {
        relayPostsOfThisThread();
        EXPECT_TRUE(postsOfThisThreadRelayed());
        // Neither start nor cancel waits for the held relay.
        sleeper = spawnTask(
            [&]() -> Async<void> {
                ++started;
                co_await sleep(30s);
            },
            [&](Outcome<void> outcome) {
                ++deliveries;
                slept.set_value(std::move(outcome));
            });
        auto counter = spawnTask(
            [&]() -> Async<int> {
                ++started;
                co_return 7;
            },
            [&](Outcome<int> outcome) {
                ++deliveries;
                counted.set_value(std::move(outcome));
            });
        counter.cancel(); // behind its start: it may end either way, once
    }).join();
    EXPECT_FALSE(postsOfThisThreadRelayed());
    EXPECT_EQ(started, 0) << "a relayed task starts on the relay";
    sleeper.cancel(); // from a thread that is not relayed, still behind the start
    hold.release();

    auto sleep = slept.get_future().get();
    EXPECT_TRUE(sleep.cancelled());
    auto count = counted.get_future().get();
    EXPECT_TRUE(count.succeeded() || count.cancelled());
    if (count.succeeded()) EXPECT_EQ(*count.value, 7);
    EXPECT_TRUE(sleeper.isFinished());
    EXPECT_EQ(deliveries, 2);
}

TEST(PostRelay, WhatARelayedThreadLetsGoOfIsGoneWhenTheReleasesAreAwaited) {
    QuarloTest::RelayHold hold;
    auto gone = std::make_shared<std::atomic<bool>>(false);
    struct Flag {
        std::shared_ptr<std::atomic<bool>> gone;
        ~Flag() {
            if (gone) *gone = true;
        }
    };
    std::thread([&] {
        relayPostsOfThisThread();
        auto flag = std::make_unique<Flag>();
        flag->gone = gone;
        releaseInBackground(std::move(flag));
    }).join();
    std::promise<bool> seen;
    spawnTask(
        [gone]() -> Async<bool> {
            co_await backgroundReleases();
            co_return gone->load();
        },
        [&](Outcome<bool> outcome) { seen.set_value(outcome.get()); });
    hold.release();
    EXPECT_TRUE(seen.get_future().get());
}
