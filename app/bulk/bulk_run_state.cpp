#include "bulk/bulk_run_state.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string_view>
#include <unordered_map>

namespace Quarlo {

namespace {

BulkRowState stateOf(const BulkRowResult& result) {
    return std::visit([](const auto& value) -> BulkRowState { return {value}; }, result.value);
}

BulkRowState stateOf(const BulkRowActivity& activity) {
    switch (activity.phase) {
    case BulkRowActivity::Phase::preparing: return BulkRowState::preparing();
    case BulkRowActivity::Phase::waitingForReference: return BulkRowState::waitingForReference();
    case BulkRowActivity::Phase::building: return BulkRowState::building(activity.progress);
    case BulkRowActivity::Phase::waitingForUpload: return BulkRowState::waitingForUpload();
    case BulkRowActivity::Phase::uploading: return BulkRowState::uploading(activity.progress);
    }
    return BulkRowState::waiting();
}

} // namespace

std::optional<boost::urls::url> BulkTableRow::pageURL() const {
    if (const auto* published = std::get_if<BulkRowState::Published>(&state.value)) return published->location.pageURL;
    if (const auto* replaced = std::get_if<BulkRowState::Replaced>(&state.value)) return replaced->location.pageURL;
    if (const auto* skipped = std::get_if<BulkRowState::Skipped>(&state.value)) return skipped->location.pageURL;
    if (const auto* earlier = std::get_if<BulkRowState::DoneEarlier>(&state.value)) return earlier->result.pageURL;
    return std::nullopt;
}

namespace {

// The state and duration of one row of the report, as the rows of a table show them.
struct RowDerivation {
    const BulkRunProgress& progress;
    std::optional<bool> isStopping;
    const BulkDurations& durations;
    std::map<std::int64_t, const BulkRowActivity*> activities;

    RowDerivation(const BulkRunProgress& report, std::optional<bool> stopping, const BulkDurations& known)
        : progress(report), isStopping(stopping), durations(known) {
        for (const auto& activity : progress.activeRows) activities.emplace(activity.rowIndex, &activity);
    }

    BulkRowState state(const BulkSheetRow& row) const {
        if (const auto result = progress.results.find(row.index); result != progress.results.end())
            return stateOf(result->second);
        if (row.recordedPageURL)
            return BulkRowState::doneEarlier({row.recordedFolder, *row.recordedPageURL, row.recordedStatus});
        if (!isStopping) return BulkRowState::notFinished();
        const auto activity = activities.find(row.index);
        if (activity == activities.end()) return BulkRowState::waiting();
        return *isStopping ? BulkRowState::stopping() : stateOf(*activity->second);
    }

    std::optional<double> duration(const BulkSheetRow& row) const {
        if (row.file)
            if (const auto found = durations.find(*row.file); found != durations.end()) return found->second;
        return std::nullopt;
    }
};

} // namespace

std::vector<BulkTableRow> BulkTableRow::rows(const BulkRunProgress& progress, std::optional<bool> isStopping,
                                             const BulkDurations& durations) {
    const RowDerivation derive(progress, isStopping, durations);
    std::vector<BulkTableRow> table;
    table.reserve(progress.rows.size());
    for (const auto& row : progress.rows) table.push_back(BulkTableRow{row, derive.state(row), derive.duration(row)});
    return table;
}

namespace {

bool samePath(const std::optional<std::filesystem::path>& a, const std::optional<std::filesystem::path>& b) {
    return a.has_value() == b.has_value() && (!a || a->native() == b->native());
}

} // namespace

bool sameSheetRow(const BulkSheetRow& a, const BulkSheetRow& b) {
    return a.index == b.index && samePath(a.file, b.file) && a.title == b.title && a.reference == b.reference &&
           a.recordedFolder == b.recordedFolder && a.recordedStatus == b.recordedStatus &&
           a.recordedPageURL.has_value() == b.recordedPageURL.has_value() &&
           (!a.recordedPageURL || a.recordedPageURL->buffer() == b.recordedPageURL->buffer());
}

bool BulkTableRow::sameAs(const BulkTableRow& other) const {
    return sameSheetRow(row, other.row) && state == other.state && duration == other.duration;
}

std::uint64_t BulkRowsChange::newRevision() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

void BulkRowsChange::merge(const BulkRowsChange& later) {
    if (later.base != revision) base = 0;
    std::vector<std::size_t> both;
    both.reserve(rows.size() + later.rows.size());
    std::set_union(rows.begin(), rows.end(), later.rows.begin(), later.rows.end(), std::back_inserter(both));
    rows = std::move(both);
    revision = later.revision;
}

void BulkRunState::rebuildRows(bool durationsChanged) {
    if (!progress) return;
    const std::uint64_t base = change.revision;
    change = BulkRowsChange{base, BulkRowsChange::newRevision(), {}};
    if (rows.size() != progress->rows.size()) {
        rows = BulkTableRow::rows(*progress, isStopping, durations);
        change.base = 0;
        return;
    }
    // The rows of a long sheet are brought up to date in place: a report changes few of them,
    // and a row that stays the same is neither copied nor made again.
    const RowDerivation derive(*progress, isStopping, durations);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        BulkTableRow& entry = rows[i];
        const BulkSheetRow& row = progress->rows[i];
        bool changed = !sameSheetRow(entry.row, row);
        if (changed) entry.row = row;
        BulkRowState state = derive.state(row);
        if (!(entry.state == state)) {
            entry.state = std::move(state);
            changed = true;
        }
        if (changed || durationsChanged) {
            auto duration = derive.duration(row);
            if (duration != entry.duration) {
                entry.duration = duration;
                changed = true;
            }
        }
        if (changed) change.rows.push_back(i);
    }
}

void BulkRunState::markStopping() {
    isStopping = true;
    if (!progress || rows.size() != progress->rows.size()) return rebuildRows(false);
    const std::uint64_t base = change.revision;
    change = BulkRowsChange{base, BulkRowsChange::newRevision(), {}};
    // A row without an activity derives the same state whether the run stops or not.
    const RowDerivation derive(*progress, true, durations);
    if (derive.activities.empty()) return;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const BulkSheetRow& row = progress->rows[i];
        if (!derive.activities.contains(row.index)) continue;
        BulkRowState state = derive.state(row);
        if (rows[i].state == state) continue;
        rows[i].state = std::move(state);
        change.rows.push_back(i);
    }
}

std::vector<BulkTableRow> BulkRunState::takeEndRows(const BulkRunProgress& ended) {
    std::vector<BulkTableRow> table = std::move(rows);
    rows.clear();
    if (table.size() != ended.rows.size()) return BulkTableRow::rows(ended, std::nullopt, durations);
    const RowDerivation derive(ended, std::nullopt, durations);
    for (std::size_t i = 0; i < table.size(); ++i) {
        BulkTableRow& entry = table[i];
        const BulkSheetRow& row = ended.rows[i];
        // A row keeps its duration, which follows the durations: a file is looked up only for
        // a row that changed (a path's own ordering goes part by part, too slow for each row).
        if (!sameSheetRow(entry.row, row)) {
            entry.row = row;
            entry.duration = derive.duration(row);
        }
        BulkRowState state = derive.state(row);
        if (!(entry.state == state)) entry.state = std::move(state);
    }
    return table;
}

void BulkRunState::addDurations(const BulkDurations& batch) {
    for (const auto& [file, seconds] : batch) durations.insert_or_assign(durations.end(), file, seconds);
    const std::uint64_t base = change.revision;
    change = BulkRowsChange{base, BulkRowsChange::newRevision(), {}};
    // Files are found by their texts: a path's own ordering goes part by part, too slow for a
    // long sheet.
    std::unordered_map<std::string_view, double> seconds;
    seconds.reserve(batch.size());
    for (const auto& [file, value] : batch) seconds.emplace(file.native(), value);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        BulkTableRow& entry = rows[i];
        if (!entry.row.file) continue;
        const auto found = seconds.find(entry.row.file->native());
        if (found == seconds.end() || entry.duration == found->second) continue;
        entry.duration = found->second;
        change.rows.push_back(i);
    }
}

} // namespace Quarlo
