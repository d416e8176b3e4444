// The most videos that one batch run may publish, and what the user reads once it is reached.
#pragma once

#include <cstdint>
#include <string>

namespace Quarlo {

struct VideoLimit {
    std::int64_t maximum = 0;
    std::string refusal;
    bool operator==(const VideoLimit&) const = default;
};

} // namespace Quarlo
