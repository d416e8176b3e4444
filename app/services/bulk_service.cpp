#include "services/bulk_service.h"

#include "common/text.h"
#include "platform/unicode.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <stdexcept>

namespace Quarlo {

std::string BulkColumn::title() const {
    const auto trimmed = QuarloCore::trimWhitespaceAndNewlines(name);
    if (!trimmed.empty()) return std::string(trimmed);
    return tr("Column %lld").replace(QStringLiteral("%lld"), QString::number(index + 1)).toStdString();
}

BulkColumns::BulkColumns(std::initializer_list<BulkColumn> columns) {
    for (const auto& column : columns) push_back(column);
}

BulkColumns::BulkColumns(const std::vector<BulkColumn>& columns) {
    for (const auto& column : columns) push_back(column);
}

void BulkColumns::reserve(std::size_t columns, std::size_t nameBytes) {
    ends_.reserve(columns);
    names_.reserve(nameBytes);
}

void BulkColumns::push_back(const BulkColumn& column) {
    if (runs_.empty() || column.index != index(size() - 1) + 1) runs_.push_back({size(), column.index});
    if (names_.size() + column.name.size() > UINT32_MAX) throw std::length_error("column names of more than 4 GB");
    names_ += column.name;
    ends_.push_back(static_cast<std::uint32_t>(names_.size()));
}

void BulkColumns::shrink_to_fit() {
    names_.shrink_to_fit();
    ends_.shrink_to_fit();
    runs_.shrink_to_fit();
}

BulkColumn BulkColumns::at(std::size_t ordinal) const {
    if (ordinal >= size()) throw std::out_of_range("no such column");
    return (*this)[ordinal];
}

std::int64_t BulkColumns::index(std::size_t ordinal) const {
    const auto run = std::prev(std::upper_bound(runs_.begin(), runs_.end(), ordinal,
                                                [](std::size_t at, const Run& each) { return at < each.ordinal; }));
    return run->index + static_cast<std::int64_t>(ordinal - run->ordinal);
}

std::string_view BulkColumns::name(std::size_t ordinal) const {
    const std::size_t start = ordinal == 0 ? 0 : ends_[ordinal - 1];
    return std::string_view(names_).substr(start, ends_[ordinal] - start);
}

std::optional<std::size_t> BulkColumns::ordinalOf(std::int64_t index, std::size_t from) const {
    for (std::size_t r = 0; r < runs_.size(); ++r) {
        const std::size_t end = r + 1 < runs_.size() ? runs_[r + 1].ordinal : size();
        const std::int64_t offset = index - runs_[r].index;
        if (offset < 0 || static_cast<std::size_t>(offset) >= end - runs_[r].ordinal) continue;
        const std::size_t ordinal = runs_[r].ordinal + static_cast<std::size_t>(offset);
        if (ordinal >= from) return ordinal;
    }
    return std::nullopt;
}

bool BulkColumns::contains(const BulkColumn& column) const {
    // Positions given twice are looked at each time.
    for (auto ordinal = ordinalOf(column.index); ordinal; ordinal = ordinalOf(column.index, *ordinal + 1))
        if (name(*ordinal) == column.name) return true;
    return false;
}

bool BulkColumns::operator==(const std::vector<BulkColumn>& columns) const {
    if (columns.size() != size()) return false;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].index != index(i) || columns[i].name != name(i)) return false;
    return true;
}

double BulkRowActivity::fraction() const {
    switch (phase) {
    case Phase::preparing:
    case Phase::waitingForReference: return 0;
    case Phase::building:
        if (progress && progress->stage == JobProgress::Stage::encoding)
            return progress->stageFraction <= 0 ? 0 : 0.5 * std::min(progress->stageFraction, 1.0);
        return 0.5;
    case Phase::waitingForUpload: return 0.5;
    case Phase::uploading: return uploadShare(progress);
    }
    return 0;
}

double uploadShare(const std::optional<JobProgress>& progress) {
    if (progress && progress->stageFraction > 0) return 0.5 + 0.5 * std::min(progress->stageFraction, 1.0);
    return 0.5;
}

RunEnding runEnding(bool stopped, const BulkCounts& counts) {
    if (stopped) return RunEnding::stopped;
    if (counts.failed == 0) return RunEnding::complete;
    return counts.published + counts.replaced + counts.skipped > 0 ? RunEnding::completeWithFailures
                                                                   : RunEnding::failed;
}

const char* runEndingSymbol(RunEnding ending) {
    switch (ending) {
    case RunEnding::complete: return "checkmark.circle.fill";
    case RunEnding::completeWithFailures: return "exclamationmark.triangle.fill";
    case RunEnding::failed: return "xmark.circle.fill";
    case RunEnding::stopped: return "stop.circle.fill";
    }
    return "";
}

double runFraction(const BulkCounts& counts, double activeWork) {
    const auto finished = counts.published + counts.replaced + counts.skipped + counts.failed;
    const auto total = finished + counts.left;
    if (total < 1) return 1;
    return std::min((static_cast<double>(finished) + activeWork) / static_cast<double>(total), 1.0);
}

double BulkRunProgress::fraction() const {
    double active = 0;
    for (const auto& row : activeRows) active += row.fraction();
    return runFraction(counts, active);
}

std::set<std::string> BulkRunProgress::replacingFolders() const {
    std::set<std::string> folders;
    for (const auto& row : activeRows)
        if (row.isReplacement && row.folder) folders.insert(*row.folder);
    return folders;
}

std::vector<std::string> newlyReplacedFolders(const std::map<std::int64_t, BulkRowResult>& previous,
                                              const std::map<std::int64_t, BulkRowResult>& current) {
    std::vector<std::string> folders;
    for (const auto& [index, result] : current)
        if (!previous.contains(index))
            if (const auto* replaced = std::get_if<BulkRowResult::Replaced>(&result.value))
                folders.push_back(replaced->location.folder);
    return folders;
}

const std::set<std::string>& bulkSheetExtensions() {
    static const std::set<std::string> extensions{"csv", "tsv", "txt"};
    return extensions;
}

bool isBulkSheetFile(const std::filesystem::path& file) {
    auto extension = file.extension().string();
    if (extension.empty()) return false;
    return bulkSheetExtensions().count(QuarloCore::lowercased(extension.substr(1))) > 0;
}

const std::vector<std::string>& bulkSheetContentTypes() {
    static const std::vector<std::string> types{"text/csv", "text/tab-separated-values", "text/plain"};
    return types;
}

} // namespace Quarlo
