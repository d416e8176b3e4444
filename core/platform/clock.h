// Bytes and the continuous clock: CLOCK_BOOTTIME, which keeps counting while the computer sleeps.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace QuarloCore {

using Bytes = std::vector<std::uint8_t>;

struct ContinuousClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ContinuousClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept;
};

// Seconds as a duration of the continuous clock.
inline ContinuousClock::duration seconds(double value) {
    return std::chrono::duration_cast<ContinuousClock::duration>(std::chrono::duration<double>(value));
}

} // namespace QuarloCore
