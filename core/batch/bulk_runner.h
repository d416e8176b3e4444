// The bulk upload: the rows of a spreadsheet that are not done yet published through the
// batch engine, each row's progress and result written into the sheet's output copy.
#pragma once

#include "batch/batch_item.h"
#include "batch/bulk_run_report.h"
#include "batch/bulk_sheet.h"
#include "batch/bulk_sheet_file.h"
#include "platform/async.h"

#include <boost/url/url.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace QuarloCore {

class Publisher;

struct BulkRunner {
    std::shared_ptr<const Publisher> publisher; // the pipeline of the site's destination
    boost::urls::url pageBase;                  // where the site's video pages live
    std::string computerName;                   // written into the batch-run record

    BulkRunner(std::shared_ptr<const Publisher> publisher, boost::urls::url pageBase, std::string computerName)
        : publisher(std::move(publisher)), pageBase(std::move(pageBase)), computerName(std::move(computerName)) {}

    // The page of a folder key under pageBase.
    boost::urls::url pageURL(std::string_view folder) const { return QuarloCore::pageURL(folder, pageBase); }

    // Runs the sheet: the output copy first gains the input's new rows, then every row without
    // a page URL is an item of one batch run. `onProgress` is called from the run's tasks, one
    // call at a time. The caller's file is not changed; its output copy on disk is. Throws the
    // sheet's errors, those of the batch run, the output copy's write errors and CancellationError.
    Async<BulkRunResult> run(BulkSheetFile file, BulkColumnMapping mapping, ReimportMode reimport,
                             std::function<void(const BulkProgress&)> onProgress) const;

    // The rows of the sheet as a run starts with them, and the run's items: those without a page URL.
    static BulkRunItems runItems(const BulkSheetFile& file, const BulkColumnMapping& mapping);
};

} // namespace QuarloCore
