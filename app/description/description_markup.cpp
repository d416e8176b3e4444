#include "description/description_markup.h"

#include "library/description_text.h"

#include <map>
#include <set>
#include <string>

namespace Quarlo {

using namespace QuarloCore;

StyledText StyledText::normalized() const {
    StyledText result;
    for (const auto& run : runs) {
        if (run.text.empty()) continue;
        if (!result.runs.empty()) {
            auto& last = result.runs.back();
            if (last.emphasis == run.emphasis && last.link == run.link) {
                last.text += run.text;
                continue;
            }
        }
        result.runs.push_back(run);
    }
    return result;
}

namespace DescriptionMarkup {

namespace {

const RegularExpression& emphasisPattern() {
    static const RegularExpression pattern([] {
        const std::string w(DescriptionText::whitespaceClass);
        const std::string n = "[^" + w + "]";
        const std::string s = "[^" + w + "*]";
        const std::string u = "[^" + w + "_]";
        const std::string l = "[^\\n\\r\\x{2028}\\x{2029}]";
        const std::string p = "[^" + w + "\\p{P}\\p{S}\\p{Co}]";
        const std::string star = "(?<!\\*)(?:\\*\\*(?=" + n + ")(" + l + "*?" + n + ")\\*\\*(?!\\*)|\\*(?=" + s + ")(" + l +
                                 "*?" + s + ")\\*(?!\\*))";
        const std::string underscore = "(?<!" + p + "|_)(?:__(?=" + n + ")(" + l + "*?" + n + ")__(?!" + p + "|_)|_(?=" +
                                       u + ")(" + l + "*?" + u + ")_(?!" + p + "|_))";
        return utf16FromUTF8(star + "|" + underscore);
    }());
    return pattern;
}

std::u16string_view slice(std::u16string_view text, UTF16Range range) {
    return text.substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length));
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The scalar that starts at `index`, and moves `index` past it.
char32_t nextScalar(std::u16string_view text, std::size_t& index) {
    const char16_t unit = text[index++];
    if (isHighSurrogate(unit) && index < text.size() && isLowSurrogate(text[index]))
        return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[index++] - 0xDC00);
    return unit;
}

void appendScalar(std::u16string& text, char32_t scalar) {
    if (scalar < 0x10000) {
        text.push_back(static_cast<char16_t>(scalar));
        return;
    }
    scalar -= 0x10000;
    text.push_back(static_cast<char16_t>(0xD800 + (scalar >> 10)));
    text.push_back(static_cast<char16_t>(0xDC00 + (scalar & 0x3FF)));
}

// Private-use scalars that the markup does not use, in order: U+E000 to U+F8FF, then planes 15
// and 16 without their last two scalars.
class PlaceholderSupply {
public:
    explicit PlaceholderSupply(std::u16string_view markup) {
        for (std::size_t i = 0; i < markup.size();) {
            const char32_t scalar = nextScalar(markup, i);
            if (isPrivateUse(scalar)) used_.insert(scalar);
        }
    }

    std::optional<char32_t> draw() {
        while (next_ != 0) {
            const char32_t candidate = next_;
            advance();
            if (!used_.contains(candidate)) return candidate;
        }
        return std::nullopt;
    }

private:
    static bool isPrivateUse(char32_t c) {
        return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
    }
    void advance() {
        if (next_ == 0xF8FF) next_ = 0xF0000;
        else if (next_ == 0xFFFFD) next_ = 0x100000;
        else if (next_ == 0x10FFFD) next_ = 0;
        else ++next_;
    }

    std::set<char32_t> used_;
    char32_t next_ = 0xE000;
};

struct PlaceholderItem {
    // A link: its text (bare addresses in it placeheld too) and address; a bare address: its text.
    std::optional<LinkAddress> address;
    std::u16string text;
};
using PlaceholderItems = std::map<char32_t, PlaceholderItem>;

struct Placeholders {
    std::u16string text;
    PlaceholderItems items;
};

std::u16string placeholdingBareURLs(std::u16string_view text, PlaceholderSupply& supply, PlaceholderItems& items) {
    const auto addresses = DescriptionText::bareLinks(utf8FromUTF16(text));
    if (addresses.empty()) return std::u16string(text);
    std::u16string output;
    std::int64_t position = 0;
    for (const auto& address : addresses) {
        const auto placeholder = supply.draw();
        if (!placeholder) break;
        output += slice(text, {position, address.location - position});
        appendScalar(output, *placeholder);
        items[*placeholder] = PlaceholderItem{std::nullopt, std::u16string(slice(text, address))};
        position = address.end();
    }
    output += text.substr(static_cast<std::size_t>(position));
    return output;
}

Placeholders makePlaceholders(std::u16string_view markup) {
    PlaceholderSupply supply(markup);
    Placeholders result;
    std::u16string output;
    std::int64_t position = 0;
    for (const auto& link : linkMatches(markup)) {
        const auto placeholder = supply.draw();
        if (!placeholder) break;
        output += slice(markup, {position, link.range.location - position});
        appendScalar(output, *placeholder);
        auto linkText = placeholdingBareURLs(slice(markup, link.textRange), supply, result.items);
        result.items[*placeholder] = PlaceholderItem{std::get<Match::Link>(link.style).address, std::move(linkText)};
        position = link.range.end();
    }
    output += markup.substr(static_cast<std::size_t>(position));
    result.text = placeholdingBareURLs(output, supply, result.items);
    return result;
}

class EmphasisReader {
public:
    EmphasisReader(const PlaceholderItems& items, std::vector<StyledText::Run>& runs) : items_(items), runs_(runs) {}

    void parseEmphasis(std::u16string_view text, TextEmphasis emphasis, const std::optional<LinkAddress>& link) {
        std::int64_t position = 0;
        for (const auto& match : emphasisMatches(text)) {
            if (position < match.range.location)
                appendPlainRuns(slice(text, {position, match.range.location - position}), emphasis, link);
            parseEmphasis(slice(text, match.textRange), emphasis | std::get<Match::Emphasis>(match.style).emphasis,
                          link);
            position = match.range.end();
        }
        if (position < static_cast<std::int64_t>(text.size()))
            appendPlainRuns(text.substr(static_cast<std::size_t>(position)), emphasis, link);
    }

private:
    void appendPlainRuns(std::u16string_view text, TextEmphasis emphasis, const std::optional<LinkAddress>& link) {
        std::u16string buffer;
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t start = i;
            const char32_t scalar = nextScalar(text, i);
            const auto item = items_.empty() ? items_.end() : items_.find(scalar);
            if (item == items_.end()) {
                buffer += text.substr(start, i - start);
            } else if (item->second.address) {
                runs_.push_back({utf8FromUTF16(buffer), emphasis, link});
                buffer.clear();
                parseEmphasis(item->second.text, emphasis, item->second.address);
            } else {
                buffer += item->second.text;
            }
        }
        runs_.push_back({utf8FromUTF16(buffer), emphasis, link});
    }

    const PlaceholderItems& items_;
    std::vector<StyledText::Run>& runs_;
};

} // namespace

std::vector<Match> emphasisMatches(std::u16string_view text) {
    std::vector<Match> matches;
    for (const auto& found : emphasisPattern().matches(text)) {
        for (std::size_t group = 1; group <= 4 && group < found.groups.size(); ++group) {
            if (!found.groups[group]) continue;
            const auto emphasis = group % 2 == 1 ? TextEmphasis::bold : TextEmphasis::italic;
            matches.push_back(Match{*found.groups[0], *found.groups[group], Match::Emphasis{emphasis}});
            break;
        }
    }
    return matches;
}

std::vector<Match> emphasisMatches(std::string_view text) { return emphasisMatches(utf16FromUTF8(text)); }

std::vector<Match> linkMatches(std::string_view text) {
    std::vector<Match> matches;
    for (const auto& link : DescriptionText::links(text))
        if (auto address = LinkAddress::markupAddress(link.address))
            matches.push_back(Match{link.range, link.textRange, Match::Link{*address}});
    return matches;
}

std::vector<Match> linkMatches(std::u16string_view text) { return linkMatches(utf8FromUTF16(text)); }

bool isWhitespace(char32_t scalar) { return isLinkWhitespace(scalar); }

bool isLineBreak(char32_t scalar) { return scalar == '\n' || scalar == '\r' || scalar == 0x2028 || scalar == 0x2029; }

StyledText styledText(std::u16string_view markup) {
    const auto placeholders = makePlaceholders(markup);
    std::vector<StyledText::Run> runs;
    EmphasisReader(placeholders.items, runs).parseEmphasis(placeholders.text, TextEmphasis{}, std::nullopt);
    return StyledText{std::move(runs)}.normalized();
}

StyledText styledText(std::string_view markup) { return styledText(utf16FromUTF8(markup)); }

} // namespace DescriptionMarkup

} // namespace Quarlo
