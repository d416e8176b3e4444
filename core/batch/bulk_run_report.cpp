#include "batch/bulk_run_report.h"

namespace QuarloCore {

std::string_view toString(BulkSheetSource source) {
    switch (source) {
    case BulkSheetSource::input: return "input";
    case BulkSheetSource::inputAsOutputCopy: return "inputAsOutputCopy";
    case BulkSheetSource::outputCopy: return "outputCopy";
    case BulkSheetSource::outputCopyWithDifferentInputColumns: return "outputCopyWithDifferentInputColumns";
    }
    return {};
}

} // namespace QuarloCore
