#include "services/bulk_service.h"
#include "common/text.h"

#include "platform/unicode.h"

#include <QCoreApplication>

#include <algorithm>

namespace Quarlo {

std::string BulkColumn::title() const {
    const auto trimmed = QuarloCore::trimWhitespaceAndNewlines(name);
    if (!trimmed.empty()) return std::string(trimmed);
    return tr("Column %lld")
        .replace(QStringLiteral("%lld"), QString::number(index + 1))
        .toStdString();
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
