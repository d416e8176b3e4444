#include "app/simulation/simulation_support.h"
#include "bulk/batch_run_watch.h"
#include "simulation/fake_batch_run_service.h"
#include "support/app/event_loop.h"
#include "support/app/stepped_clock.h"
#include "workspace/site_workspace.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace Quarlo;
using namespace std::chrono_literals;
using Quarlo::Testing::processFor;
using Quarlo::Testing::processUntil;
using QuarloTest::SteppedClock;

namespace {

const ActiveBatchRun studioRun{ActiveBatchRun::Kind::bulkUpload, "Studio", 5};
const ActiveBatchRun laptopRun{ActiveBatchRun::Kind::vimeoSync, "Laptop", 5};

// Answers as the simulated service does; `onRead` runs while the read is on its way.
class ObservedBatchRuns final : public BatchRunService {
public:
    explicit ObservedBatchRuns(std::shared_ptr<FakeBatchRunService> inner) : inner_(std::move(inner)) {}
    Async<std::optional<ActiveBatchRun>> activeRun(BucketAccess access) override {
        if (onRead) onRead();
        co_return co_await inner_->activeRun(std::move(access));
    }
    std::function<void()> onRead;

private:
    std::shared_ptr<FakeBatchRunService> inner_;
};

// A watch with the site's interval on a hand-moved clock.
struct Watch {
    std::shared_ptr<FakeBatchRunService> runs = std::make_shared<FakeBatchRunService>();
    std::shared_ptr<ObservedBatchRuns> service = std::make_shared<ObservedBatchRuns>(runs);
    SteppedClock clock;
    std::atomic<bool> runningHere = false;
    bool accessFails = false;
    BatchRunWatch model{std::nullopt,
                        service,
                        [this] {
                            if (accessFails) throw SettingsError::missingToken();
                            return QuarloTest::siteAccess();
                        },
                        [this] { return runningHere.load(); },
                        BatchRunWatch::siteInterval,
                        clock.clock()};

    // Until the loop pauses for the n-th time.
    bool pauses(std::size_t n) {
        return processUntil([&] { return clock.sleeps().size() == n && clock.waiting() == 1; });
    }
    // Ends the pause and waits for the next one.
    bool nextPoll() {
        const auto n = clock.sleeps().size();
        clock.endSleeps();
        return pauses(n + 1);
    }
};

} // namespace

TEST(BatchRunWatch, ReadsAtOnceThenAfterEveryPauseAndTellsOnlyOfChanges) {
    Watch watch;
    watch.runs->setRun(studioRun);
    QSignalSpy changes(&watch.model, &BatchRunWatch::runChanged);
    auto watching = watch.model.watch();
    ASSERT_TRUE(watch.pauses(1));
    EXPECT_EQ(watch.runs->readCount(), 1) << "the first read does not wait";
    EXPECT_EQ(watch.model.run(), studioRun);
    EXPECT_EQ(watch.clock.sleeps(), std::vector<ModelClock::Duration>{30s});

    ASSERT_TRUE(watch.nextPoll());
    EXPECT_EQ(watch.runs->readCount(), 2);
    EXPECT_EQ(changes.count(), 1) << "the same answer again tells no observer";

    watch.runs->setRun(laptopRun);
    ASSERT_TRUE(watch.nextPoll());
    EXPECT_EQ(watch.model.run(), laptopRun);
    watch.runs->setRun(std::nullopt);
    ASSERT_TRUE(watch.nextPoll());
    EXPECT_EQ(watch.model.run(), std::nullopt) << "the other computer's run has ended";
    EXPECT_EQ(changes.count(), 3);
}

TEST(BatchRunWatch, WhileARunIsHereItReadsNothingAndShowsNoRun) {
    Watch watch;
    watch.runs->setRun(studioRun);
    auto watching = watch.model.watch();
    ASSERT_TRUE(watch.pauses(1));
    ASSERT_EQ(watch.model.run(), studioRun);

    watch.runningHere = true;
    ASSERT_TRUE(watch.nextPoll());
    ASSERT_TRUE(watch.nextPoll());
    EXPECT_EQ(watch.model.run(), std::nullopt);
    EXPECT_EQ(watch.runs->readCount(), 1);

    watch.runningHere = false;
    ASSERT_TRUE(watch.nextPoll());
    EXPECT_EQ(watch.runs->readCount(), 2);
    EXPECT_EQ(watch.model.run(), studioRun);
}

TEST(BatchRunWatch, ARunStartedHereWhileTheReadIsOnItsWayDiscardsTheAnswer) {
    Watch watch;
    watch.runs->setRun(studioRun);
    watch.service->onRead = [&] { watch.runningHere = true; };
    auto watching = watch.model.watch();
    ASSERT_TRUE(watch.pauses(1));
    EXPECT_EQ(watch.runs->readCount(), 1);
    EXPECT_EQ(watch.model.run(), std::nullopt);
}

TEST(BatchRunWatch, FailedReadsAndAccessKeepTheLastRunAndTheLoopGoesOn) {
    Watch watch;
    watch.runs->setRun(studioRun);
    auto watching = watch.model.watch();
    ASSERT_TRUE(watch.pauses(1));

    watch.runs->setRun(std::nullopt);
    watch.runs->setFailure(FakeBatchRunFailure());
    ASSERT_TRUE(watch.nextPoll());
    EXPECT_EQ(watch.runs->readCount(), 2);
    EXPECT_EQ(watch.model.run(), studioRun);

    watch.runs->setFailure(std::nullopt);
    watch.accessFails = true;
    ASSERT_TRUE(watch.nextPoll());
    EXPECT_EQ(watch.runs->readCount(), 2) << "no read without the access";
    EXPECT_EQ(watch.model.run(), studioRun);

    watch.accessFails = false;
    ASSERT_TRUE(watch.nextPoll());
    EXPECT_EQ(watch.model.run(), std::nullopt);
}

TEST(BatchRunWatch, EndingTheLoopDuringThePauseReadsNoMore) {
    Watch watch;
    auto watching = watch.model.watch();
    ASSERT_TRUE(watch.pauses(1));
    watching.reset();
    ASSERT_TRUE(processUntil([&] { return watch.clock.cancelled() == 1; }));
    processFor(20ms);
    EXPECT_EQ(watch.runs->readCount(), 1);
    EXPECT_EQ(watch.clock.sleeps().size(), 1u);

    // The run outlives the loop; a new loop reads at once.
    watch.runs->setRun(laptopRun);
    watching = watch.model.watch();
    ASSERT_TRUE(watch.pauses(2));
    EXPECT_EQ(watch.model.run(), laptopRun);
}

TEST(BatchRunWatch, TwoLoopsEachPollOnTheirOwnPauses) {
    Watch watch;
    auto bulkWindow = watch.model.watch();
    auto vimeoWindow = watch.model.watch();
    ASSERT_TRUE(processUntil([&] { return watch.clock.waiting() == 2; }));
    EXPECT_EQ(watch.runs->readCount(), 2);
    watch.runs->setRun(studioRun);
    watch.clock.endSleeps();
    ASSERT_TRUE(processUntil([&] { return watch.clock.sleeps().size() == 4 && watch.clock.waiting() == 2; }));
    EXPECT_EQ(watch.runs->readCount(), 4);
    EXPECT_EQ(watch.model.run(), studioRun);

    bulkWindow.reset();
    watch.clock.endSleeps();
    ASSERT_TRUE(processUntil([&] { return watch.clock.sleeps().size() == 5 && watch.clock.waiting() == 1; }));
    EXPECT_EQ(watch.runs->readCount(), 5);
}
