// Reading dates with a date pattern, as the platform's date formatter does (ICU).
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace QuarloCore {

using UnixMilliseconds = std::chrono::sys_time<std::chrono::milliseconds>;

// Parses the whole of `text` with the ICU date `pattern` (such as "EEE, dd MMM yyyy HH:mm:ss zzz")
// in `locale` and the time zone named `timeZone`, not lenient. None when the text does not
// parse or parsing stops before its end. Milliseconds keep the result in range for any year the
// calendar accepts.
std::optional<UnixMilliseconds> parseDate(std::string_view text, std::string_view pattern, const char* locale,
                                          std::string_view timeZone);

// The date on the system clock, whose nanoseconds reach only from 1677 to 2262; none for a date
// outside that.
std::optional<std::chrono::system_clock::time_point> systemTime(UnixMilliseconds date);

} // namespace QuarloCore
