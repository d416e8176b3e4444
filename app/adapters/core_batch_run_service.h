// The live batch-run service: the lease of a bulk upload or a Vimeo import as the site's
// batch-run record in the bucket holds it.
#pragma once

#include "adapters/core_pipeline.h"
#include "platform/clock.h"
#include "services/batch_run_service.h"

#include <chrono>
#include <functional>
#include <memory>

namespace Quarlo {

class CoreBatchRunService final : public BatchRunService {
public:
    // This computer's continuous clock: a record is judged by how long it was seen unchanged.
    using Now = std::function<QuarloCore::ContinuousClock::time_point()>;

    explicit CoreBatchRunService(
        std::shared_ptr<const CorePipeline> pipeline, Now now = [] { return QuarloCore::ContinuousClock::now(); });

    Async<std::optional<ActiveBatchRun>> activeRun(BucketAccess access) override;

private:
    std::shared_ptr<const CorePipeline> pipeline_;
    Now now_;
};

} // namespace Quarlo
