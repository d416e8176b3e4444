#include "adapters/core_bulk_service.h"

#include "adapters/core_conversions.h"
#include "batch/bulk_runner.h"
#include "foundation/bucket.h"
#include "library/library_cache.h"
#include "media/source_info.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/errors.h"
#include "platform/task_group.h"
#include "platform/tasks.h"
#include "publishing/publisher.h"

#include <mutex>
#include <ranges>

namespace Quarlo {

namespace Core = QuarloCore;

namespace BulkConversion {

namespace {

Core::BulkSheetColumn column(const BulkColumn& column) {
    return Core::BulkSheetColumn{static_cast<int>(column.index), column.name};
}

std::optional<Core::BulkSheetColumn> column(const std::optional<BulkColumn>& column) {
    if (!column) return std::nullopt;
    return BulkConversion::column(*column);
}

} // namespace

Core::BulkColumnMapping mapping(const BulkMapping& mapping) {
    return Core::BulkColumnMapping{column(mapping.file), column(mapping.title), column(mapping.reference),
                                   column(mapping.description), column(mapping.existingFolder)};
}

BulkSheetOrigin origin(Core::BulkSheetSource source) {
    switch (source) {
    case Core::BulkSheetSource::input: return BulkSheetOrigin::input;
    case Core::BulkSheetSource::inputAsOutputCopy: return BulkSheetOrigin::inputIsOutputCopy;
    case Core::BulkSheetSource::outputCopy: return BulkSheetOrigin::outputCopy;
    case Core::BulkSheetSource::outputCopyWithDifferentInputColumns:
        return BulkSheetOrigin::outputCopyWithChangedColumns;
    }
    return BulkSheetOrigin::input;
}

BulkRowActivity::Phase phase(Core::BatchPhase phase) {
    switch (phase) {
    case Core::BatchPhase::preparing:
    case Core::BatchPhase::downloading: return BulkRowActivity::Phase::preparing;
    case Core::BatchPhase::waitingForReference: return BulkRowActivity::Phase::waitingForReference;
    case Core::BatchPhase::building: return BulkRowActivity::Phase::building;
    case Core::BatchPhase::waitingForUpload: return BulkRowActivity::Phase::waitingForUpload;
    case Core::BatchPhase::uploading: return BulkRowActivity::Phase::uploading;
    }
    return BulkRowActivity::Phase::preparing;
}

BulkSheetRow row(const Core::BulkRow& row) {
    return BulkSheetRow{row.index, row.file, row.title, row.reference, row.folder, row.pageURL, row.statusText};
}

BulkSheetPreview preview(std::shared_ptr<const Core::BulkSheetFile> file) {
    BulkSheetPreview preview;
    preview.id = Core::randomUUID();
    preview.input = file->input();
    preview.output = file->output();
    preview.origin = origin(file->source());
    // A header may hold millions of cells: the columns and the sample rows are packed as the
    // sheet's records are, without an object per column on the way.
    const auto columns = file->sheet().inputColumns();
    std::size_t nameBytes = 0;
    for (std::size_t k = 0; k < columns.size(); ++k) nameBytes += columns.name(k).size();
    preview.columns.reserve(columns.size(), nameBytes);
    for (std::size_t k = 0; k < columns.size(); ++k)
        preview.columns.push_back(
            BulkColumn{static_cast<std::int64_t>(columns.position(k)), std::string(columns.name(k))});
    const auto& rows = file->sheet().table().rows;
    for (std::size_t r = 1; r < rows.size() && preview.sampleRows.size() < 5; ++r) {
        const auto& row = rows[r];
        preview.sampleRows.emplace_back(std::views::iota(std::size_t{0}, columns.size()) |
                                        std::views::transform([&](std::size_t k) {
                                            const std::size_t position = columns.position(k);
                                            return position < row.size() ? row[position] : std::string_view();
                                        }));
    }
    preview.planner = std::make_shared<CoreBulkSheetPlanner>(std::move(file));
    return preview;
}

} // namespace BulkConversion

BulkPlan CoreBulkSheetPlanner::plan(const BulkMapping& mapping) {
    const Core::BulkColumnMapping columns = BulkConversion::mapping(mapping);
    file_->sheet().validateMapping(columns);
    const auto rows = file_->rows(columns);
    BulkPlan plan;
    plan.rowCount = static_cast<std::int64_t>(rows.size());
    plan.doneCount = std::count_if(rows.begin(), rows.end(), [](const Core::BulkRow& row) { return row.isDone(); });
    if (file_->source() == Core::BulkSheetSource::outputCopy) plan.newRowCount = file_->newInputRowCount(columns);
    return plan;
}

CoreBulkService::CoreBulkService(std::shared_ptr<CorePipeline> pipeline,
                                 std::shared_ptr<Core::LibraryCache> libraryCache, std::string computerName)
    : pipeline_(std::move(pipeline)), libraryCache_(std::move(libraryCache)), computerName_(std::move(computerName)) {}

Async<BulkSheetPreview> CoreBulkService::openSheet(std::filesystem::path sheet) {
    co_await Core::checkCancellation();
    co_return BulkConversion::preview(std::make_shared<const Core::BulkSheetFile>(sheet));
}

Async<BulkSheetPreview> CoreBulkService::reopenSheet(std::filesystem::path sheet, BulkMapping mapping) {
    co_await Core::checkCancellation();
    auto file = std::make_shared<Core::BulkSheetFile>(sheet);
    const Core::BulkColumnMapping columns = BulkConversion::mapping(mapping);
    file->sheet().validateMapping(columns);
    file->requestReimportOfDoneRows(columns);
    co_return BulkConversion::preview(std::move(file));
}

namespace {

// Turns the core's reports into the application's, the rows converted once per row count.
class BulkProgressConverter {
public:
    BulkRunProgress convert(const Core::BulkSheetReport& sheet, const Core::BulkRowCounts& counts,
                            const Core::BulkRows& rows, const Core::BatchResults& results,
                            const std::vector<Core::BatchActiveItem<Core::BulkRow>>& active,
                            std::optional<double> eta) {
        std::lock_guard lock(mutex_);
        if (!rows_ || rows_->size() != rows->size()) {
            auto converted = std::make_shared<std::vector<BulkSheetRow>>();
            converted->reserve(rows->size());
            for (const auto& row : *rows) converted->push_back(BulkConversion::row(row));
            rows_ = std::move(converted);
        }
        BulkRunProgress progress;
        progress.sheet = BulkRunSheet{sheet.output, BulkConversion::origin(sheet.source), sheet.addedRowCount};
        progress.counts = BatchConversion::counts(counts);
        progress.rows = *rows_;
        progress.results = BatchConversion::results(results);
        for (const auto& item : active) {
            std::optional<JobProgress> job;
            if (item.progress) job = fromCore(*item.progress);
            progress.activeRows.push_back(BulkRowActivity{item.item.index, BulkConversion::phase(item.phase),
                                                          item.folder, item.isReplacement, std::move(job)});
        }
        progress.eta = eta;
        return progress;
    }

private:
    std::mutex mutex_;
    std::shared_ptr<const std::vector<BulkSheetRow>> rows_;
};

} // namespace

Async<BulkRunProgress> CoreBulkService::run(BulkRunRequest request, std::function<void(BulkRunProgress)> progress) {
    co_await Core::checkCancellation();
    Core::BulkSheetFile file(request.input);
    auto publisher = std::make_shared<Core::Publisher>(
        pipeline_->publisher(request.access, request.uploadTuning, request.expectedUploadRate, libraryCache_));
    const Core::BulkRunner runner(std::move(publisher), request.access.site.pageURL(), computerName_);
    auto converter = std::make_shared<BulkProgressConverter>();
    const Core::BulkRunResult result = co_await runner.run(
        std::move(file), BulkConversion::mapping(request.mapping), BatchConversion::reimportMode(request.reimport),
        [converter, progress](const Core::BulkProgress& report) {
            if (progress)
                progress(converter->convert(report.sheet, report.counts, report.rows, *report.results,
                                            report.activeRows, report.eta));
        });
    co_return converter->convert(result.sheet, result.counts, result.rows, *result.results, {}, std::nullopt);
}

Async<void> CoreBulkService::readDurations(std::vector<std::filesystem::path> files,
                                           std::function<void(std::map<std::filesystem::path, double>)> durations) {
    struct Pending {
        std::mutex mutex;
        std::map<std::filesystem::path, double> found;
        Core::ContinuousClock::time_point lastDelivery = Core::ContinuousClock::now();
    };
    auto pending = std::make_shared<Pending>();
    const auto deliver = [pending, durations](bool always) {
        std::lock_guard lock(pending->mutex);
        if (pending->found.empty()) return;
        const auto now = Core::ContinuousClock::now();
        if (!always && now - pending->lastDelivery < Core::seconds(deliveryInterval)) return;
        if (durations) durations(std::move(pending->found));
        pending->found.clear();
        pending->lastDelivery = now;
    };
    std::optional<Core::Tools> located;
    try {
        located = pipeline_->tools();
    } catch (...) {
        // Without ffprobe no file can be probed.
        co_return;
    }
    const Core::Tools tools = *located;
    try {
        co_await Core::runBounded(probesAtOnce, files.size(), [&](std::size_t index) -> Async<void> {
            // No probe starts after a cancellation; one that started runs to its end.
            co_await Core::checkCancellation();
            std::optional<double> seconds;
            try {
                const Core::SourceInfo info =
                    co_await Core::uncancellable(Core::SourceInfo::probe(files[index], tools));
                if (info.durationSeconds > 0) seconds = info.durationSeconds;
            } catch (...) {
                // A file that cannot be probed is left out.
            }
            if (seconds) {
                std::lock_guard lock(pending->mutex);
                pending->found[files[index]] = *seconds;
            }
            deliver(false);
        });
    } catch (...) {
        // Only a cancellation ends the probes early; what they found is still delivered.
    }
    deliver(true);
}

void CoreBulkService::setUploadLimit(UploadLimit limit) { pipeline_->setUploadLimit(limit); }

} // namespace Quarlo
