// The site catalogue's rebuilds: at once after a change, or at most once per interval while a
// batch publishes video after video.
#pragma once

#include "common/model_clock.h"
#include "common/model_task.h"
#include "services/library_service.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Quarlo {

class CatalogModel : public QObject {
    Q_OBJECT

public:
    using Access = std::function<BucketAccess()>;

    // The least time between the starts of two debounced rebuilds of a site.
    static constexpr std::chrono::seconds siteInterval{600};

    CatalogModel(std::shared_ptr<CatalogService> service, ModelClock::Duration interval, Access access,
                 QObject* parent = nullptr);
    CatalogModel(std::shared_ptr<CatalogService> service, ModelClock::Duration interval, Access access,
                 ModelClock clock, QObject* parent = nullptr);
    ~CatalogModel() override;

    // Observed.
    bool isRebuilding() const { return isRebuilding_; }
    // The description of the last failure that still counts.
    const std::optional<std::string>& failure() const { return failure_; }

    bool hasPendingRequest() const { return hasPendingRequest_; }
    std::int64_t generation() const { return generation_; }
    ModelClock::Duration interval() const { return interval_; }
    const std::optional<ModelClock::Instant>& lastStart() const { return lastStart_; }
    // The scheduled debounced rebuild, or none.
    const ModelTask* waitingRebuild() const { return waitingRebuild_.get(); }
    // A rebuild waits or runs: work in progress that a quit lets end.
    bool isDue() const { return isRebuilding_ || waitingRebuild_; }

    // Cancels a waiting rebuild and rebuilds at once; while a rebuild runs, marks one more pass.
    void rebuildNow();
    // Rebuilds no sooner than `interval` after the start of the last rebuild; nothing while a
    // rebuild waits.
    void requestRebuild();
    // Forgets earlier rebuilds: a running one records neither its failure nor its success, the
    // waiting one is cancelled, and the next request rebuilds at once. A running rebuild goes on.
    void reset();

Q_SIGNALS:
    void isRebuildingChanged();
    void failureChanged();
    // `isDue` changed; when it turns false, `failure` tells whether the last rebuild landed.
    void isDueChanged();

private:
    void startPass(BucketAccess access);
    void passEnded(std::int64_t generation, const QuarloCore::Outcome<void>& outcome);
    std::optional<BucketAccess> accessOrFailure();
    void cancelWaitingRebuild();
    void setRebuilding(bool rebuilding);
    void setFailure(std::optional<std::string> failure);
    // Tells a change of `isDue` since it was last told.
    void updateDue();

    bool isRebuilding_ = false;
    std::optional<std::string> failure_;
    const std::shared_ptr<CatalogService> service_;
    const Access access_;
    bool hasPendingRequest_ = false;
    std::int64_t generation_ = 0;
    const ModelClock::Duration interval_;
    std::optional<ModelClock::Instant> lastStart_;
    std::unique_ptr<ModelTask> waitingRebuild_;
    bool wasDue_ = false;
    const ModelClock clock_;
};

} // namespace Quarlo
