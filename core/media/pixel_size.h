// A size in pixels.
#pragma once

#include <cstdint>

namespace QuarloCore {

struct PixelSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

} // namespace QuarloCore
