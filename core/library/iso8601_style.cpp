#include "library/iso8601_style.h"

#include "platform/date_format.h"

#include <cstdio>

namespace QuarloCore {

namespace {

// The value of `count` ASCII digits at `text[at]`, or -1.
int digits(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

std::string ISO8601Style::format(Timestamp time) const {
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(time);
    const auto day = floor<days>(seconds);
    const year_month_day date(day);
    const hh_mm_ss clock(seconds - day);
    char text[32];
    std::snprintf(text, sizeof text,
                  "%04d-%02u-%02u"
                  "T"
                  "%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

std::optional<Timestamp> ISO8601Style::parse(std::string_view text) const {
    using namespace std::chrono;
    // 2025-03-07T09:15:00Z
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    const int y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
    const int h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
    if (y < 0 || mo < 0 || d < 0 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return std::nullopt;
    const year_month_day date{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
    if (!date.ok()) return std::nullopt;
    // The clock counts nanoseconds in 64 bits, about 1678 to 2261: a date outside is refused,
    // not wrapped around into another.
    return systemTime(sys_days(date) + hours(h) + minutes(mi) + std::chrono::seconds(s));
}

const ISO8601Style& iso8601Style() {
    static const ISO8601Style style;
    return style;
}

} // namespace QuarloCore
