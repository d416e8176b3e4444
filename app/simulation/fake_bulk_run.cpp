// The run of FakeBulkService: a two-stage pipeline of rows (one builds while the one before it
// uploads) stepped on the simulated clock.
#include "common/formatting.h"
#include "platform/unicode.h"
#include "simulation/fake_bulk_service.h"
#include "simulation/simulated_location.h"
#include "simulation/simulated_text.h"

#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cmath>

namespace Quarlo {

namespace asio = QuarloCore::asio;

struct FakeBulkService::Simulation {
    struct Job {
        BulkSheetRow row;
        std::string folder;
        bool isReplacement = false;
        double done = 0;
    };

    const Configuration& configuration;
    SiteSettings site;
    ReimportMode reimport;
    BulkRunSheet sheet;
    std::vector<BulkSheetRow> rows;
    std::vector<BulkSheetRow> queue; // front first
    std::optional<BulkSheetRow> preparing;
    std::optional<Job> building;
    std::optional<Job> built;
    std::optional<Job> uploading;
    std::map<std::int64_t, BulkRowResult> results;
    BulkCounts counts;
    std::set<std::string> takenFolders;
    std::map<std::string, std::string> referenceFolders;
    std::set<std::string> replacedFolders;

    Simulation(const Configuration& configuration, const BulkRunRequest& request, BulkRunSheet sheet,
               std::vector<BulkSheetRow> rows, const std::map<std::int64_t, BulkRowResult>& recorded)
        : configuration(configuration), site(request.access.site), reimport(request.reimport), sheet(std::move(sheet)),
          rows(std::move(rows)) {
        for (const auto& row : this->rows)
            if (!row.recordedPageURL) queue.push_back(row);
        counts.alreadyDone = static_cast<std::int64_t>(this->rows.size() - queue.size());
        counts.left = static_cast<std::int64_t>(queue.size());
        for (const auto& [reference, folder] : configuration.existingFolders) takenFolders.insert(folder);
        for (const auto& [index, result] : recorded)
            if (const auto location = locationOf(result)) takenFolders.insert(location->folder);
        referenceFolders = configuration.existingFolders;
        for (const auto& row : this->rows)
            if (row.reference && row.recordedFolder && row.recordedPageURL)
                referenceFolders[*row.reference] = *row.recordedFolder;
    }

    bool isFinished() const { return queue.empty() && !preparing && !building && !built && !uploading; }

    BulkLocation location(const std::string& folder) const {
        return BulkLocation{folder, simulatedPageURL(site, folder)};
    }

    void record(std::vector<std::pair<std::int64_t, BulkRowResult>>& finished, const BulkSheetRow& row,
                BulkRowResult result) {
        results[row.index] = result;
        --counts.left;
        std::visit(
            [this](const auto& value) {
                using Case = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<Case, BulkRowResult::Published>)
                    ++counts.published;
                else if constexpr (std::is_same_v<Case, BulkRowResult::Replaced>)
                    ++counts.replaced;
                else if constexpr (std::is_same_v<Case, BulkRowResult::Skipped>)
                    ++counts.skipped;
                else
                    ++counts.failed;
            },
            result.value);
        finished.emplace_back(row.index, std::move(result));
    }

    std::string newFolderName(const BulkSheetRow& row) const {
        std::string base;
        if (row.title)
            base = *row.title;
        else if (row.file)
            base = row.file->stem().string();
        std::string slug = makeSlug(base);
        if (slug.empty()) slug = "video";
        for (std::int64_t n = 0;; ++n) {
            std::string candidate = n == 0 ? slug : slug + "-" + std::to_string(n);
            if (!site.folderPath.empty()) candidate = site.folderPath + "/" + candidate;
            if (!takenFolders.contains(candidate)) return candidate;
        }
    }

    bool hasFailureMarker(const BulkSheetRow& row) const {
        return row.file && QuarloCore::lowercased(row.file->filename().string()).find(configuration.failureMarker) !=
                               std::string::npos;
    }

    // One step at upload rate `rate`; the rows finished in it, in the order they finished.
    std::vector<std::pair<std::int64_t, BulkRowResult>> tick(double rate) {
        std::vector<std::pair<std::int64_t, BulkRowResult>> finished;
        const double step = configuration.simulatedSecondsPerTick;
        const double rowBytes = static_cast<double>(configuration.rowBytes);
        if (uploading) {
            uploading->done = std::min(uploading->done + rate * step, rowBytes);
            if (hasFailureMarker(uploading->row) && uploading->done >= rowBytes * 0.5) {
                record(finished, uploading->row, BulkRowResult::failed(SimulatedError::uploadFailed().description()));
                uploading.reset();
            } else if (uploading->done >= rowBytes) {
                auto done = location(uploading->folder);
                if (uploading->row.reference) referenceFolders[*uploading->row.reference] = uploading->folder;
                if (uploading->isReplacement) {
                    replacedFolders.insert(uploading->folder);
                    record(finished, uploading->row, BulkRowResult::replaced(std::move(done), std::nullopt));
                } else {
                    record(finished, uploading->row, BulkRowResult::published(std::move(done)));
                }
                uploading.reset();
            }
        }
        if (building) {
            building->done += step;
            if (building->done >= configuration.buildSeconds) {
                built = std::move(building);
                building.reset();
            }
        }
        if (!uploading && built) {
            uploading = std::move(built);
            uploading->done = 0;
            built.reset();
        }
        if (preparing) {
            const BulkSheetRow row = std::move(*preparing);
            preparing.reset();
            decide(finished, row);
        }
        if (!preparing && !building && !built && !queue.empty()) {
            preparing = queue.front();
            queue.erase(queue.begin());
        }
        return finished;
    }

    void decide(std::vector<std::pair<std::int64_t, BulkRowResult>>& finished, const BulkSheetRow& row) {
        if (!row.file) {
            record(finished, row, BulkRowResult::failed(SimulatedError::noFile().description()));
            return;
        }
        if (row.recordedFolder) {
            if (reimport == ReimportMode::skip)
                record(finished, row, BulkRowResult::published(location(*row.recordedFolder)));
            else
                building = Job{row, *row.recordedFolder, true, 0};
            return;
        }
        if (row.reference)
            if (const auto found = referenceFolders.find(*row.reference); found != referenceFolders.end()) {
                const std::string folder = found->second;
                if (reimport == ReimportMode::skip || replacedFolders.contains(folder))
                    record(finished, row, BulkRowResult::skipped(location(folder)));
                else
                    building = Job{row, folder, true, 0};
                return;
            }
        std::string name = newFolderName(row);
        takenFolders.insert(name);
        building = Job{row, std::move(name), false, 0};
    }

    double eta() const {
        const double perRow = std::max(configuration.buildSeconds,
                                       static_cast<double>(configuration.rowBytes) / configuration.networkRate);
        const double tickSeconds = std::chrono::duration<double>(configuration.tick).count();
        return perRow * static_cast<double>(counts.left) * tickSeconds / configuration.simulatedSecondsPerTick;
    }

    BulkRowActivity activity(const Job& job, BulkRowActivity::Phase phase) const {
        return BulkRowActivity{job.row.index, phase, job.folder, job.isReplacement, std::nullopt};
    }

    BulkRunProgress progress() const {
        BulkRunProgress progress{sheet, counts, rows, results, {}, eta()};
        if (preparing)
            progress.activeRows.push_back(BulkRowActivity{preparing->index, BulkRowActivity::Phase::preparing});
        if (building) {
            auto active = activity(*building, BulkRowActivity::Phase::building);
            const double fraction = building->done / configuration.buildSeconds;
            JobProgress job;
            if (fraction < 0.8) {
                job.stage = JobProgress::Stage::encoding;
                job.stageFraction = fraction / 0.8;
                job.encodeSpeed = 4.2;
            } else {
                job.stage = JobProgress::Stage::packaging;
            }
            active.progress = job;
            progress.activeRows.push_back(std::move(active));
        }
        if (built) progress.activeRows.push_back(activity(*built, BulkRowActivity::Phase::waitingForUpload));
        if (uploading) {
            auto active = activity(*uploading, BulkRowActivity::Phase::uploading);
            JobProgress job;
            job.stage = JobProgress::Stage::uploading;
            job.stageFraction = uploading->done / static_cast<double>(configuration.rowBytes);
            job.uploadedBytes = uploading->done > 0 ? static_cast<std::uint64_t>(uploading->done) : 0;
            job.uploadTotalBytes = configuration.rowBytes;
            job.uploadRate = configuration.networkRate;
            active.progress = job;
            progress.activeRows.push_back(std::move(active));
        }
        std::stable_sort(progress.activeRows.begin(), progress.activeRows.end(),
                         [](const BulkRowActivity& a, const BulkRowActivity& b) { return a.rowIndex < b.rowIndex; });
        return progress;
    }
};

std::vector<BulkSheetRow> FakeBulkService::sheetRows(const BulkRunRequest& request,
                                                     const std::map<std::int64_t, BulkRowResult>& recorded,
                                                     const std::map<std::int64_t, std::string>& marks) const {
    std::vector<BulkSheetRow> rows;
    for (const auto& [index, cells] : sheet_.nonBlankRows()) {
        const auto cell = [&](const std::optional<BulkColumn>& column) -> std::optional<std::string> {
            if (!column || column->index < 0 || static_cast<std::size_t>(column->index) >= cells->size())
                return std::nullopt;
            std::string text(QuarloCore::trimWhitespaceAndNewlines((*cells)[static_cast<std::size_t>(column->index)]));
            if (text.empty()) return std::nullopt;
            return text;
        };
        BulkSheetRow row;
        row.index = index;
        if (const auto file = cell(request.mapping.file))
            row.file = file->starts_with("/") ? std::filesystem::path(*file) : request.input.parent_path() / *file;
        row.title = cell(request.mapping.title);
        row.reference = cell(request.mapping.reference);
        const auto result = recorded.find(index);
        const auto mark = marks.find(index);
        const auto location = result == recorded.end() ? std::nullopt : locationOf(result->second);
        if (location) {
            row.recordedFolder = location->folder;
            row.recordedPageURL = location->pageURL;
        } else if (mark != marks.end()) {
            row.recordedFolder = mark->second;
        }
        if (result != recorded.end()) {
            row.recordedStatus = std::visit(
                [](const auto& value) -> std::string {
                    using Case = std::decay_t<decltype(value)>;
                    if constexpr (std::is_same_v<Case, BulkRowResult::Published>)
                        return "Published";
                    else if constexpr (std::is_same_v<Case, BulkRowResult::Replaced>)
                        return "Re-imported";
                    else if constexpr (std::is_same_v<Case, BulkRowResult::Skipped>)
                        return "Skipped: already in the bucket (" + value.location.folder + ")";
                    else
                        return "Failed: " + value.message;
                },
                result->second.value);
        } else if (mark != marks.end()) {
            row.recordedStatus = "To re-import";
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

Async<void> FakeBulkService::cleanUp() {
    try {
        co_await sleep_(configuration_.cleanupTime);
    } catch (...) {}
}

Async<BulkRunProgress> FakeBulkService::run(BulkRunRequest request, std::function<void(BulkRunProgress)> onProgress) {
    {
        std::lock_guard lock(mutex_);
        state_.lastRunRequest = request;
    }
    co_await sleep_(configuration_.latency);
    if (configuration_.unreadableFolder) throw SimulatedError::unreadableFolder(*configuration_.unreadableFolder);
    checkMapping(request.mapping, sheet_.header);

    std::optional<std::map<std::int64_t, BulkRowResult>> recorded;
    std::map<std::int64_t, std::string> marks;
    {
        std::lock_guard lock(mutex_);
        if (const auto found = state_.records.find(request.input); found != state_.records.end())
            recorded = found->second;
        if (const auto found = state_.reimportRequests.find(request.input); found != state_.reimportRequests.end())
            marks = found->second;
    }
    const std::map<std::int64_t, BulkRowResult> none;
    BulkRunSheet sheet{outputURL(request.input),
                       recorded || !marks.empty() ? BulkSheetOrigin::outputCopy : BulkSheetOrigin::input, 0};
    Simulation simulation(configuration_, request, std::move(sheet),
                          sheetRows(request, recorded ? *recorded : none, marks), recorded ? *recorded : none);

    bool stopped = false;
    while (true) {
        onProgress(simulation.progress());
        if (simulation.isFinished()) {
            auto last = simulation.progress();
            last.eta = 0;
            co_return last;
        }
        if (co_await QuarloCore::isCancelled()) {
            stopped = true;
            break;
        }
        try {
            co_await sleep_(configuration_.tick);
        } catch (const QuarloCore::CancellationError&) {
            stopped = true;
        }
        if (stopped) break;
        const auto executor = co_await asio::this_coro::executor;
        co_await asio::post(executor, asio::use_awaitable);

        double rate = configuration_.networkRate;
        {
            std::lock_guard lock(mutex_);
            if (const auto megabits = state_.uploadLimit.megabits())
                rate = std::min(rate, static_cast<double>(*megabits) * 1'000'000 * 0.125);
        }
        const auto finished = simulation.tick(rate);
        if (!finished.empty()) {
            std::lock_guard lock(mutex_);
            for (const auto& [index, result] : finished) {
                state_.records[request.input][index] = result;
                if (locationOf(result))
                    if (const auto marked = state_.reimportRequests.find(request.input);
                        marked != state_.reimportRequests.end())
                        marked->second.erase(index);
            }
        }
    }
    co_await QuarloCore::uncancellable(cleanUp());
    throw QuarloCore::CancellationError();
}

} // namespace Quarlo
