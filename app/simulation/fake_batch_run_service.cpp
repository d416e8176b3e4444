#include "simulation/fake_batch_run_service.h"

#include "simulation/simulated_text.h"

namespace Quarlo {

FakeBatchRunFailure::FakeBatchRunFailure()
    : description_(simulatedText("The read failed. This failure is simulated.")) {}

FakeBatchRunService::FakeBatchRunService(std::optional<ActiveBatchRun> run,
                                         std::optional<FakeBatchRunFailure> failure) {
    state_.run = std::move(run);
    state_.failure = std::move(failure);
}

Async<std::optional<ActiveBatchRun>> FakeBatchRunService::activeRun(BucketAccess) {
    std::optional<ActiveBatchRun> run;
    {
        std::lock_guard lock(mutex_);
        ++state_.readCount;
        if (state_.failure) throw *state_.failure;
        run = state_.run;
    }
    co_return run;
}

void FakeBatchRunService::setRun(std::optional<ActiveBatchRun> run) {
    std::lock_guard lock(mutex_);
    state_.run = std::move(run);
}

void FakeBatchRunService::setFailure(std::optional<FakeBatchRunFailure> failure) {
    std::lock_guard lock(mutex_);
    state_.failure = std::move(failure);
}

std::int64_t FakeBatchRunService::readCount() const {
    std::lock_guard lock(mutex_);
    return state_.readCount;
}

} // namespace Quarlo
