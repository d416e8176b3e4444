// Short texts of numbers for the windows, the embed code of a video, slugs, version comparison
// and the resolution choices of the library filter.
#pragma once

#include "common/names.h"

#include <boost/url/url_view.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quarlo {

// The locale name of the formatting functions for the user's current locale ("en_US").
std::string currentLocaleName();

// A picture size in pixels.
struct VideoSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const VideoSize&) const = default;
};

// `locale` is an ICU locale name ("en_US", "de_DE"). Rounding is to the nearest, ties to even.
std::string formatFixed(double value, int fractionDigits, const std::string& locale);
std::string formatByteCount(std::uint64_t bytes, const std::string& locale);
std::string formatBitRate(double bytesPerSecond, const std::string& locale);
std::string formatShortDuration(double seconds);
std::string formatFrameTime(double seconds, const std::string& locale);
// Localized in the current locale.
std::string formatTimeLeft(double seconds);
std::string formatFrameRate(double framesPerSecond, const std::string& locale);

std::string embedCode(boost::urls::url_view address, std::string_view title, std::optional<VideoSize> size);
std::string makeSlug(std::string_view text);
// Whether `version` (none counts as oldest) is older than `reference`, dotted numbers compared.
bool versionIsOlder(const std::optional<std::string>& version, std::string_view reference);

// Numbers and dates of the batch windows, in `locale`: an integer with digit grouping; a
// number with grouping and between `minimumFraction` and `maximumFraction` fraction digits, a
// half rounded up (62.25 with one digit is 62.3); a
// fraction of 1 as a whole percent, clamped to 0–100%; `date` relative to `now` in words
// ("yesterday", "in 3 hours", "2 weeks ago") with unit names written in full.
std::string formatGroupedInteger(std::int64_t value, const std::string& locale);
std::string formatDecimal(double value, int minimumFraction, int maximumFraction, const std::string& locale);
std::string formatPercent(double fraction, const std::string& locale);
std::string formatRelativeDate(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now,
                               const std::string& locale);

// The fields of the ICU date `skeleton` ("yMMMd": day, abbreviated month and year; "yMMMdjmm"
// with hours and minutes) arranged as `locale` arranges them, in the time zone named `timeZone`
// (this computer's when empty).
std::string formatDate(std::chrono::system_clock::time_point time, const char* skeleton, const std::string& locale,
                       const std::string& timeZone = {});

// The name of the language of the locale identifier `code` ("fr", "pt-BR") written in
// `locale`'s language ("French", "Portuguese (Brazil)"; "Französisch" in German), or `code`
// itself when there is no such name.
std::string languageDisplayName(const std::string& code, const std::string& locale);

// The ISO 639-1 language codes (two letters) that the locale data knows, in its order.
std::vector<std::string> twoLetterLanguageCodes();

// The heights of the encoding ladder without repeats, largest first.
const std::vector<VideoResolution>& videoResolutionChoices();

} // namespace Quarlo
