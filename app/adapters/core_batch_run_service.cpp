#include "adapters/core_batch_run_service.h"

#include "batch/batch_run_record.h"
#include "foundation/bucket.h"

namespace Quarlo {

CoreBatchRunService::CoreBatchRunService(std::shared_ptr<const CorePipeline> pipeline, Now now)
    : pipeline_(std::move(pipeline)), now_(std::move(now)) {}

Async<std::optional<ActiveBatchRun>> CoreBatchRunService::activeRun(BucketAccess access) {
    const auto record = co_await QuarloCore::BatchRunRecord::current(pipeline_->makeBucket(access),
                                                                     QuarloCore::BatchRunSightings::shared(), now_());
    if (!record) co_return std::nullopt;
    const auto kind = record->kind == QuarloCore::BatchRunKind::vimeoSync ? ActiveBatchRun::Kind::vimeoSync
                                                                          : ActiveBatchRun::Kind::bulkUpload;
    co_return ActiveBatchRun{kind, record->computerName, 5};
}

} // namespace Quarlo
