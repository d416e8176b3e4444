#include "site/text_pattern.h"

namespace QuarloCore {

TextPattern::TextPattern(std::string_view pattern) : expression_(utf16FromUTF8(pattern)) {}

void TextPattern::forEachMatch(std::string_view text, const std::function<void(const Groups&)>& visit) const {
    const std::u16string units = utf16FromUTF8(text);
    Groups groups;
    expression_.forEachMatch(units, [&](const RegularExpression::Match& match) {
        groups.clear();
        for (const auto& range : match.groups) {
            if (!range)
                groups.emplace_back(std::nullopt);
            else
                groups.emplace_back(utf8FromUTF16(std::u16string_view(units).substr(range->location, range->length)));
        }
        visit(groups);
    });
}

std::vector<TextPattern::Groups> TextPattern::matches(std::string_view text) const {
    std::vector<Groups> found;
    forEachMatch(text, [&](const Groups& groups) { found.push_back(groups); });
    return found;
}

bool TextPattern::matchesWhole(std::string_view text) const {
    const std::u16string units = utf16FromUTF8(text);
    bool whole = false;
    expression_.forEachMatch(units, [&](const RegularExpression::Match& match) {
        const auto& range = match.groups.front();
        whole = whole || (range && range->location == 0 && range->length == static_cast<std::int64_t>(units.size()));
    });
    return whole;
}

std::string TextPattern::removingMatches(std::string_view text) const {
    const std::u16string units = utf16FromUTF8(text);
    std::u16string kept;
    std::int64_t position = 0;
    expression_.forEachMatch(units, [&](const RegularExpression::Match& match) {
        const auto& whole = *match.groups.front();
        kept.append(units, static_cast<std::size_t>(position), static_cast<std::size_t>(whole.location - position));
        position = whole.end();
    });
    kept.append(units, static_cast<std::size_t>(position));
    return utf8FromUTF16(kept);
}

} // namespace QuarloCore
