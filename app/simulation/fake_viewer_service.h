// The viewers of a site without a bucket: the list in memory, dates counted from a fixed
// moment, a wait before each operation, and a switch that fails every operation.
#pragma once

#include "services/viewer_service.h"
#include "simulation/simulated_clock.h"
#include "simulation/simulated_error.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Quarlo {

class FakeViewerService final : public ViewerService {
public:
    struct Configuration {
        QuarloCore::ContinuousClock::duration latency{};
        // The present of the simulation: every date the service writes is this one or counted from it.
        std::chrono::system_clock::time_point now;
    };

    struct State {
        std::vector<ViewerEntry> viewers;
        std::int64_t nextNumber = 1; // of the next invitation or renewal; only grows
        bool fails = false;
    };

    enum class SimulatedErrorCase { storageFailed, blankName };
    class SimulatedError : public SimulatedFailure<SimulatedErrorCase> {
    public:
        using Case = SimulatedErrorCase;
        explicit SimulatedError(Case value);
    };

    // How long an invitation is valid.
    static constexpr std::chrono::seconds invitationValidity{604'800};

    explicit FakeViewerService(Configuration configuration);
    FakeViewerService(Configuration configuration, State state, SimulatedSleep sleep = continuousSleep());

    Async<std::vector<ViewerEntry>> listViewers(BucketAccess access) override;
    Async<ViewerLink> inviteViewer(std::string name, BucketAccess access) override;
    Async<ViewerLink> renewLink(ViewerEntry viewer, BucketAccess access) override;
    Async<void> removeViewer(ViewerEntry viewer, BucketAccess access) override;

    // The controls of the simulation.
    State state() const;

    // "https://" + page host + "/_invite/" + id + "." + revision.
    static boost::urls::url invitationAddress(const ViewerEntry& viewer, const BucketAccess& access);

private:
    // The wait, then the failure switch.
    Async<void> begin();

    const Configuration configuration_;
    const SimulatedSleep sleep_;
    mutable std::mutex mutex_;
    State state_;
};

} // namespace Quarlo
