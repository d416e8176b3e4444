#include "batch/bulk_runner.h"

#include "batch/batch_run.h"
#include "batch/bulk_sheet_batch.h"

namespace QuarloCore {

Async<BulkRunResult> BulkRunner::run(BulkSheetFile file, BulkColumnMapping mapping, ReimportMode reimport,
                                     std::function<void(const BulkProgress&)> onProgress) const {
    const int added = file.addNewInputRows(mapping);
    const auto rows = std::make_shared<const std::vector<BulkRow>>(file.rows(mapping));
    const BulkSheetReport report{file.output(), file.source(), added};
    std::vector<BulkRow> items;
    for (const auto& row : *rows)
        if (!row.isDone()) items.push_back(row);
    const int alreadyDone = static_cast<int>(rows->size() - items.size());

    const BatchRun<BulkSheetBatch> batch{std::make_shared<BulkSheetBatch>(std::move(file)),
                                         publisher,
                                         pageBase,
                                         computerName,
                                         reimport,
                                         std::chrono::seconds(60)};
    const auto snapshot =
        co_await batch.run(std::move(items), alreadyDone,
                           [report, rows, onProgress = std::move(onProgress)](const BatchSnapshot<BulkRow>& s) {
                               if (onProgress) onProgress(BulkProgress::make(report, rows, s));
                           });
    co_return BulkRunResult::make(report, rows, snapshot);
}

} // namespace QuarloCore
