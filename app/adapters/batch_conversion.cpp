#include "adapters/batch_conversion.h"

namespace Quarlo::BatchConversion {

namespace Core = QuarloCore;

Core::ReimportMode reimportMode(ReimportMode mode) {
    switch (mode) {
    case ReimportMode::skip: return Core::ReimportMode::skip;
    case ReimportMode::videoAndAudio: return Core::ReimportMode::videoAndAudio;
    case ReimportMode::audioOnly: return Core::ReimportMode::audioOnly;
    }
    return Core::ReimportMode::skip;
}

BulkRowResult rowResult(const Core::BulkRowOutcome& outcome) {
    const auto location = [](const Core::BulkPublishedLocation& at) { return BulkLocation{at.folder, at.pageURL}; };
    return std::visit(
        [&location](const auto& value) -> BulkRowResult {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Core::BulkRowOutcome::Published>)
                return BulkRowResult::published(location(value.location));
            else if constexpr (std::is_same_v<T, Core::BulkRowOutcome::Replaced>)
                return BulkRowResult::replaced(location(value.location), value.problem);
            else if constexpr (std::is_same_v<T, Core::BulkRowOutcome::Skipped>)
                return BulkRowResult::skipped(location(value.location));
            else
                return BulkRowResult::failed(value.message);
        },
        outcome.value);
}

BulkCounts counts(const Core::BulkRowCounts& counts) {
    return BulkCounts{counts.alreadyDone, counts.published, counts.replaced,
                      counts.skipped,     counts.failed,    counts.left};
}

std::map<std::int64_t, BulkRowResult> results(const std::map<int, Core::BulkRowOutcome>& outcomes) {
    std::map<std::int64_t, BulkRowResult> converted;
    for (const auto& [index, outcome] : outcomes) converted.emplace(index, rowResult(outcome));
    return converted;
}

} // namespace Quarlo::BatchConversion
