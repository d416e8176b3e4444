// The batch source of a bulk upload: the rows of one sheet file, whose output copy records
// every row's start and end at once, so that the next run continues from it.
#pragma once

#include "batch/batch_item.h"
#include "batch/batch_run.h"
#include "batch/bulk_row_list.h"
#include "batch/bulk_sheet.h"
#include "batch/bulk_sheet_file.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

class BulkSheetBatch {
public:
    using Item = BulkRow;

    explicit BulkSheetBatch(BulkSheetFile file) : file_(std::move(file)) {}

    BatchRunKind kind() const { return BatchRunKind::bulkUpload; }

    // The folder names that rows without a page URL record for an unfinished publish.
    std::map<int, std::string> reservedFolders(const std::vector<BulkRow>& rows, const BatchContext& context) const;
    std::map<int, std::string> reservedFolders(const BulkRunItems& rows, const BatchContext& context) const;

    // What an earlier run left for the row: its recorded folder checked (an incomplete one of
    // its own deleted), or its existing folder checked for a re-import. Throws only
    // CancellationError; the row's refusals are failed outcomes.
    Async<BatchResume> resume(BulkRow row, ReimportMode mode, BatchContext context) const;

    // The row's file with its title, description and folder name; BatchItemFailure for a row
    // without a file or with no file at its path.
    Async<BatchPreparedItem> prepare(BulkRow row, bool isReplacement, BatchDownloadProgress onDownload) const;

    // Record the row's status in the output copy and save it; the save's error goes on.
    void markStarted(const BulkRow& row, const std::string& folder, bool isReplacement);
    void markFinished(const BulkRow& row, const BulkRowOutcome& outcome);

    // The sheet file as it stands.
    BulkSheetFile file() const;

    // Whether the folder text is destination prefix + one valid folder name; that name.
    static std::optional<std::string> siteFolderName(std::string_view folder, std::string_view prefix);

private:
    Async<BatchResume> checkUnfinishedFolder(BulkRow row, std::string folder, bool reimport,
                                             BatchContext context) const;
    Async<BatchResume> checkExistingFolder(BulkRow row, std::string name, BatchContext context) const;

    mutable std::mutex mutex_;
    BulkSheetFile file_;
};

} // namespace QuarloCore
