// Unicode helpers for UTF-8 text (ICU).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

// The canonical composition (NFC) of `text`; ill-formed UTF-8 bytes pass through unchanged.
// Two texts are canonically equivalent when their NFC forms are the same bytes.
std::string nfc(std::string_view text);

// Whether two texts are canonically equivalent; ordering by NFC bytes for maps keyed by text.
bool canonicallyEqual(std::string_view a, std::string_view b);
bool canonicallyLess(std::string_view a, std::string_view b);

// `text` without the space separators (Unicode category Zs) and tabs at either end.
std::string_view trimBlanks(std::string_view text);
// `text` without white space (categories Zs, Zl, Zp, tab) and line breaks (LF, VT, FF, CR, NEL)
// at either end.
std::string_view trimWhitespaceAndNewlines(std::string_view text);
// `text` without the white space and line terminators that a script's trim() takes from its ends
// (tab, VT, FF, categories Zs, U+FEFF, LF, CR, U+2028, U+2029), as the page Worker reads a title.
std::string_view trimScriptWhiteSpace(std::string_view text);

// The text as a message quotes it: whole up to `shown` bytes (40 unless said: a name), else its
// first whole characters within them and "…", so that a message stays short whatever it names.
std::string quotedBeginning(std::string_view text, std::size_t shown = 40);
// How much of a message from a server a refusal quotes: its first sentences, never a whole body.
inline constexpr std::size_t quotedServerMessageBytes = 200;

// The localized standard order of two texts in a locale ("en_US"; "C" and unknown names give
// the root order), as the file browser lists names: case ignored, accents not, runs of digits
// compared by their value ("File 2" before "File 10"). Negative, zero or positive.
int localizedStandardCompare(std::string_view a, std::string_view b, const std::string& locale);
// The same order with accents ignored too (base letters only, the collator's primary strength).
int baseLetterCompare(std::string_view a, std::string_view b, const std::string& locale);

// ---------------------------------------------------------------------------------------
// Scalars, case mapping, UTF-16 and regular expressions.

// The Unicode scalars of UTF-8 text; each ill-formed sequence gives U+FFFD.
std::u32string unicodeScalars(std::string_view text);
// The UTF-8 form of scalars.
std::string utf8FromScalars(std::u32string_view scalars);

// The full lower-case mapping of one scalar (locale independent; may be several scalars).
std::u32string fullLowercaseMapping(char32_t scalar);
// The full lower-case mapping of every character, as a user's text is lower-cased.
std::string lowercased(std::string_view text);
// The lower-case form of the whole text in the root locale, each character's mapping in its
// context (a final capital sigma becomes "ς"), as the page Worker lower-cases a title.
std::string lowercasedInContext(std::string_view text);
// The number of characters (Unicode scalars) of UTF-8 text.
std::size_t characterCount(std::string_view text);
// The first `count` user-perceived characters (extended grapheme clusters) of UTF-8 text.
std::string graphemePrefix(std::string_view text, std::size_t count);
// Whether the scalar has the Unicode White_Space property.
bool isUnicodeWhiteSpace(char32_t scalar);
// Whether the scalar is a letter or a number (general categories Lu, Ll, Lt, Lm, Lo, Nd, Nl, No).
bool isLetterOrNumber(char32_t scalar);

// UTF-8 and UTF-16 forms of a text; ill-formed input gives U+FFFD.
std::u16string utf16FromUTF8(std::string_view text);
std::string utf8FromUTF16(std::u16string_view text);

// A range of a text in UTF-16 code units.
struct UTF16Range {
    std::int64_t location = 0;
    std::int64_t length = 0;
    std::int64_t end() const { return location + length; }
    bool operator==(const UTF16Range&) const = default;
};

// An ICU regular expression compiled once and shared by any number of threads. Matches are
// reported as UTF-16 ranges.
class RegularExpression {
public:
    // Throws std::invalid_argument when the pattern does not compile.
    explicit RegularExpression(std::u16string_view pattern);
    ~RegularExpression();
    RegularExpression(const RegularExpression&) = delete;
    RegularExpression& operator=(const RegularExpression&) = delete;

    struct Match {
        std::vector<std::optional<UTF16Range>> groups; // [0] is the whole match; none for a group that took no part
        bool operator==(const Match&) const = default;
    };
    // Every match of the text, left to right, without overlaps.
    std::vector<Match> matches(std::u16string_view text) const;
    // The same matches, each handed over as it is found and none kept.
    void forEachMatch(std::u16string_view text, const std::function<void(const Match&)>& visit) const;
    // Whether the expression matches somewhere in every text that begins with `prefix` (true),
    // in none (false), or as what follows the prefix decides (none).
    std::optional<bool> matchesAfterPrefix(std::u16string_view prefix) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace QuarloCore
