// The kind of a batch run.
#pragma once

#include <optional>
#include <string_view>

namespace QuarloCore {

enum class BatchRunKind { vimeoSync, bulkUpload };

// The raw text: "vimeo-sync" or "bulk-upload".
constexpr std::string_view toString(BatchRunKind kind) {
    switch (kind) {
    case BatchRunKind::vimeoSync: return "vimeo-sync";
    case BatchRunKind::bulkUpload: return "bulk-upload";
    }
    return {};
}

// The form a sentence names the kind in: "Vimeo sync" or "bulk upload".
constexpr std::string_view displayName(BatchRunKind kind) {
    switch (kind) {
    case BatchRunKind::vimeoSync: return "Vimeo sync";
    case BatchRunKind::bulkUpload: return "bulk upload";
    }
    return {};
}

constexpr std::optional<BatchRunKind> parseBatchRunKind(std::string_view text) {
    if (text == "vimeo-sync") return BatchRunKind::vimeoSync;
    if (text == "bulk-upload") return BatchRunKind::bulkUpload;
    return std::nullopt;
}

} // namespace QuarloCore
