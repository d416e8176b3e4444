// The light markup of video descriptions: the matches of emphasis and of links in a text.
// Positions are UTF-16 code units of the text.
#pragma once

#include "platform/unicode.h"
#include "shell/names.h"

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

namespace Quarlo {

using QuarloCore::UTF16Range;

// Bold 1, italic 2; none 0, bold italic 3.
struct TextEmphasis {
    std::int64_t rawValue = 0;
    static constexpr std::int64_t bold = 1;
    static constexpr std::int64_t italic = 2;
    bool operator==(const TextEmphasis&) const = default;
};

namespace DescriptionMarkup {

struct Match {
    struct Emphasis {
        TextEmphasis emphasis;
        bool operator==(const Emphasis&) const = default;
    };
    struct Link {
        LinkAddress address;
        bool operator==(const Link&) const = default;
    };
    UTF16Range range;      // the whole construct, markers included
    UTF16Range textRange;  // its inner text
    std::variant<Emphasis, Link> style;
    bool operator==(const Match&) const = default;
};

// Every match of the emphasis pattern, left to right, without overlaps.
std::vector<Match> emphasisMatches(std::u16string_view text);
std::vector<Match> emphasisMatches(std::string_view text);
// The link markup whose address is a known prefix and more, without white space or parentheses.
std::vector<Match> linkMatches(std::string_view text);

} // namespace DescriptionMarkup

} // namespace Quarlo
