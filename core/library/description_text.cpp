#include "library/description_text.h"

#include <algorithm>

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

const RegularExpression& linkExpression() {
    static const RegularExpression expression(utf16FromUTF8(linkPattern));
    return expression;
}

const RegularExpression& bareLinkExpression() {
    static const RegularExpression expression(utf16FromUTF8(bareLinkPattern));
    return expression;
}

std::u16string_view slice(std::u16string_view text, UTF16Range range) {
    return text.substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length));
}

std::vector<Link> linksIn(std::u16string_view text) {
    std::vector<Link> found;
    for (const auto& match : linkExpression().matches(text)) {
        found.push_back(Link{*match.groups[0], *match.groups[1], utf8FromUTF16(slice(text, *match.groups[2]))});
    }
    return found;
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
    bareLinkExpression().forEachMatch(text, [&](const RegularExpression::Match& match) {
        if (auto trimmed = trimmedBareLink(text, *match.groups[0])) found.push_back(*trimmed);
    });
    return found;
}

} // namespace

const std::set<char16_t>& trailingPunctuation() {
    static const std::set<char16_t> set{u'?', u'!', u'.',  u',', u':',      u';',     u'*',
                                        u'_', u'~', u'\'', u'"', u'\u2019', u'\u201D'};
    return set;
}

std::optional<UTF16Range> trimmedBareLink(std::u16string_view text, UTF16Range match) {
    const auto matched = slice(text, match);
    const auto slashes = matched.find(u"//");
    const std::int64_t floor =
        match.location + (slashes == std::u16string_view::npos ? 0 : static_cast<std::int64_t>(slashes) + 2);
    auto opens = std::count(matched.begin(), matched.end(), u'(');
    auto closes = std::count(matched.begin(), matched.end(), u')');
    std::int64_t end = match.end();
    while (end > match.location) {
        const char16_t last = text[static_cast<std::size_t>(end - 1)];
        if (trailingPunctuation().contains(last)) {
            --end;
        } else if (last == u')' && opens < closes) {
            --end;
            --closes;
        } else {
            break;
        }
        if (end <= floor) return std::nullopt;
    }
    return UTF16Range{match.location, end - match.location};
}

std::vector<Link> links(std::string_view text) { return linksIn(utf16FromUTF8(text)); }

std::vector<UTF16Range> bareLinks(std::string_view text, const std::vector<UTF16Range>& excluded) {
    return bareLinksIn(utf16FromUTF8(text), excluded);
}

std::vector<UTF16Range> bareLinks(std::u16string_view text) { return bareLinksIn(text, {}); }

std::string linkingBareURLs(std::string_view text) {
    const std::u16string input = utf16FromUTF8(text);
    std::vector<UTF16Range> markup;
    for (const auto& link : linksIn(input)) markup.push_back(link.range);
    const auto bare = bareLinksIn(input, markup);
    // Built front to back: the text up to each address, then the address as a link.
    std::u16string output;
    output.reserve(input.size());
    std::size_t copied = 0;
    for (const auto& range : bare) {
        const std::u16string_view address = slice(input, range);
        if (address.find_first_of(u"()[]") != std::u16string_view::npos) continue;
        const auto location = static_cast<std::size_t>(range.location);
        output.append(std::u16string_view(input).substr(copied, location - copied));
        output.append(u"[").append(address).append(u"](").append(address).append(u")");
        copied = location + address.size();
    }
    output.append(std::u16string_view(input).substr(copied));
    return utf8FromUTF16(output);
}

} // namespace QuarloCore::DescriptionText
