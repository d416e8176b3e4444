// The progress of one video job.
#pragma once

#include <cstdint>
#include <optional>

namespace Quarlo {

struct JobProgress {
    enum class Stage { encoding, packaging, reviewingPoster, uploading };

    Stage stage = Stage::encoding;
    double stageFraction = 0;
    std::optional<double> stageETA;
    std::optional<double> totalETA;
    std::optional<double> encodeSpeed;
    std::uint64_t uploadedBytes = 0;
    std::uint64_t uploadTotalBytes = 0;
    std::optional<double> uploadRate;
    bool operator==(const JobProgress&) const = default;
};

} // namespace Quarlo
