#include "app/simulation/simulation_support.h"
#include "library/catalog_model.h"
#include "simulation/fake_catalog_service.h"
#include "support/app/event_loop.h"
#include "support/app/stepped_clock.h"
#include "workspace/site_workspace.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace Quarlo;
using namespace std::chrono_literals;
using Quarlo::Testing::processUntil;
using QuarloTest::siteAccess;
using QuarloTest::SteppedClock;

namespace {

const std::string rebuildFailure = "Storage refused the catalogue. This failure is simulated.";

// A catalogue model on a simulated service without latency, a hand-moved clock and an access
// that can be made to fail.
struct Catalog {
    std::shared_ptr<FakeCatalogService> service =
        std::make_shared<FakeCatalogService>(FakeCatalogService::Configuration{.latency = {}}, false, false,
                                             [](QuarloCore::ContinuousClock::duration) -> Async<void> { co_return; });
    SteppedClock clock;
    bool accessFails = false;
    int accessCalls = 0;
    std::unique_ptr<CatalogModel> model = std::make_unique<CatalogModel>(
        service, CatalogModel::siteInterval,
        [this] {
            ++accessCalls;
            if (accessFails) throw SettingsError::missingToken();
            return siteAccess();
        },
        clock.clock());

    // Until no rebuild runs and every started rebuild reached the service.
    bool settles() {
        return processUntil([&] { return !model->isRebuilding(); });
    }
    bool waitsToRebuild() {
        return processUntil([&] { return clock.waiting() == 1; });
    }
    void waitForHeldRebuild() {
        ASSERT_TRUE(processUntil([&] { return service->heldRebuildCount() == 1; }));
    }
};

} // namespace

TEST(CatalogModel, ARequestWaitsForWhatIsLeftOfTheIntervalSinceTheLastStart) {
    struct Case {
        std::chrono::seconds since;
        std::optional<ModelClock::Duration> wait; // none: rebuilds at once
    };
    const Case cases[] = {{1s, 599s}, {599s, 1s}, {600s, std::nullopt}, {4000s, std::nullopt}};
    for (const auto& [since, wait] : cases) {
        SCOPED_TRACE(since.count());
        Catalog catalog;
        catalog.model->requestRebuild();
        ASSERT_TRUE(catalog.settles());
        EXPECT_EQ(catalog.service->rebuildCount(), 1) << "the first request rebuilds at once";
        EXPECT_EQ(catalog.model->lastStart(), catalog.clock.now());

        catalog.clock.advance(since);
        catalog.model->requestRebuild();
        if (!wait) {
            EXPECT_FALSE(catalog.model->waitingRebuild());
            ASSERT_TRUE(catalog.settles());
            EXPECT_EQ(catalog.service->rebuildCount(), 2);
            EXPECT_TRUE(catalog.clock.sleeps().empty());
            continue;
        }
        EXPECT_TRUE(catalog.model->waitingRebuild());
        ASSERT_TRUE(catalog.waitsToRebuild());
        EXPECT_EQ(catalog.clock.sleeps(), std::vector<ModelClock::Duration>{*wait});
        EXPECT_FALSE(catalog.model->isRebuilding());
        EXPECT_EQ(catalog.service->rebuildCount(), 1);
    }
}

TEST(CatalogModel, RequestsWithinTheWaitStartOneRebuildWhenItIsOver) {
    Catalog catalog;
    catalog.model->requestRebuild();
    ASSERT_TRUE(catalog.settles());
    catalog.clock.advance(60s);
    for (int i = 0; i < 10; ++i) catalog.model->requestRebuild();
    ASSERT_TRUE(catalog.waitsToRebuild());
    EXPECT_EQ(catalog.clock.sleeps(), std::vector<ModelClock::Duration>{540s});

    QSignalSpy rebuilding(catalog.model.get(), &CatalogModel::isRebuildingChanged);
    catalog.clock.advance(540s);
    catalog.clock.endSleeps();
    ASSERT_TRUE(processUntil([&] { return rebuilding.count() == 2; }));
    EXPECT_EQ(catalog.service->rebuildCount(), 2);
    EXPECT_FALSE(catalog.model->waitingRebuild()) << "the rebuild clears the waiting task";
    EXPECT_EQ(catalog.model->lastStart(), catalog.clock.now());

    // The interval now counts from that start.
    catalog.clock.advance(100s);
    catalog.model->requestRebuild();
    ASSERT_TRUE(catalog.waitsToRebuild());
    EXPECT_EQ(catalog.clock.sleeps().back(), 500s);
    EXPECT_EQ(catalog.clock.sleeps().size(), 2u);
}

TEST(CatalogModel, RebuildNowCancelsTheWaitingRebuildAndRebuildsAtOnce) {
    Catalog catalog;
    catalog.model->requestRebuild();
    ASSERT_TRUE(catalog.settles());
    catalog.model->requestRebuild();
    ASSERT_TRUE(catalog.waitsToRebuild());

    catalog.model->rebuildNow();
    EXPECT_FALSE(catalog.model->waitingRebuild());
    EXPECT_TRUE(catalog.model->isRebuilding());
    ASSERT_TRUE(catalog.settles());
    ASSERT_TRUE(processUntil([&] { return catalog.clock.cancelled() == 1; }));
    EXPECT_EQ(catalog.service->rebuildCount(), 2);
    EXPECT_EQ(catalog.clock.waiting(), 0u);
}

TEST(CatalogModel, RequestsForARebuildAtOnceDuringARebuildGiveExactlyOneMorePass) {
    Catalog catalog;
    catalog.service->setHeld(true);
    QSignalSpy rebuilding(catalog.model.get(), &CatalogModel::isRebuildingChanged);
    catalog.model->rebuildNow();
    catalog.waitForHeldRebuild();
    for (int i = 0; i < 3; ++i) catalog.model->rebuildNow();
    EXPECT_TRUE(catalog.model->hasPendingRequest());
    EXPECT_EQ(catalog.accessCalls, 1) << "a pending request asks for the access when its pass starts";

    const auto firstStart = catalog.clock.now();
    catalog.clock.advance(30s);
    catalog.service->releaseHeldRebuilds();
    catalog.waitForHeldRebuild();
    EXPECT_EQ(catalog.service->rebuildCount(), 2);
    EXPECT_FALSE(catalog.model->hasPendingRequest());
    EXPECT_EQ(catalog.model->lastStart(), firstStart + 30s) << "each pass is a start";
    EXPECT_EQ(catalog.accessCalls, 2);

    catalog.service->setHeld(false);
    catalog.service->releaseHeldRebuilds();
    ASSERT_TRUE(catalog.settles());
    EXPECT_EQ(catalog.service->rebuildCount(), 2);
    EXPECT_EQ(rebuilding.count(), 2) << "rebuilding from the first pass to the end of the last";
}

TEST(CatalogModel, FailuresCountUntilASuccessOfTheSameGeneration) {
    Catalog catalog;
    QSignalSpy failures(catalog.model.get(), &CatalogModel::failureChanged);
    catalog.service->setFailsRebuilds(true);
    catalog.model->rebuildNow();
    ASSERT_TRUE(catalog.settles());
    EXPECT_EQ(catalog.model->failure(), rebuildFailure);
    catalog.model->rebuildNow();
    ASSERT_TRUE(catalog.settles());
    EXPECT_EQ(failures.count(), 1) << "the same failure again tells no observer";

    // The failure stays while the next pass runs, and its success clears it.
    catalog.service->setFailsRebuilds(false);
    catalog.service->setHeld(true);
    catalog.model->rebuildNow();
    catalog.waitForHeldRebuild();
    EXPECT_EQ(catalog.model->failure(), rebuildFailure);
    catalog.service->setHeld(false);
    catalog.service->releaseHeldRebuilds();
    ASSERT_TRUE(catalog.settles());
    EXPECT_EQ(catalog.model->failure(), std::nullopt);
    EXPECT_EQ(failures.count(), 2);
}

TEST(CatalogModel, ARebuildRunningAcrossAResetRecordsNeitherItsFailureNorItsSuccess) {
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails);
        Catalog catalog;
        catalog.service->setFailsRebuilds(true);
        catalog.model->rebuildNow();
        ASSERT_TRUE(catalog.settles());
        catalog.model->requestRebuild();
        ASSERT_TRUE(catalog.waitsToRebuild());

        catalog.service->setFailsRebuilds(fails);
        catalog.service->setHeld(true);
        catalog.clock.advance(600s);
        catalog.clock.endSleeps();
        catalog.waitForHeldRebuild();
        catalog.model->rebuildNow(); // pending
        catalog.model->reset();
        EXPECT_EQ(catalog.model->generation(), 1);
        EXPECT_EQ(catalog.model->failure(), std::nullopt);
        EXPECT_FALSE(catalog.model->hasPendingRequest());
        EXPECT_FALSE(catalog.model->lastStart());
        EXPECT_TRUE(catalog.model->isRebuilding()) << "a running rebuild goes on";

        catalog.service->setHeld(false);
        catalog.service->releaseHeldRebuilds();
        ASSERT_TRUE(catalog.settles());
        EXPECT_EQ(catalog.model->failure(), std::nullopt);
        EXPECT_EQ(catalog.service->rebuildCount(), 2) << "the reset dropped the pending pass";

        // The next request after a reset rebuilds at once.
        catalog.model->requestRebuild();
        EXPECT_FALSE(catalog.model->waitingRebuild());
        ASSERT_TRUE(catalog.settles());
        EXPECT_EQ(catalog.service->rebuildCount(), 3);
    }
}

TEST(CatalogModel, AResetCancelsTheWaitingRebuild) {
    Catalog catalog;
    catalog.model->requestRebuild();
    ASSERT_TRUE(catalog.settles());
    catalog.model->requestRebuild();
    ASSERT_TRUE(catalog.waitsToRebuild());
    catalog.model->reset();
    EXPECT_FALSE(catalog.model->waitingRebuild());
    ASSERT_TRUE(processUntil([&] { return catalog.clock.cancelled() == 1; }));
    EXPECT_EQ(catalog.service->rebuildCount(), 1);
}

TEST(CatalogModel, AFailingAccessStartsNoRebuildOrEndsTheRunningOne) {
    const std::string missingToken = SettingsError::missingToken().description();
    {
        Catalog catalog;
        catalog.accessFails = true;
        QSignalSpy rebuilding(catalog.model.get(), &CatalogModel::isRebuildingChanged);
        catalog.model->rebuildNow();
        EXPECT_FALSE(catalog.model->isRebuilding());
        EXPECT_EQ(rebuilding.count(), 0);
        EXPECT_EQ(catalog.model->failure(), missingToken);
        EXPECT_FALSE(catalog.model->lastStart());
        EXPECT_EQ(catalog.service->rebuildCount(), 0);
    }
    {
        Catalog catalog;
        catalog.service->setHeld(true);
        catalog.model->rebuildNow();
        catalog.waitForHeldRebuild();
        catalog.model->rebuildNow();
        catalog.accessFails = true;
        catalog.service->setHeld(false);
        catalog.service->releaseHeldRebuilds();
        ASSERT_TRUE(catalog.settles());
        EXPECT_EQ(catalog.model->failure(), missingToken);
        EXPECT_EQ(catalog.service->rebuildCount(), 1) << "the pending pass did not start";
    }
}

TEST(CatalogModel, AWaitingRebuildDiesWithTheModelAndARunningOneGoesOn) {
    Catalog catalog;
    catalog.model->requestRebuild();
    ASSERT_TRUE(catalog.settles());
    catalog.model->requestRebuild();
    ASSERT_TRUE(catalog.waitsToRebuild());
    catalog.model.reset();
    ASSERT_TRUE(processUntil([&] { return catalog.clock.cancelled() == 1; }));

    // The rebuild is in the service's own wait when its model goes; it is not cancelled.
    SteppedClock serviceClock;
    auto service = std::make_shared<FakeCatalogService>(FakeCatalogService::Configuration{.latency = 1s}, false, false,
                                                        serviceClock.clock().sleep);
    auto model = std::make_unique<CatalogModel>(
        service, CatalogModel::siteInterval, [] { return siteAccess(); }, SteppedClock().clock());
    model->rebuildNow();
    ASSERT_TRUE(processUntil([&] { return serviceClock.waiting() == 1; }));
    model.reset();
    serviceClock.endSleeps();
    ASSERT_TRUE(processUntil([&] { return service->rebuildCount() == 1; }));
    EXPECT_EQ(serviceClock.cancelled(), 0u);
}
