#include "batch/bulk_time_estimate.h"

#include <algorithm>
#include <cmath>

namespace QuarloCore {

std::optional<double> BulkTimeEstimate::secondsLeft(const WorkLeft& work) const {
    const double ratio =
        builtExpectedBytes > 0 ? static_cast<double>(builtBytes) / static_cast<double>(builtExpectedBytes) : 1;
    double upload = static_cast<double>(work.uploadBytes);
    double build = 0;
    double pending = work.notStarted;
    if (work.current) {
        if (const auto* building = std::get_if<CurrentBuild::Building>(&work.current->value)) {
            const double expected = static_cast<double>(building->expectedBytes);
            const double buildShare = building->fraction <= 0 ? 1 : 1 - std::min(building->fraction, 1.0);
            upload += ratio * expected;
            build += buildShare * expected;
        } else if (const auto* built = std::get_if<CurrentBuild::Built>(&work.current->value)) {
            upload += static_cast<double>(built->bytes);
        } else {
            pending += 1;
        }
    }
    if (pending > 0) {
        if (inspectedCount == 0) return std::nullopt;
        const double estimated = pending * (static_cast<double>(inspectedBytes) / inspectedCount);
        upload += ratio * estimated;
        build += estimated;
    }
    if (upload == 0 && build == 0) return 0.0;
    if (!uploadRate) return std::nullopt;
    const double uploadSeconds = upload / *uploadRate;
    if (builtExpectedBytes == 0 || buildSeconds <= 0) return uploadSeconds;
    const double buildSpeed = static_cast<double>(builtExpectedBytes) / buildSeconds;
    return std::max(uploadSeconds, build / buildSpeed);
}

void BulkTimeEstimate::noteUploadRate(std::optional<double> rate) {
    if (rate && std::isfinite(*rate) && *rate > 0) uploadRate = rate;
}

} // namespace QuarloCore
