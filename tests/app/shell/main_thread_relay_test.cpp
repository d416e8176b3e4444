// The relay of a service's reports to the main thread, under a sender that is faster than the
// main thread applies its values.
#include "common/main_thread_relay.h"
#include "support/app/event_loop.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <vector>

using namespace Quarlo;
using namespace Quarlo::Testing;

TEST(MainThreadRelay, ADrainAppliesWhatWaitsAndLeavesLaterValuesToTheNextTurn) {
    for (const auto keep : {MainThreadRelay<int>::Keep::every, MainThreadRelay<int>::Keep::newest}) {
        std::vector<int> applied;
        std::function<void(int)> send;
        // Each value sends the next one while it is applied, as a sender does that reports
        // again before the main thread is done with its last report.
        MainThreadRelay<int> relay(keep, [&](int value) {
            applied.push_back(value);
            if (value < 5) send(value + 1);
        });
        send = relay.sender();
        send(1);
        relay.drain();
        EXPECT_EQ(applied, std::vector<int>{1}) << "the drain returns after the value that waited";
        ASSERT_TRUE(processUntil([&] { return applied.size() == 5; }));
        EXPECT_EQ(applied, (std::vector<int>{1, 2, 3, 4, 5}));
    }
    // With every value kept, the values that wait together are applied in their order; with
    // the newest kept, only the last of them.
    for (const auto keep : {MainThreadRelay<int>::Keep::every, MainThreadRelay<int>::Keep::newest}) {
        std::vector<int> applied;
        MainThreadRelay<int> relay(keep, [&](int value) { applied.push_back(value); });
        for (int value : {1, 2, 3}) relay.sender()(value);
        relay.drain();
        const std::vector<int> expected =
            keep == MainThreadRelay<int>::Keep::every ? std::vector<int>{1, 2, 3} : std::vector<int>{3};
        EXPECT_EQ(applied, expected);
    }
}
