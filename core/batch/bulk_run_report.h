// What a bulk upload reports: which spreadsheet it read and writes, its progress while it
// runs, and its result.
#pragma once

#include "batch/batch_item.h"
#include "batch/batch_run_state.h"
#include "batch/bulk_row_list.h"
#include "batch/bulk_row_outcome.h"
#include "batch/bulk_sheet.h"
#include "batch/bulk_sheet_file.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace QuarloCore {

// Which spreadsheet a bulk upload read (BulkSheetSource, as its sheet file names the origin)
// and which it writes.
struct BulkSheetReport {
    std::filesystem::path output; // the output copy the run writes
    BulkSheetSource source = BulkSheetSource::input;
    int addedRowCount = 0; // rows appended to an existing output copy; 0 unless outputCopy
    bool operator==(const BulkSheetReport&) const = default;
};

// A bulk upload while it runs.
struct BulkProgress {
    BulkSheetReport sheet;
    BulkRowCounts counts;
    BulkRows rows = std::make_shared<const BulkRowList>(); // every row of the sheet, in sheet order
    std::shared_ptr<const BatchResults> results = std::make_shared<const BatchResults>();
    std::vector<BatchActiveItem<BulkRow>> activeRows; // ascending row index
    std::optional<double> eta;
    bool operator==(const BulkProgress& other) const {
        return sheet == other.sheet && counts == other.counts && *rows == *other.rows && *results == *other.results &&
               activeRows == other.activeRows && eta == other.eta;
    }

    // From one snapshot of the run, with the report and every row of the sheet.
    static BulkProgress make(BulkSheetReport sheet, BulkRows rows, const BatchSnapshot<BulkRow>& snapshot) {
        return BulkProgress{std::move(sheet), snapshot.counts,      std::move(rows),
                            snapshot.results, snapshot.activeItems, snapshot.eta};
    }
};

// The end of a bulk upload, from the run's last snapshot.
struct BulkRunResult {
    BulkSheetReport sheet;
    BulkRowCounts counts;
    BulkRows rows = std::make_shared<const BulkRowList>();
    std::shared_ptr<const BatchResults> results = std::make_shared<const BatchResults>();
    bool operator==(const BulkRunResult& other) const {
        return sheet == other.sheet && counts == other.counts && *rows == *other.rows && *results == *other.results;
    }

    static BulkRunResult make(BulkSheetReport sheet, BulkRows rows, const BatchSnapshot<BulkRow>& snapshot) {
        return BulkRunResult{std::move(sheet), snapshot.counts, std::move(rows), snapshot.results};
    }
};

} // namespace QuarloCore
