// The values that the bulk upload and the Vimeo import share, converted from the core's.
#pragma once

#include "batch/batch_item.h"
#include "batch/bulk_row_outcome.h"
#include "services/bulk_service.h"

#include <map>

namespace Quarlo {

namespace BatchConversion {
QuarloCore::ReimportMode reimportMode(ReimportMode mode);
BulkRowResult rowResult(const QuarloCore::BulkRowOutcome& outcome);
BulkCounts counts(const QuarloCore::BulkRowCounts& counts);
std::map<std::int64_t, BulkRowResult> results(const std::map<int, QuarloCore::BulkRowOutcome>& outcomes);
} // namespace BatchConversion

} // namespace Quarlo
