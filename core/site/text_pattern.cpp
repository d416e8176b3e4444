#include "site/text_pattern.h"

namespace QuarloCore {

TextPattern::TextPattern(std::string_view pattern) : expression_(utf16FromUTF8(pattern)) {}

std::vector<std::vector<std::optional<std::string>>> TextPattern::matches(std::string_view text) const {
    const std::u16string units = utf16FromUTF8(text);
    std::vector<std::vector<std::optional<std::string>>> found;
    for (const auto& match : expression_.matches(units)) {
        std::vector<std::optional<std::string>> groups;
        for (const auto& range : match.groups) {
            if (!range)
                groups.emplace_back(std::nullopt);
            else
                groups.emplace_back(utf8FromUTF16(std::u16string_view(units).substr(range->location, range->length)));
        }
        found.push_back(std::move(groups));
    }
    return found;
}

bool TextPattern::matchesWhole(std::string_view text) const {
    const std::u16string units = utf16FromUTF8(text);
    for (const auto& match : expression_.matches(units)) {
        const auto& whole = match.groups.front();
        if (whole && whole->location == 0 && whole->length == static_cast<std::int64_t>(units.size())) return true;
    }
    return false;
}

std::string TextPattern::removingMatches(std::string_view text) const {
    const std::u16string units = utf16FromUTF8(text);
    std::u16string kept;
    std::int64_t position = 0;
    for (const auto& match : expression_.matches(units)) {
        const auto& whole = *match.groups.front();
        kept.append(units, static_cast<std::size_t>(position), static_cast<std::size_t>(whole.location - position));
        position = whole.end();
    }
    kept.append(units, static_cast<std::size_t>(position));
    return utf8FromUTF16(kept);
}

} // namespace QuarloCore
