// Another computer's batch run on a site, answered from a value held in memory.
#pragma once

#include "services/batch_run_service.h"

#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

namespace Quarlo {

// "The read failed. This failure is simulated."; all values are equal.
class FakeBatchRunFailure : public std::exception {
public:
    FakeBatchRunFailure();
    bool operator==(const FakeBatchRunFailure&) const { return true; }
    const char* what() const noexcept override { return description_.c_str(); }
    const std::string& description() const { return description_; }

private:
    std::string description_;
};

// Answers at once, without a clock; counts every read, failed ones included.
class FakeBatchRunService final : public BatchRunService {
public:
    explicit FakeBatchRunService(std::optional<ActiveBatchRun> run = std::nullopt,
                                 std::optional<FakeBatchRunFailure> failure = std::nullopt);

    Async<std::optional<ActiveBatchRun>> activeRun(BucketAccess access) override;

    // The controls of the simulation.
    void setRun(std::optional<ActiveBatchRun> run);
    void setFailure(std::optional<FakeBatchRunFailure> failure);
    std::int64_t readCount() const;

private:
    struct State {
        std::optional<ActiveBatchRun> run;
        std::optional<FakeBatchRunFailure> failure;
        std::int64_t readCount = 0;
    };
    mutable std::mutex mutex_;
    State state_;
};

} // namespace Quarlo
