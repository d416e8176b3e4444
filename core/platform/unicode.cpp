#include "platform/unicode.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

namespace QuarloCore {

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

const icu::Normalizer2& nfcNormalizer() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !normalizer) throw std::runtime_error("the NFC normalizer is not available");
    return *normalizer;
}

bool isBlank(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

bool isWhitespaceOrNewline(UChar32 c) {
    if (c == '\t' || (c >= 0x0A && c <= 0x0D) || c == 0x85) return true;
    const auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// White space and line terminators as the page Worker's scripts see them (tab, VT, FF, the space
// separators, U+FEFF, LF, CR, U+2028, U+2029).
bool isScriptWhiteSpace(UChar32 c) { return c == 0xFEFF || (c != 0x85 && isWhitespaceOrNewline(c)); }

template <class Predicate>
std::string_view trim(std::string_view text, Predicate trimmed) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !trimmed(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !trimmed(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

} // namespace

std::string nfc(std::string_view text) {
    if (isAscii(text)) return std::string(text);
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    nfcNormalizer().normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                                  status);
    if (U_FAILURE(status)) throw std::runtime_error("cannot normalize a text");
    return out;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (isAscii(a) && isAscii(b)) return false;
    return nfc(a) == nfc(b);
}

bool canonicallyLess(std::string_view a, std::string_view b) {
    if (isAscii(a) && isAscii(b)) return a < b;
    return nfc(a) < nfc(b);
}

std::string_view trimBlanks(std::string_view text) { return trim(text, isBlank); }

std::string_view trimWhitespaceAndNewlines(std::string_view text) { return trim(text, isWhitespaceOrNewline); }

std::string_view trimScriptWhiteSpace(std::string_view text) { return trim(text, isScriptWhiteSpace); }

std::string quotedBeginning(std::string_view text, std::size_t shown) {
    if (text.size() <= shown) return std::string(text);
    std::size_t cut = shown;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut; // whole characters
    return std::string(text.substr(0, cut)) + "\u2026";
}

namespace {

// The order of two texts by a collator of `locale` at `strength`, runs of digits by their value;
// one collator per thread and strength, made again when the locale changes.
int numericCollatorCompare(std::string_view a, std::string_view b, const std::string& locale,
                           icu::Collator::ECollationStrength strength) {
    struct Made {
        std::unique_ptr<icu::Collator> collator;
        std::optional<std::string> locale;
    };
    thread_local Made made[2];
    Made& mine = made[strength == icu::Collator::PRIMARY ? 0 : 1];
    if (mine.locale != locale) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale icuLocale(locale.c_str());
        // "en_US_POSIX" orders by code points.
        if (std::string_view(icuLocale.getVariant()) == "POSIX") icuLocale = icu::Locale::getRoot();
        mine.collator.reset(icu::Collator::createInstance(icuLocale, status));
        if (U_FAILURE(status)) mine.collator.reset();
        if (mine.collator) {
            mine.collator->setStrength(strength);
            mine.collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        }
        mine.locale = locale;
    }
    const auto& collator = mine.collator;
    UErrorCode status = U_ZERO_ERROR;
    const auto result =
        collator ? collator->compareUTF8(icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())),
                                         icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())), status)
                 : UCOL_EQUAL;
    if (!collator || U_FAILURE(status)) return a < b ? -1 : (a == b ? 0 : 1);
    return result == UCOL_LESS ? -1 : (result == UCOL_EQUAL ? 0 : 1);
}

} // namespace

int localizedStandardCompare(std::string_view a, std::string_view b, const std::string& locale) {
    return numericCollatorCompare(a, b, locale, icu::Collator::SECONDARY);
}

int baseLetterCompare(std::string_view a, std::string_view b, const std::string& locale) {
    return numericCollatorCompare(a, b, locale, icu::Collator::PRIMARY);
}

std::u32string unicodeScalars(std::string_view text) {
    std::u32string scalars;
    scalars.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        scalars.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return scalars;
}

std::string utf8FromScalars(std::u32string_view scalars) {
    std::string text;
    text.reserve(scalars.size());
    for (char32_t scalar : scalars) {
        std::uint8_t buffer[4];
        int32_t length = 0;
        const UChar32 c =
            scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF) ? 0xFFFD : static_cast<UChar32>(scalar);
        U8_APPEND_UNSAFE(buffer, length, c);
        text.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
    }
    return text;
}

std::string lowercased(std::string_view text) {
    if (isAscii(text)) {
        std::string result(text);
        for (char& c : result)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return result;
    }
    std::u32string mapped;
    for (char32_t scalar : unicodeScalars(text)) mapped += fullLowercaseMapping(scalar);
    return utf8FromScalars(mapped);
}

std::string lowercasedInContext(std::string_view text) {
    if (isAscii(text)) return lowercased(text);
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

std::size_t characterCount(std::string_view text) { return unicodeScalars(text).size(); }

std::string graphemePrefix(std::string_view text, std::size_t count) {
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) throw std::runtime_error("ICU has no character break iterator");
    breaks->setText(unicode);
    int32_t end = breaks->first();
    for (std::size_t i = 0; i < count; ++i) {
        const int32_t next = breaks->next();
        if (next == icu::BreakIterator::DONE) return std::string(text);
        end = next;
    }
    std::string result;
    unicode.tempSubString(0, end).toUTF8String(result);
    return result;
}

std::u32string fullLowercaseMapping(char32_t scalar) {
    UChar source[2];
    int32_t sourceLength = 0;
    if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) return std::u32string(1, scalar);
    U16_APPEND_UNSAFE(source, sourceLength, static_cast<UChar32>(scalar));
    UChar mapped[16];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strToLower(mapped, 16, source, sourceLength, "", &status);
    if (U_FAILURE(status)) return std::u32string(1, scalar);
    std::u32string result;
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U16_NEXT(mapped, i, length, c);
        result.push_back(static_cast<char32_t>(c));
    }
    return result;
}

bool isUnicodeWhiteSpace(char32_t scalar) { return u_isUWhiteSpace(static_cast<UChar32>(scalar)); }

bool isLetterOrNumber(char32_t scalar) {
    if (scalar > 0x10FFFF) return false;
    switch (u_charType(static_cast<UChar32>(scalar))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER: return true;
    default: return false;
    }
}

std::u16string utf16FromUTF8(std::string_view text) {
    const auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    return std::u16string(reinterpret_cast<const char16_t*>(unicode.getBuffer()),
                          static_cast<std::size_t>(unicode.length()));
}

std::string utf8FromUTF16(std::u16string_view text) {
    const icu::UnicodeString unicode(false, reinterpret_cast<const UChar*>(text.data()),
                                     static_cast<int32_t>(text.size()));
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

struct RegularExpression::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

RegularExpression::RegularExpression(std::u16string_view pattern) : impl_(std::make_unique<Impl>()) {
    const icu::UnicodeString text(reinterpret_cast<const UChar*>(pattern.data()), static_cast<int32_t>(pattern.size()));
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    impl_->pattern.reset(icu::RegexPattern::compile(text, 0, parseError, status));
    if (U_FAILURE(status) || !impl_->pattern)
        throw std::invalid_argument(std::string("the regular expression does not compile: ") + u_errorName(status));
}

RegularExpression::~RegularExpression() = default;

namespace {

void throwUnlessMatched(UErrorCode status) {
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("cannot match a regular expression: ") + u_errorName(status));
}

// A matcher of the pattern that reads the text in place; neither copied nor moved.
struct InPlaceMatcher {
    InPlaceMatcher(const icu::RegexPattern& pattern, std::u16string_view text)
        : input(false, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size())) {
        UErrorCode status = U_ZERO_ERROR;
        matcher.reset(pattern.matcher(input, status));
        throwUnlessMatched(status);
    }
    InPlaceMatcher(const InPlaceMatcher&) = delete;
    InPlaceMatcher& operator=(const InPlaceMatcher&) = delete;

    const icu::UnicodeString input;
    std::unique_ptr<icu::RegexMatcher> matcher;
};

} // namespace

void RegularExpression::forEachMatch(std::u16string_view text, const std::function<void(const Match&)>& visit) const {
    const InPlaceMatcher inPlace(*impl_->pattern, text);
    icu::RegexMatcher* const matcher = inPlace.matcher.get();
    UErrorCode status = U_ZERO_ERROR;
    const int32_t groupCount = matcher->groupCount();
    Match match;
    match.groups.reserve(static_cast<std::size_t>(groupCount) + 1);
    while (matcher->find(status) && U_SUCCESS(status)) {
        match.groups.clear();
        for (int32_t group = 0; group <= groupCount; ++group) {
            const int32_t start = matcher->start(group, status);
            const int32_t end = matcher->end(group, status);
            if (U_FAILURE(status) || start < 0)
                match.groups.emplace_back(std::nullopt);
            else
                match.groups.emplace_back(UTF16Range{start, end - start});
        }
        visit(match);
    }
    throwUnlessMatched(status);
}

std::vector<RegularExpression::Match> RegularExpression::matches(std::u16string_view text) const {
    std::vector<Match> found;
    forEachMatch(text, [&](const Match& match) { found.push_back(match); });
    return found;
}

std::optional<bool> RegularExpression::matchesAfterPrefix(std::u16string_view prefix) const {
    const InPlaceMatcher inPlace(*impl_->pattern, prefix);
    icu::RegexMatcher* const matcher = inPlace.matcher.get();
    UErrorCode status = U_ZERO_ERROR;
    const bool found = matcher->find(status);
    throwUnlessMatched(status);
    // A match that more text could undo, or a search that ran into the end of the prefix, is
    // decided by what follows.
    if (found) return matcher->requireEnd() ? std::nullopt : std::optional<bool>(true);
    return matcher->hitEnd() ? std::nullopt : std::optional<bool>(false);
}

} // namespace QuarloCore
