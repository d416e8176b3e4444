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
    case Phase::uploading: return uploadShare(progress);
    }
    return 0;
}

double VimeoRunProgress::fraction() const {
    double active = 0;
    for (const auto& item : activeItems) active += item.fraction();
    return runFraction(counts, active);
}

std::set<std::string> VimeoRunProgress::replacingFolders() const {
    std::set<std::string> folders;
    for (const auto& item : activeItems)
        if (item.isReplacement && item.folder) folders.insert(*item.folder);
    return folders;
}

} // namespace Quarlo
