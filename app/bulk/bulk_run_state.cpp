#include "bulk/bulk_run_state.h"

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

std::vector<BulkTableRow> BulkTableRow::rows(const BulkRunProgress& progress, std::optional<bool> isStopping,
                                             const BulkDurations& durations) {
    std::map<std::int64_t, const BulkRowActivity*> activities;
    for (const auto& activity : progress.activeRows) activities.emplace(activity.rowIndex, &activity);

    std::vector<BulkTableRow> table;
    table.reserve(progress.rows.size());
    for (const auto& row : progress.rows) {
        BulkTableRow entry{row, BulkRowState::waiting(), std::nullopt};
        const auto activity = activities.find(row.index);
        if (const auto result = progress.results.find(row.index); result != progress.results.end()) {
            entry.state = stateOf(result->second);
        } else if (row.recordedPageURL) {
            entry.state = BulkRowState::doneEarlier({row.recordedFolder, *row.recordedPageURL, row.recordedStatus});
        } else if (!isStopping) {
            entry.state = BulkRowState::notFinished();
        } else if (activity == activities.end()) {
            entry.state = BulkRowState::waiting();
        } else {
            entry.state = *isStopping ? BulkRowState::stopping() : stateOf(*activity->second);
        }
        if (row.file)
            if (const auto duration = durations.find(*row.file); duration != durations.end())
                entry.duration = duration->second;
        table.push_back(std::move(entry));
    }
    return table;
}

void BulkRunState::rebuildRows() {
    if (progress) rows = BulkTableRow::rows(*progress, isStopping, durations);
}

} // namespace Quarlo
