// The catalogue rebuild without a bucket: a simulated wait, a count, holds and a failure switch.
#pragma once

#include "services/library_service.h"
#include "simulation/simulated_clock.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Quarlo {

class FakeCatalogService final : public CatalogService {
public:
    struct Configuration {
        QuarloCore::ContinuousClock::duration latency = QuarloCore::seconds(0.4);
    };
    class SimulatedError : public std::exception {
    public:
        enum class Case { rebuildFailed };
        explicit SimulatedError(Case value = Case::rebuildFailed);
        Case value() const { return case_; }
        bool operator==(const SimulatedError& other) const { return case_ == other.case_; }
        const char* what() const noexcept override { return description_.c_str(); }
        const std::string& description() const { return description_; }

    private:
        Case case_;
        std::string description_;
    };

    explicit FakeCatalogService(Configuration configuration, bool failsRebuilds = false, bool isHeld = false,
                                SimulatedSleep sleep = continuousSleep());

    Async<void> rebuildCatalog(BucketAccess access) override;

    // The controls of the simulation.
    std::int64_t rebuildCount() const;
    std::size_t heldRebuildCount() const;
    void setFailsRebuilds(bool fails);
    void setHeld(bool held);
    // Resumes every held rebuild once, in arrival order; the hold stays as it is.
    void releaseHeldRebuilds();

private:
    // A suspended rebuild: woken by cancelling its timer on its own executor.
    struct Held {
        QuarloCore::asio::any_io_executor executor;
        std::shared_ptr<QuarloCore::ContinuousTimer> timer;
        bool released = false; // touched only on `executor`
    };
    struct State {
        std::int64_t rebuildCount = 0;
        bool failsRebuilds = false;
        bool isHeld = false;
        std::vector<std::shared_ptr<Held>> heldRebuilds;
    };

    Configuration configuration_;
    SimulatedSleep sleep_;
    mutable std::mutex mutex_;
    State state_;
};

} // namespace Quarlo
