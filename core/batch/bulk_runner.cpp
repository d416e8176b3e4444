#include "batch/bulk_runner.h"

#include "batch/batch_run.h"
#include "batch/bulk_sheet_batch.h"

namespace QuarloCore {

BulkRunItems BulkRunner::runItems(const BulkSheetFile& file, const BulkColumnMapping& mapping) {
    auto rows = std::make_shared<const BulkRowList>(file.rowList(mapping));
    auto places = std::make_shared<std::vector<std::uint32_t>>();
    for (std::size_t i = 0; i < rows->size(); ++i)
        if (!rows->isDone(i)) places->push_back(static_cast<std::uint32_t>(i));
    places->shrink_to_fit();
    return {std::move(rows), std::move(places)};
}

Async<BulkRunResult> BulkRunner::run(BulkSheetFile file, BulkColumnMapping mapping, ReimportMode reimport,
                                     std::function<void(const BulkProgress&)> onProgress) const {
    const int added = file.addNewInputRows(mapping);
    const BulkRunItems items = runItems(file, mapping);
    const BulkRows rows = items.rows;
    const BulkSheetReport report{file.output(), file.source(), added};
    const int alreadyDone = static_cast<int>(rows->size() - items.size());

    const BatchRun<BulkSheetBatch> batch{std::make_shared<BulkSheetBatch>(std::move(file)),
                                         publisher,
                                         pageBase,
                                         computerName,
                                         reimport,
                                         std::chrono::seconds(60)};
    const auto snapshot = co_await batch.run(
        items, alreadyDone, [report, rows, onProgress = std::move(onProgress)](const BatchSnapshot<BulkRow>& s) {
            if (onProgress) onProgress(BulkProgress::make(report, rows, s));
        });
    co_return BulkRunResult::make(report, rows, snapshot);
}

} // namespace QuarloCore
