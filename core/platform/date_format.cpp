#include "platform/date_format.h"

#include <unicode/udat.h>
#include <unicode/ustring.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace QuarloCore {

namespace {

std::u16string utf16(std::string_view text) {
    std::u16string out(text.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

struct FormatCloser {
    void operator()(UDateFormat* format) const { udat_close(format); }
};

} // namespace

std::optional<UnixMilliseconds> parseDate(std::string_view text, std::string_view pattern, const char* locale,
                                          std::string_view timeZone) {
    const std::u16string zone = utf16(timeZone);
    const std::u16string patternText = utf16(pattern);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UDateFormat, FormatCloser> format(
        udat_open(UDAT_PATTERN, UDAT_PATTERN, locale, reinterpret_cast<const UChar*>(zone.data()),
                  static_cast<int32_t>(zone.size()), reinterpret_cast<const UChar*>(patternText.data()),
                  static_cast<int32_t>(patternText.size()), &status));
    if (U_FAILURE(status) || !format) return std::nullopt;
    udat_setLenient(format.get(), false);

    const std::u16string input = utf16(text);
    if (input.empty() && !text.empty()) return std::nullopt;
    int32_t position = 0;
    const UDate date = udat_parse(format.get(), reinterpret_cast<const UChar*>(input.data()),
                                  static_cast<int32_t>(input.size()), &position, &status);
    if (U_FAILURE(status) || position != static_cast<int32_t>(input.size()) || !std::isfinite(date))
        return std::nullopt;
    // The calendar's dates lie far inside this range; the check keeps the conversion defined.
    constexpr double limit = 9.0e18;
    if (date > limit || date < -limit) return std::nullopt;
    return UnixMilliseconds(std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(date))));
}

std::optional<std::chrono::system_clock::time_point> systemTime(UnixMilliseconds date) {
    using std::chrono::system_clock;
    // The bounds in milliseconds round toward zero, so that each converts back without overflow.
    constexpr auto earliest = std::chrono::duration_cast<std::chrono::milliseconds>(system_clock::duration::min());
    constexpr auto latest = std::chrono::duration_cast<std::chrono::milliseconds>(system_clock::duration::max());
    if (date.time_since_epoch() < earliest || date.time_since_epoch() > latest) return std::nullopt;
    return std::chrono::time_point_cast<system_clock::duration>(date);
}

} // namespace QuarloCore
