#include "library/catalog_model.h"

#include "foundation/error_description.h"

#include <QPointer>

#include <utility>

namespace Quarlo {

using QuarloCore::errorDescription;
using QuarloCore::Outcome;

CatalogModel::CatalogModel(std::shared_ptr<CatalogService> service, ModelClock::Duration interval, Access access,
                           QObject* parent)
    : CatalogModel(std::move(service), interval, std::move(access), ModelClock::continuous(), parent) {}

CatalogModel::CatalogModel(std::shared_ptr<CatalogService> service, ModelClock::Duration interval, Access access,
                           ModelClock clock, QObject* parent)
    : QObject(parent), service_(std::move(service)), access_(std::move(access)), interval_(interval),
      clock_(std::move(clock)) {}

CatalogModel::~CatalogModel() = default;

void CatalogModel::rebuildNow() {
    cancelWaitingRebuild();
    if (isRebuilding_) {
        hasPendingRequest_ = true;
        return;
    }
    auto access = accessOrFailure();
    if (access) {
        setRebuilding(true);
        startPass(std::move(*access));
    }
    updateDue();
}

void CatalogModel::requestRebuild() {
    if (waitingRebuild_) return;
    auto wait = ModelClock::Duration::zero();
    if (lastStart_) wait = interval_ - (clock_.now() - *lastStart_);
    if (wait <= ModelClock::Duration::zero()) {
        rebuildNow();
        return;
    }
    // The waiting task dies with the model; `rebuildNow` clears the field.
    waitingRebuild_ = std::make_unique<ModelTask>();
    waitingRebuild_->startTask([sleep = clock_.sleep, wait]() -> Async<void> { co_await sleep(wait); },
                               [this](Outcome<void> outcome) {
                                   if (!outcome.cancelled()) rebuildNow();
                               });
    updateDue();
}

void CatalogModel::reset() {
    ++generation_;
    hasPendingRequest_ = false;
    setFailure(std::nullopt);
    cancelWaitingRebuild();
    lastStart_.reset();
    updateDue();
}

void CatalogModel::startPass(BucketAccess access) {
    hasPendingRequest_ = false;
    lastStart_ = clock_.now();
    const auto generation = generation_;
    // Not a ModelTask: a started rebuild is not cancelled when the model goes, so the catalogue
    // is written to the end; its outcome then reaches nobody.
    QPointer<CatalogModel> self(this);
    QuarloCore::spawnTask(
        [service = service_, access = std::move(access)]() -> Async<void> { co_await service->rebuildCatalog(access); },
        [self, generation](Outcome<void> outcome) {
            if (self) self->passEnded(generation, outcome);
        },
        QuarloCore::asio::any_io_executor(mainExecutor()));
}

void CatalogModel::passEnded(std::int64_t generation, const Outcome<void>& outcome) {
    if (generation == generation_) {
        if (outcome.succeeded())
            setFailure(std::nullopt);
        else if (!outcome.cancelled())
            setFailure(errorDescription(outcome.error));
    }
    if (hasPendingRequest_) {
        if (auto access = accessOrFailure()) {
            startPass(std::move(*access));
            return;
        }
    }
    setRebuilding(false);
}

std::optional<BucketAccess> CatalogModel::accessOrFailure() {
    try {
        return access_();
    } catch (...) {
        setFailure(errorDescription(std::current_exception()));
        return std::nullopt;
    }
}

void CatalogModel::cancelWaitingRebuild() {
    if (auto waiting = std::move(waitingRebuild_)) waiting->cancel();
}

void CatalogModel::setRebuilding(bool rebuilding) {
    if (isRebuilding_ == rebuilding) return;
    isRebuilding_ = rebuilding;
    Q_EMIT isRebuildingChanged();
    updateDue();
}

void CatalogModel::updateDue() {
    if (wasDue_ == isDue()) return;
    wasDue_ = isDue();
    Q_EMIT isDueChanged();
}

void CatalogModel::setFailure(std::optional<std::string> failure) {
    if (failure_ == failure) return;
    failure_ = std::move(failure);
    Q_EMIT failureChanged();
}

} // namespace Quarlo
