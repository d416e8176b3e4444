// The one text form of every timestamp the core library keeps as text: ISO 8601 in UTC to the
// whole second, such as 2025-03-07T09:15:00Z.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace QuarloCore {

using Timestamp = std::chrono::system_clock::time_point;

class ISO8601Style {
public:
    // Four-digit year, "-", month, "-", day, "T", hours, ":", minutes, ":", seconds, "Z"; a
    // fraction of a second is cut off.
    std::string format(Timestamp time) const;
    // Exactly the form that format writes; none for any other text or an impossible date.
    std::optional<Timestamp> parse(std::string_view text) const;
};

// The shared style, made on first use and only read afterwards.
const ISO8601Style& iso8601Style();

} // namespace QuarloCore
