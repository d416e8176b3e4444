#include "simulation/fake_catalog_service.h"
#include "support/thrown_error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace Quarlo;
using namespace std::chrono_literals;
using QuarloCore::Async;
using QuarloCore::ContinuousClock;
using QuarloCore::Outcome;

namespace {

BucketAccess access() {
    SiteSettings site{.mediaHost = *Hostname::parse("media.example.com"),
                      .pageHost = *Hostname::parse("www.example.com")};
    return BucketAccess{std::move(site), R2Credentials{}};
}

SimulatedSleep instantSleep(std::vector<ContinuousClock::duration>* sleeps) {
    return [sleeps](ContinuousClock::duration duration) -> Async<void> {
        co_await QuarloCore::checkCancellation();
        sleeps->push_back(duration);
    };
}

struct Rebuild {
    std::promise<Outcome<void>> ended;
    std::future<Outcome<void>> future = ended.get_future();
    QuarloCore::TaskHandle task;

    explicit Rebuild(FakeCatalogService& service) {
        task = QuarloCore::spawn<void>(service.rebuildCatalog(access()),
                                       [this](Outcome<void> outcome) { ended.set_value(std::move(outcome)); });
    }
    bool finishesSoon() { return future.wait_for(2s) == std::future_status::ready; }
    bool staysSuspended() { return future.wait_for(50ms) == std::future_status::timeout; }
};

void waitForHeld(const FakeCatalogService& service, std::size_t count) {
    for (int i = 0; i < 2000 && service.heldRebuildCount() < count; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(service.heldRebuildCount(), count);
}

} // namespace

TEST(FakeCatalogService, RebuildsCountsAndFails) {
    std::vector<ContinuousClock::duration> sleeps;
    FakeCatalogService service({}, false, false, instantSleep(&sleeps));
    QuarloCore::runBlocking(service.rebuildCatalog(access()));
    EXPECT_EQ(service.rebuildCount(), 1);
    EXPECT_EQ(sleeps, (std::vector<ContinuousClock::duration>{400ms}));

    service.setFailsRebuilds(true);
    const auto error = QuarloTest::thrownBy<FakeCatalogService::SimulatedError>(
        [&]() -> Async<void> { co_await service.rebuildCatalog(access()); });
    EXPECT_EQ(error.value(), FakeCatalogService::SimulatedError::Case::rebuildFailed);
    EXPECT_EQ(error.description(), "Storage refused the catalogue. This failure is simulated.");
    EXPECT_EQ(service.rebuildCount(), 2) << "counted before it fails";
}

TEST(FakeCatalogService, CancelledDuringTheWaitCountsNothing) {
    FakeCatalogService service({.latency = 30s});
    Rebuild rebuild(service);
    rebuild.task.cancel();
    ASSERT_TRUE(rebuild.finishesSoon());
    EXPECT_TRUE(rebuild.future.get().cancelled());
    EXPECT_EQ(service.rebuildCount(), 0);
}

TEST(FakeCatalogService, HeldRebuildsWaitForTheReleaseAndReadTheSwitchThen) {
    std::vector<ContinuousClock::duration> sleeps;
    FakeCatalogService service({}, false, true, instantSleep(&sleeps));
    Rebuild first(service);
    waitForHeld(service, 1);
    Rebuild second(service);
    waitForHeld(service, 2);
    EXPECT_EQ(service.rebuildCount(), 2);
    EXPECT_TRUE(first.staysSuspended());

    first.task.cancel(); // a held rebuild ignores cancellation
    EXPECT_TRUE(first.staysSuspended());

    service.setFailsRebuilds(true);
    service.releaseHeldRebuilds();
    EXPECT_EQ(service.heldRebuildCount(), 0u);
    ASSERT_TRUE(first.finishesSoon());
    ASSERT_TRUE(second.finishesSoon());
    for (auto* rebuild : {&first, &second}) {
        const auto outcome = rebuild->future.get();
        ASSERT_TRUE(outcome.error);
        EXPECT_FALSE(outcome.cancelled());
        EXPECT_THROW(std::rethrow_exception(outcome.error), FakeCatalogService::SimulatedError);
    }
}
