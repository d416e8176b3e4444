#include "library/description_text.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace QuarloCore::DescriptionText {

const std::string_view whitespaceClass =
    R"(\t\n\x{0B}\f\r \x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}\x{FEFF})";

const std::string_view linkPattern =
    R"(\[([^\t\n\x{0B}\f\r \x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}\x{FEFF}\[\]])"
    R"((?:[^\n\r\x{2028}\x{2029}\[\]]*[^\t\n\x{0B}\f\r \x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F})"
    R"(\x{205F}\x{3000}\x{FEFF}\[\]])?)\]\(((?:[hH][tT][tT][pP][sS]?://|[mM][aA][iI][lL][tT][oO]:)[^\t\n\x{0B})"
    R"(\f\r \x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}\x{FEFF}()]+)\))";

const std::string_view bareLinkPattern =
    R"((?<![A-Za-z0-9])[hH][tT][tT][pP][sS]?://[^\t\n\x{0B}\f\r \x{A0}\x{1680}\x{2000}-\x{200A}\x{2028})"
    R"(\x{2029}\x{202F}\x{205F}\x{3000}\x{FEFF}<>\p{Co}]+)";

namespace {

// The patterns above are read by hand: their matches are found in one pass over the text, each
// place looked at once or twice, with nothing made per match but its range.

constexpr std::u16string_view trailingPunctuationUnits = u"?!.,:;*_~'\"\u2019\u201D";

// What each ASCII unit is to the scans, looked up rather than compared with each character of
// a class: the text's every unit is asked.
enum AsciiClass : std::uint8_t { space = 1, endsBareAddress = 2, trailing = 4, parenthesisOrBracket = 8 };
constexpr std::array<std::uint8_t, 128> asciiClasses = [] {
    std::array<std::uint8_t, 128> classes{};
    for (char16_t unit = 0x09; unit <= 0x0D; ++unit) classes[unit] = space | endsBareAddress;
    classes[u' '] = space | endsBareAddress;
    classes[u'<'] = classes[u'>'] = endsBareAddress;
    for (const char16_t unit : trailingPunctuationUnits)
        if (unit < 0x80) classes[unit] |= trailing;
    for (const char16_t unit : std::u16string_view(u"()[]")) classes[unit] |= parenthesisOrBracket;
    return classes;
}();

bool isAscii(char16_t unit, AsciiClass of) { return unit < 0x80 && (asciiClasses[unit] & of) != 0; }

bool isSpace(char16_t unit) {
    if (unit < 0x80) return isAscii(unit, space);
    return unit == 0xA0 || unit == 0x1680 || (unit >= 0x2000 && unit <= 0x200A) || unit == 0x2028 || unit == 0x2029 ||
           unit == 0x202F || unit == 0x205F || unit == 0x3000 || unit == 0xFEFF;
}

bool isTrailingPunctuation(char16_t unit) {
    if (unit < 0x80) return isAscii(unit, trailing);
    return unit == 0x2019 || unit == 0x201D;
}

bool isLineBreak(char16_t unit) { return unit == u'\n' || unit == u'\r' || unit == 0x2028 || unit == 0x2029; }

bool isAsciiAlphanumeric(char16_t unit) {
    return (unit >= u'0' && unit <= u'9') || (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z');
}

char16_t asciiLowercase(char16_t unit) {
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit;
}

// Whether the text has `word` (lowercase ASCII) at `at`, in any case.
bool hasWordAt(std::u16string_view text, std::size_t at, std::u16string_view word) {
    if (text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (asciiLowercase(text[at + i]) != word[i]) return false;
    return true;
}

// The length of "http://" or "https://", in any case, at `at`; 0 when neither is there.
std::size_t webSchemeAt(std::u16string_view text, std::size_t at) {
    if (!hasWordAt(text, at, u"http")) return 0;
    std::size_t end = at + 4;
    if (end < text.size() && asciiLowercase(text[end]) == u's') ++end;
    return hasWordAt(text, end, u"://") ? end + 3 - at : 0;
}

// The length of a scheme that link markup may have at `at` ("http://", "https://" or "mailto:").
std::size_t linkSchemeAt(std::u16string_view text, std::size_t at) {
    if (const auto web = webSchemeAt(text, at)) return web;
    return hasWordAt(text, at, u"mailto:") ? 7 : 0;
}

bool isPrivateUse(char32_t scalar) {
    return (scalar >= 0xE000 && scalar <= 0xF8FF) || (scalar >= 0xF0000 && scalar <= 0xFFFFD) ||
           (scalar >= 0x100000 && scalar <= 0x10FFFD);
}

// The end of a bare address's characters from `at`: no white space, "<", ">" or private use.
std::size_t bareAddressEnd(std::u16string_view text, std::size_t at) {
    while (at < text.size()) {
        const char16_t unit = text[at];
        if (unit < 0x80) {
            if (isAscii(unit, endsBareAddress)) break;
            ++at;
            continue;
        }
        if (isSpace(unit)) break;
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
            text[at + 1] <= 0xDFFF) {
            const char32_t scalar = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[at + 1] - 0xDC00);
            if (isPrivateUse(scalar)) break;
            at += 2;
            continue;
        }
        if (isPrivateUse(unit)) break;
        ++at;
    }
    return at;
}

// Each match of the bare-address pattern, untrimmed, left to right.
template <typename Visit>
void forEachBareMatch(std::u16string_view text, Visit&& visit) {
    for (std::size_t at = 0; at < text.size();) {
        const char16_t unit = text[at];
        const std::size_t scheme =
            (unit | 0x20) == u'h' && (at == 0 || !isAsciiAlphanumeric(text[at - 1])) ? webSchemeAt(text, at) : 0;
        const std::size_t end = scheme == 0 ? at : bareAddressEnd(text, at + scheme);
        if (end == at + scheme) {
            ++at;
            continue;
        }
        visit(UTF16Range{static_cast<std::int64_t>(at), static_cast<std::int64_t>(end - at)});
        at = end;
    }
}

// The places of one link markup: the whole, its text and its address.
struct LinkPlaces {
    UTF16Range range;
    UTF16Range textRange;
    UTF16Range address;
};

UTF16Range rangeBetween(std::size_t from, std::size_t to) {
    return UTF16Range{static_cast<std::int64_t>(from), static_cast<std::int64_t>(to - from)};
}

// The link markup that starts at the "[" at `open`, if any.
std::optional<LinkPlaces> linkAt(std::u16string_view text, std::size_t open) {
    std::size_t close = open + 1;
    while (close < text.size() && text[close] != u'[' && text[close] != u']' && !isLineBreak(text[close])) ++close;
    if (close == text.size() || text[close] != u']' || close == open + 1) return std::nullopt;
    if (isSpace(text[open + 1]) || isSpace(text[close - 1])) return std::nullopt;
    if (close + 1 == text.size() || text[close + 1] != u'(') return std::nullopt;
    const std::size_t address = close + 2;
    const std::size_t scheme = address < text.size() ? linkSchemeAt(text, address) : 0;
    if (scheme == 0) return std::nullopt;
    std::size_t end = address + scheme;
    while (end < text.size() && !isSpace(text[end]) && text[end] != u'(' && text[end] != u')') ++end;
    if (end == address + scheme || end == text.size() || text[end] != u')') return std::nullopt;
    return LinkPlaces{rangeBetween(open, end + 1), rangeBetween(open + 1, close), rangeBetween(address, end)};
}

// Each link markup of the text, left to right.
template <typename Visit>
void forEachLink(std::u16string_view text, Visit&& visit) {
    for (std::size_t open = text.find(u'['); open != std::u16string_view::npos;) {
        const auto link = linkAt(text, open);
        if (link) visit(*link);
        open = text.find(u'[', link ? static_cast<std::size_t>(link->range.end()) : open + 1);
    }
}

std::u16string_view slice(std::u16string_view text, UTF16Range range) {
    return text.substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length));
}

std::vector<UTF16Range> bareLinksIn(std::u16string_view text, const std::vector<UTF16Range>& excluded) {
    // A copy with the excluded ranges masked, only where there are any.
    std::u16string masked;
    if (!excluded.empty()) {
        masked = text;
        const auto size = static_cast<std::int64_t>(masked.size());
        for (const auto& range : excluded) {
            const auto start = std::clamp<std::int64_t>(range.location, 0, size);
            const auto end = std::clamp<std::int64_t>(range.end(), start, size);
            std::fill(masked.begin() + start, masked.begin() + end, u'\uE000');
        }
        text = masked;
    }
    std::vector<UTF16Range> found;
    forEachBareMatch(text, [&](UTF16Range match) {
        if (auto trimmed = trimmedBareLink(text, match)) found.push_back(*trimmed);
    });
    return found;
}

} // namespace

const std::set<char16_t>& trailingPunctuation() {
    static const std::set<char16_t> set(trailingPunctuationUnits.begin(), trailingPunctuationUnits.end());
    return set;
}

std::optional<UTF16Range> trimmedBareLink(std::u16string_view text, UTF16Range match) {
    const auto matched = slice(text, match);
    // What follows the first "//", looked for unit by unit: near the start in every match.
    std::size_t slashes = 0;
    while (slashes + 1 < matched.size() && !(matched[slashes] == u'/' && matched[slashes + 1] == u'/')) ++slashes;
    const std::int64_t floor =
        match.location + (slashes + 1 < matched.size() ? static_cast<std::int64_t>(slashes) + 2 : 0);
    // The parentheses are counted only when one ends the match.
    std::optional<std::ptrdiff_t> opens, closes;
    std::int64_t end = match.end();
    while (end > match.location) {
        const char16_t last = text[static_cast<std::size_t>(end - 1)];
        if (last == u')' && !opens) {
            opens = std::count(matched.begin(), matched.end(), u'(');
            closes = std::count(matched.begin(), matched.end(), u')');
        }
        if (isTrailingPunctuation(last)) {
            --end;
        } else if (last == u')' && *opens < *closes) {
            --end;
            --*closes;
        } else {
            break;
        }
        if (end <= floor) return std::nullopt;
    }
    return UTF16Range{match.location, end - match.location};
}

std::vector<Link> links(std::u16string_view text) {
    std::vector<Link> found;
    forEachLink(text, [&](const LinkPlaces& link) {
        found.push_back(Link{link.range, link.textRange, utf8FromUTF16(slice(text, link.address))});
    });
    return found;
}

std::vector<Link> links(std::string_view text) { return links(utf16FromUTF8(text)); }

std::vector<UTF16Range> bareLinks(std::string_view text, const std::vector<UTF16Range>& excluded) {
    return bareLinksIn(utf16FromUTF8(text), excluded);
}

std::vector<UTF16Range> bareLinks(std::u16string_view text) { return bareLinksIn(text, {}); }

std::string linkingBareURLs(std::string_view text) {
    const std::u16string input = utf16FromUTF8(text);
    std::vector<UTF16Range> markup;
    forEachLink(input, [&](const LinkPlaces& link) { markup.push_back(link.range); });
    const auto bare = bareLinksIn(input, markup);
    // Linked are the addresses without parentheses and brackets; the output is sized first.
    const auto linked = [&](const UTF16Range& range) {
        const auto address = slice(input, range);
        return std::none_of(address.begin(), address.end(),
                            [](char16_t unit) { return isAscii(unit, parenthesisOrBracket); });
    };
    std::size_t size = input.size();
    for (const auto& range : bare)
        if (linked(range)) size += static_cast<std::size_t>(range.length) + 4;
    // Built front to back: the text up to each address, then the address as a link.
    std::u16string output;
    output.reserve(size);
    std::size_t copied = 0;
    for (const auto& range : bare) {
        if (!linked(range)) continue;
        const std::u16string_view address = slice(input, range);
        const auto location = static_cast<std::size_t>(range.location);
        output.append(std::u16string_view(input).substr(copied, location - copied));
        output.append(u"[").append(address).append(u"](").append(address).append(u")");
        copied = location + address.size();
    }
    output.append(std::u16string_view(input).substr(copied));
    return utf8FromUTF16(output);
}

} // namespace QuarloCore::DescriptionText
