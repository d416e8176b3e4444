// The live bulk upload: spreadsheets opened, planned and run through the core library's bulk
// sheets and batch engine.
#pragma once

#include "adapters/batch_conversion.h"
#include "adapters/bucket_maker.h"
#include "batch/bulk_sheet_file.h"
#include "services/bulk_service.h"

#include <memory>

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
    CoreBulkService(BatchPipeline pipeline, BucketMaker makeBucket);

    Async<BulkSheetPreview> openSheet(std::filesystem::path sheet) override;
    Async<BulkSheetPreview> reopenSheet(std::filesystem::path sheet, BulkMapping mapping) override;
    Async<BulkRunProgress> run(BulkRunRequest request, std::function<void(BulkRunProgress)> progress) override;
    Async<void> readDurations(std::vector<std::filesystem::path> files,
                              std::function<void(std::map<std::filesystem::path, double>)> durations) override;
    void setUploadLimit(UploadLimit limit) override;

    static constexpr std::size_t probesAtOnce = 4;
    static constexpr double deliveryInterval = 0.5;  // seconds

private:
    BatchPipeline pipeline_;
    BucketMaker makeBucket_;
};

} // namespace Quarlo
