#include "description/description_markup.h"

#include "library/description_text.h"

#include <string>

namespace Quarlo::DescriptionMarkup {

using namespace QuarloCore;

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

} // namespace

std::vector<Match> emphasisMatches(std::u16string_view text) {
    std::vector<Match> matches;
    for (const auto& found : emphasisPattern().matches(text)) {
        for (std::size_t group = 1; group <= 4 && group < found.groups.size(); ++group) {
            if (!found.groups[group]) continue;
            const std::int64_t emphasis = group % 2 == 1 ? TextEmphasis::bold : TextEmphasis::italic;
            matches.push_back(Match{*found.groups[0], *found.groups[group], Match::Emphasis{TextEmphasis{emphasis}}});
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

} // namespace Quarlo::DescriptionMarkup
