// The values that the bulk upload and the Vimeo import share, converted from the core's.
#pragma once

#include "batch/batch_item.h"
#include "batch/bulk_row_outcome.h"
#include "media/tools.h"
#include "publishing/destination.h"
#include "publishing/publish_progress.h"
#include "services/bulk_service.h"

#include <functional>
#include <memory>
#include <optional>

namespace QuarloCore {
class Publisher;
} // namespace QuarloCore

namespace Quarlo {

namespace BatchConversion {
JobProgress jobProgress(const QuarloCore::PublishProgress& progress);
QuarloCore::ReimportMode reimportMode(ReimportMode mode);
BulkRowResult rowResult(const QuarloCore::BulkRowOutcome& outcome);
BulkCounts counts(const QuarloCore::BulkRowCounts& counts);
std::map<std::int64_t, BulkRowResult> results(const std::map<int, QuarloCore::BulkRowOutcome>& outcomes);
} // namespace BatchConversion

// What the bulk and Vimeo adapters take from the site's pipeline.
struct BatchPipeline {
    // A publisher into the destination with the site's tools, work folder and upload limiter.
    using MakePublisher = std::function<std::shared_ptr<const QuarloCore::Publisher>(
        QuarloCore::Destination destination, UploadTuning tuning, std::optional<double> expectedUploadRate)>;

    MakePublisher makePublisher;
    // The site's one upload limit, shared by its publish, bulk and Vimeo services.
    std::function<void(UploadLimit)> setUploadLimit;
    QuarloCore::Tools tools;
    std::string computerName;  // written into the batch-run record
};

} // namespace Quarlo
