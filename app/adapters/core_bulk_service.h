// The live bulk upload: spreadsheets opened, planned and run through the core library's bulk
// sheets and batch engine.
#pragma once

#include "adapters/batch_conversion.h"
#include "adapters/core_pipeline.h"
#include "batch/bulk_sheet_file.h"
#include "services/bulk_service.h"

#include <memory>
#include <string>

namespace QuarloCore {
class LibraryCache;
}

namespace Quarlo {

namespace BulkConversion {
QuarloCore::BulkColumnMapping mapping(const BulkMapping& mapping);
BulkSheetOrigin origin(QuarloCore::BulkSheetSource source);
BulkRowActivity::Phase phase(QuarloCore::BatchPhase phase);
BulkSheetRow row(const QuarloCore::BulkRow& row);
// The preview of an opened file, with a planner over it.
BulkSheetPreview preview(std::shared_ptr<const QuarloCore::BulkSheetFile> file);
} // namespace BulkConversion

// Counts the rows of one opened sheet, as it was when it was opened.
class CoreBulkSheetPlanner final : public BulkSheetPlanner {
public:
    explicit CoreBulkSheetPlanner(std::shared_ptr<const QuarloCore::BulkSheetFile> file) : file_(std::move(file)) {}
    BulkPlan plan(const BulkMapping& mapping) override;

private:
    std::shared_ptr<const QuarloCore::BulkSheetFile> file_;
};

class CoreBulkService final : public BulkService {
public:
    // Runs write the computer's name into the batch-run record and keep the site's library
    // cache up to date.
    CoreBulkService(std::shared_ptr<CorePipeline> pipeline, std::shared_ptr<QuarloCore::LibraryCache> libraryCache,
                    std::string computerName);

    Async<BulkSheetPreview> openSheet(std::filesystem::path sheet) override;
    Async<BulkSheetPreview> reopenSheet(std::filesystem::path sheet, BulkMapping mapping) override;
    Async<BulkRunProgress> run(BulkRunRequest request, std::function<void(BulkRunProgress)> progress) override;
    Async<void> readDurations(std::vector<std::filesystem::path> files,
                              std::function<void(std::map<std::filesystem::path, double>)> durations) override;
    void setUploadLimit(UploadLimit limit) override;

    static constexpr std::size_t probesAtOnce = 4;
    static constexpr double deliveryInterval = 0.5; // seconds

private:
    std::shared_ptr<CorePipeline> pipeline_;
    std::shared_ptr<QuarloCore::LibraryCache> libraryCache_;
    std::string computerName_;
};

} // namespace Quarlo
