#include "description/markup_match.h"

#include "library/description_text.h"

namespace Quarlo::DescriptionMarkup {

using namespace QuarloCore;

namespace {
bool inside(std::int64_t position, const UTF16Range& range) {
    return position >= range.location && position < range.end();
}
} // namespace

std::optional<Match> match(std::int64_t caret, std::u16string_view text) {
    if (caret < 1 || caret > static_cast<std::int64_t>(text.size())) return std::nullopt;
    const char16_t before = text[static_cast<std::size_t>(caret - 1)];
    if (before == u')') {
        for (const auto& link : linkMatches(utf8FromUTF16(text.substr(0, static_cast<std::size_t>(caret)))))
            if (link.range.end() == caret) return link;
        return std::nullopt;
    }
    if (before == u'*' || before == u'_') return emphasisMatch(caret, text);
    return std::nullopt;
}

std::optional<Match> emphasisMatch(std::int64_t caret, std::u16string_view text) {
    if (caret < 1 || caret > static_cast<std::int64_t>(text.size())) return std::nullopt;
    const auto upTo = static_cast<std::size_t>(caret);
    const auto lookahead = text.substr(0, std::min(text.size(), upTo + 1));
    std::optional<Match> found;
    for (const auto& candidate : emphasisMatches(lookahead)) {
        if (candidate.range.end() == caret) {
            found = candidate;
            break;
        }
    }
    if (!found) return std::nullopt;
    const auto start = found->range.location;

    const auto beforeCaret = text.substr(0, upTo);
    const auto links = linkMatches(utf8FromUTF16(beforeCaret));
    std::vector<UTF16Range> linkRanges;
    for (const auto& link : links) {
        if (inside(start, link.range) || inside(caret - 1, link.range)) return std::nullopt;
        linkRanges.push_back(link.range);
    }
    for (const auto& bare : DescriptionText::bareLinks(utf8FromUTF16(beforeCaret), linkRanges))
        if (inside(start, bare)) return std::nullopt;

    const auto opener = beforeCaret.substr(0, static_cast<std::size_t>(start)).rfind(u"](");
    if (opener == std::u16string_view::npos) return found;
    const auto typed = beforeCaret.substr(opener + 2);
    if (containsSpaceOrParenthesis(utf8FromUTF16(typed))) return found;
    return std::nullopt;
}

} // namespace Quarlo::DescriptionMarkup
