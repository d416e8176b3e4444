#include "bulk/batch_run_watch.h"

#include <utility>

namespace Quarlo {

using QuarloCore::Outcome;

BatchRunWatch::BatchRunWatch(std::optional<ActiveBatchRun> run, std::shared_ptr<BatchRunService> service, Access access,
                             std::function<bool()> isRunningHere, ModelClock::Duration interval, QObject* parent)
    : BatchRunWatch(std::move(run), std::move(service), std::move(access), std::move(isRunningHere), interval,
                    ModelClock::continuous(), parent) {}

BatchRunWatch::BatchRunWatch(std::optional<ActiveBatchRun> run, std::shared_ptr<BatchRunService> service, Access access,
                             std::function<bool()> isRunningHere, ModelClock::Duration interval, ModelClock clock,
                             QObject* parent)
    : QObject(parent), run_(std::move(run)), service_(std::move(service)), access_(std::move(access)),
      isRunningHere_(std::move(isRunningHere)), interval_(interval), clock_(std::move(clock)) {}

BatchRunWatch::~BatchRunWatch() = default;

std::unique_ptr<BatchRunWatch::Watching> BatchRunWatch::watch() {
    std::unique_ptr<Watching> watching(new Watching(this));
    watching->poll();
    return watching;
}

void BatchRunWatch::setRun(std::optional<ActiveBatchRun> run) {
    if (run_ == run) return;
    run_ = std::move(run);
    Q_EMIT runChanged();
}

void BatchRunWatch::Watching::cancel() {
    cancelled_ = true;
    task_.cancel();
}

void BatchRunWatch::Watching::poll() {
    if (cancelled_ || !watch_) return;
    auto* watch = watch_.data();
    // The lease of a run on this computer is our own.
    if (watch->isRunningHere_()) {
        watch->setRun(std::nullopt);
        pause();
        return;
    }
    std::optional<BucketAccess> access;
    try {
        access = watch->access_();
    } catch (...) {
        pause();
        return;
    }
    task_.startTask(
        [service = watch->service_, access = std::move(*access)]() -> Async<std::optional<ActiveBatchRun>> {
            co_return co_await service->activeRun(access);
        },
        [this](Outcome<std::optional<ActiveBatchRun>> outcome) {
            if (!watch_) return;
            if (outcome.succeeded()) {
                // A run started here while the read was on its way may have written that record.
                watch_->setRun(watch_->isRunningHere_() ? std::nullopt : std::move(*outcome.value));
            }
            pause();
        });
}

void BatchRunWatch::Watching::pause() {
    if (cancelled_ || !watch_) return;
    task_.startTask(
        [sleep = watch_->clock_.sleep, interval = watch_->interval_]() -> Async<void> { co_await sleep(interval); },
        [this](Outcome<void> outcome) {
            if (!outcome.cancelled()) poll();
        });
}

} // namespace Quarlo
