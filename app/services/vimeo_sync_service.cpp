#include "services/vimeo_sync_service.h"

#include <algorithm>

namespace Quarlo {

double VimeoItemActivity::fraction() const {
    switch (phase) {
    case Phase::preparing: return 0;
    case Phase::downloading: return 0.25 * downloadFraction.value_or(0);
    case Phase::building:
        if (progress && progress->stage == JobProgress::Stage::encoding)
            return 0.25 + (progress->stageFraction <= 0 ? 0 : 0.25 * std::min(progress->stageFraction, 1.0));
        return 0.5;
    case Phase::waitingForUpload: return 0.5;
    case Phase::uploading:
        if (progress && progress->stageFraction > 0) return 0.5 + 0.5 * std::min(progress->stageFraction, 1.0);
        return 0.5;
    }
    return 0;
}

double VimeoRunProgress::fraction() const {
    const auto finished = counts.published + counts.replaced + counts.skipped + counts.failed;
    const auto total = finished + counts.left;
    if (total < 1) return 1;
    double done = static_cast<double>(finished);
    for (const auto& item : activeItems) done += item.fraction();
    return std::min(done / static_cast<double>(total), 1.0);
}

std::set<std::string> VimeoRunProgress::replacingFolders() const {
    std::set<std::string> folders;
    for (const auto& item : activeItems)
        if (item.isReplacement && item.folder) folders.insert(*item.folder);
    return folders;
}

} // namespace Quarlo
