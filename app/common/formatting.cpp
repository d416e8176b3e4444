#include "common/formatting.h"

#include "common/text.h"
#include "media/ladder.h"
#include "platform/unicode.h"

#include <QCoreApplication>
#include <QLocale>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/numberformatter.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

namespace Quarlo {

std::string currentLocaleName() { return QLocale().name().toStdString(); }

namespace number = icu::number;

namespace {

std::string utf8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

std::string formatWith(const number::LocalizedNumberFormatter& formatter, double value) {
    UErrorCode status = U_ZERO_ERROR;
    auto formatted = formatter.formatDouble(value, status);
    if (U_FAILURE(status)) return std::to_string(value);
    auto text = formatted.toString(status);
    return U_FAILURE(status) ? std::to_string(value) : utf8(text);
}

// Halves away from zero, as the text's rounding of durations.
std::int64_t roundedAway(double value) { return static_cast<std::int64_t>(std::llround(value)); }

std::string translated(const char* key) { return modelText(key); }

// Fills each "%lld" of a localized text with the next number.
std::string fill(const char* key, std::initializer_list<std::int64_t> numbers) {
    QString text = tr(key);
    for (auto n : numbers) {
        const auto at = text.indexOf(QStringLiteral("%lld"));
        if (at < 0) break;
        text.replace(at, 4, QString::number(n));
    }
    return text.toStdString();
}

std::string escaped(std::string_view value) {
    std::string result;
    for (char c : value) {
        switch (c) {
        case '&': result += "&amp;"; break;
        case '"': result += "&quot;"; break;
        case '<': result += "&lt;"; break;
        case '>': result += "&gt;"; break;
        default: result += c;
        }
    }
    return result;
}

std::vector<std::int64_t> versionComponents(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    std::vector<std::int64_t> components;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('.', start);
        if (end == std::string_view::npos) end = text.size();
        auto piece = text.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        std::string_view digits = piece;
        if (digits.front() == '+') digits.remove_prefix(1);
        std::int64_t value = 0;
        auto [rest, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // "+-1" and "--1" are no integers, nor is anything with characters after the digits.
        if (error != std::errc() || rest != digits.data() + digits.size() || digits.empty() ||
            (piece.front() == '+' && digits.front() == '-'))
            value = 0;
        components.push_back(value);
    }
    return components;
}

} // namespace

std::string formatFixed(double value, int fractionDigits, const std::string& locale) {
    auto formatter = number::NumberFormatter::withLocale(icu::Locale(locale.c_str()))
                         .precision(number::Precision::fixedFraction(fractionDigits))
                         .roundingMode(UNUM_ROUND_HALFEVEN)
                         .grouping(UNUM_GROUPING_OFF);
    return formatWith(formatter, value);
}

std::string formatByteCount(std::uint64_t bytes, const std::string& locale) {
    const double value = static_cast<double>(bytes);
    if (bytes < 1'000'000) return formatFixed(value / 1000, 0, locale) + " kB";
    if (bytes < 1'000'000'000) return formatFixed(value / 1'000'000, 1, locale) + " MB";
    return formatFixed(value / 1'000'000'000, 2, locale) + " GB";
}

std::string formatBitRate(double bytesPerSecond, const std::string& locale) {
    const double megabits = bytesPerSecond * 8 / 1'000'000;
    if (megabits >= 1000) return formatFixed(megabits / 1000, 1, locale) + " Gbit/s";
    return formatFixed(megabits, 0, locale) + " Mbit/s";
}

std::string formatShortDuration(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9e15) return "0s";
    const auto s = roundedAway(seconds);
    if (s < 60) return std::to_string(s) + "s";
    const auto rest = s % 60;
    return std::to_string(s / 60) + "m " + (rest < 10 ? "0" : "") + std::to_string(rest) + "s";
}

std::string formatFrameTime(double seconds, const std::string& locale) {
    if (!std::isfinite(seconds) || seconds > 9e13) seconds = 0;
    const auto t = roundedAway((seconds > 0 ? seconds : 0) * 100);
    const auto minutes = t / 6000;
    const double rest = static_cast<double>(t - minutes * 6000) / 100;
    auto formatter = number::NumberFormatter::withLocale(icu::Locale(locale.c_str()))
                         .precision(number::Precision::fixedFraction(2))
                         .integerWidth(number::IntegerWidth::zeroFillTo(2))
                         .grouping(UNUM_GROUPING_OFF);
    return std::to_string(minutes) + ":" + formatWith(formatter, rest);
}

std::string formatTimeLeft(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9e15) seconds = 0;
    const auto s = roundedAway(seconds);
    const auto m = roundedAway(static_cast<double>(s) / 60);
    if (s >= 3600) return fill("About %lldh %lldm left", {m / 60, m % 60});
    if (s < 10) return translated("A few seconds left");
    if (s < 90) return fill("About %llds left", {(s + 9) / 10 * 10});
    return fill("About %lld min left", {m});
}

std::string formatFrameRate(double framesPerSecond, const std::string& locale) {
    auto formatter = number::NumberFormatter::withLocale(icu::Locale(locale.c_str()))
                         .precision(number::Precision::minMaxFraction(0, 2))
                         .roundingMode(UNUM_ROUND_HALFEVEN);
    return formatWith(formatter, framesPerSecond) + " fps";
}

std::string embedCode(boost::urls::url_view address, std::string_view title, std::optional<VideoSize> size) {
    std::string ratio = "16/9";
    if (size && size->width > 0 && size->height > 0)
        ratio = std::to_string(size->width) + "/" + std::to_string(size->height);
    const std::pair<const char*, std::string> attributes[] = {
        {"src", std::string(address.buffer())},
        {"title", std::string(title)},
        {"loading", "lazy"},
        {"allow", "autoplay; fullscreen; picture-in-picture"},
        {"style", "display:block;width:100%;aspect-ratio:" + ratio + ";border:0"},
    };
    std::string joined;
    for (const auto& [name, value] : attributes) {
        if (!joined.empty()) joined += ' ';
        joined += std::string(name) + "=\"" + escaped(value) + "\"";
    }
    return "<iframe " + joined + " allowfullscreen></iframe>";
}

std::string makeSlug(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfkd = icu::Normalizer2::getNFKDInstance(status);
    std::string decomposed(text);
    if (U_SUCCESS(status)) {
        auto normalized = nfkd->normalize(icu::UnicodeString::fromUTF8(std::string(text)), status);
        if (U_SUCCESS(status)) decomposed = utf8(normalized);
    }
    std::string slug;
    for (const char32_t scalar : QuarloCore::unicodeScalars(QuarloCore::lowercased(decomposed))) {
        if (scalar >= 0x300 && scalar <= 0x36F) continue;
        if ((scalar >= 'a' && scalar <= 'z') || (scalar >= '0' && scalar <= '9')) {
            slug += static_cast<char>(scalar);
        } else if (!slug.empty() && slug.back() != '-') {
            slug += '-';
        }
    }
    if (!slug.empty() && slug.back() == '-') slug.pop_back();
    return slug;
}

bool versionIsOlder(const std::optional<std::string>& version, std::string_view reference) {
    if (!version) return true;
    const auto a = versionComponents(*version);
    const auto b = versionComponents(reference);
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const auto x = i < a.size() ? a[i] : 0;
        const auto y = i < b.size() ? b[i] : 0;
        if (x != y) return x < y;
    }
    return false;
}

const std::vector<VideoResolution>& videoResolutionChoices() {
    static const std::vector<VideoResolution> choices = [] {
        std::vector<VideoResolution> result;
        for (const auto& rung : QuarloCore::Ladder::all())
            if (result.empty() || result.back().height != rung.height) result.push_back(VideoResolution{rung.height});
        return result;
    }();
    return choices;
}

std::string formatGroupedInteger(std::int64_t value, const std::string& locale) {
    auto formatter =
        number::NumberFormatter::withLocale(icu::Locale(locale.c_str())).precision(number::Precision::integer());
    UErrorCode status = U_ZERO_ERROR;
    auto formatted = formatter.formatInt(value, status);
    if (U_FAILURE(status)) return std::to_string(value);
    auto text = formatted.toString(status);
    return U_FAILURE(status) ? std::to_string(value) : utf8(text);
}

std::string formatDecimal(double value, int minimumFraction, int maximumFraction, const std::string& locale) {
    auto formatter = number::NumberFormatter::withLocale(icu::Locale(locale.c_str()))
                         .precision(number::Precision::minMaxFraction(minimumFraction, maximumFraction))
                         .roundingMode(UNUM_ROUND_HALFUP);
    return formatWith(formatter, value);
}

std::string formatPercent(double fraction, const std::string& locale) {
    const double clamped = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    auto formatter = number::NumberFormatter::withLocale(icu::Locale(locale.c_str()))
                         .unit(icu::NoUnit::percent())
                         .scale(number::Scale::powerOfTen(2))
                         .precision(number::Precision::integer())
                         .roundingMode(UNUM_ROUND_HALFEVEN);
    return formatWith(formatter, clamped);
}

std::string formatRelativeDate(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now,
                               const std::string& locale) {
    using namespace std::chrono;
    const double seconds = duration<double>(date - now).count();
    const double magnitude = std::fabs(seconds);
    // The largest unit of which at least one whole lies between the two dates.
    struct Unit {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    static const Unit units[] = {{365.0 * 86400, UDAT_REL_UNIT_YEAR}, {30.0 * 86400, UDAT_REL_UNIT_MONTH},
                                 {7.0 * 86400, UDAT_REL_UNIT_WEEK},   {86400, UDAT_REL_UNIT_DAY},
                                 {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE}};
    Unit chosen{1, UDAT_REL_UNIT_SECOND};
    for (const Unit& unit : units)
        if (magnitude >= unit.seconds) {
            chosen = unit;
            break;
        }
    const double count = std::trunc(seconds / chosen.seconds);
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale(locale.c_str()), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return {};
    auto formatted = formatter.formatToValue(count, chosen.unit, status);
    if (U_FAILURE(status)) return {};
    auto text = formatted.toString(status);
    return U_FAILURE(status) ? std::string() : utf8(text);
}

std::string formatDate(std::chrono::system_clock::time_point time, const char* skeleton, const std::string& locale,
                       const std::string& timeZone) {
    // A format made for a skeleton takes long to make (ICU generates its pattern for the locale),
    // longer than a table's paint may take for a screen of dates: each thread keeps those it
    // made, by skeleton, locale and time zone.
    thread_local std::map<std::tuple<std::string, std::string, std::string>, std::unique_ptr<icu::DateFormat>> made;
    std::unique_ptr<icu::DateFormat>& format = made[{skeleton, locale, timeZone}];
    if (!format) {
        UErrorCode status = U_ZERO_ERROR;
        format.reset(icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(skeleton),
                                                                icu::Locale(locale.c_str()), status));
        if (U_FAILURE(status) || !format) {
            format.reset();
            return {};
        }
        if (!timeZone.empty())
            format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    }
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    icu::UnicodeString text;
    format->format(static_cast<UDate>(milliseconds), text);
    return utf8(text);
}

std::string languageDisplayName(const std::string& code, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale named = icu::Locale::forLanguageTag(code, status);
    if (U_FAILURE(status) || named.isBogus() || *named.getLanguage() == '\0') return code;
    icu::UnicodeString name;
    named.getDisplayName(icu::Locale(locale.c_str()), name);
    return name.isEmpty() ? code : utf8(name);
}

std::vector<std::string> twoLetterLanguageCodes() {
    std::vector<std::string> codes;
    for (const char* const* code = icu::Locale::getISOLanguages(); *code; ++code)
        if (std::char_traits<char>::length(*code) == 2) codes.emplace_back(*code);
    return codes;
}

} // namespace Quarlo
