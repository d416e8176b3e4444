#include "simulation/fake_catalog_service.h"

#include "common/text.h"

#include <QCoreApplication>

#include <boost/asio/as_tuple.hpp>

namespace Quarlo {

namespace asio = QuarloCore::asio;

FakeCatalogService::SimulatedError::SimulatedError(Case value)
    : case_(value), description_(tr("Storage refused the catalogue. This failure is simulated.").toStdString()) {}

FakeCatalogService::FakeCatalogService(Configuration configuration, bool failsRebuilds, bool isHeld,
                                       SimulatedSleep sleep)
    : configuration_(configuration), sleep_(std::move(sleep)) {
    state_.failsRebuilds = failsRebuilds;
    state_.isHeld = isHeld;
}

Async<void> FakeCatalogService::rebuildCatalog(BucketAccess) {
    co_await sleep_(configuration_.latency);
    auto executor = co_await asio::this_coro::executor;
    std::shared_ptr<Held> held;
    {
        std::lock_guard lock(mutex_);
        ++state_.rebuildCount;
        if (state_.isHeld) {
            held =
                std::make_shared<Held>(Held{executor, std::make_shared<QuarloCore::ContinuousTimer>(
                                                          executor, QuarloCore::ContinuousClock::time_point::max())});
            state_.heldRebuilds.push_back(held);
        }
    }
    // A held rebuild ignores cancellation: it waits again until it is released.
    while (held && !held->released) co_await held->timer->async_wait(asio::as_tuple(asio::use_awaitable));
    bool fails = false;
    {
        std::lock_guard lock(mutex_);
        fails = state_.failsRebuilds;
    }
    if (fails) throw SimulatedError(SimulatedError::Case::rebuildFailed);
}

std::int64_t FakeCatalogService::rebuildCount() const {
    std::lock_guard lock(mutex_);
    return state_.rebuildCount;
}

std::size_t FakeCatalogService::heldRebuildCount() const {
    std::lock_guard lock(mutex_);
    return state_.heldRebuilds.size();
}

void FakeCatalogService::setFailsRebuilds(bool fails) {
    std::lock_guard lock(mutex_);
    state_.failsRebuilds = fails;
}

void FakeCatalogService::setHeld(bool held) {
    std::lock_guard lock(mutex_);
    state_.isHeld = held;
}

void FakeCatalogService::releaseHeldRebuilds() {
    std::vector<std::shared_ptr<Held>> held;
    {
        std::lock_guard lock(mutex_);
        held.swap(state_.heldRebuilds);
    }
    for (auto& waiter : held)
        asio::post(waiter->executor, [waiter] {
            waiter->released = true;
            waiter->timer->cancel();
        });
}

} // namespace Quarlo
