#include "simulation/fake_batch_run_service.h"
#include "simulation_support.h"

#include <gtest/gtest.h>

using namespace Quarlo;
using QuarloCore::Async;

namespace {

using QuarloTest::siteAccess;

std::optional<ActiveBatchRun> read(FakeBatchRunService& service) {
    return QuarloCore::runBlocking(service.activeRun(siteAccess()));
}

} // namespace

TEST(FakeBatchRunService, AnswersTheHeldRunAndCountsEveryRead) {
    FakeBatchRunService service;
    EXPECT_EQ(read(service), std::nullopt);
    EXPECT_EQ(service.readCount(), 1);

    const ActiveBatchRun run{ActiveBatchRun::Kind::bulkUpload, "Studio Mac", 4};
    service.setRun(run);
    EXPECT_EQ(read(service), run);
    EXPECT_EQ(read(service), run);
    EXPECT_EQ(service.readCount(), 3);
}

TEST(FakeBatchRunService, AFailureHidesTheRunAndIsStillCounted) {
    FakeBatchRunService service(ActiveBatchRun{ActiveBatchRun::Kind::vimeoSync, "Studio Mac", 4},
                                FakeBatchRunFailure());
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto error = QuarloTest::thrownBy<FakeBatchRunFailure>(
            [&]() -> Async<void> { co_await service.activeRun(siteAccess()); });
        EXPECT_EQ(error.description(), "The read failed. This failure is simulated.");
    }
    EXPECT_EQ(service.readCount(), 2);
    service.setFailure(std::nullopt);
    EXPECT_EQ(read(service)->computerName, "Studio Mac");
}

TEST(FakeBatchRunService, ConcurrentReadsAllCount) {
    FakeBatchRunService service;
    QuarloCore::runBlocking([&]() -> Async<void> {
        std::vector<QuarloCore::Task> reads;
        for (int i = 0; i < 8; ++i) reads.push_back([&]() -> Async<void> { co_await service.activeRun(siteAccess()); });
        co_await QuarloCore::runAll(std::move(reads));
    });
    EXPECT_EQ(service.readCount(), 8);
}
