// The light markup of video descriptions ("**bold**", "*italic*", "_italic_", "__bold__",
// "[text](address)", bare web addresses) and its styled form. Positions are UTF-16 code units
// of the text.
#pragma once

#include "common/names.h"
#include "platform/unicode.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Quarlo {

using QuarloCore::UTF16Range;

// An option set: bold 1, italic 2; none 0, bold italic 3.
struct TextEmphasis {
    std::int64_t rawValue = 0;

    static const TextEmphasis bold;
    static const TextEmphasis italic;

    // The union of the members, as an array literal makes it.
    static constexpr TextEmphasis of(std::initializer_list<TextEmphasis> members) {
        TextEmphasis all;
        for (const auto member : members) all.insert(member);
        return all;
    }

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(TextEmphasis other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr TextEmphasis united(TextEmphasis other) const { return {rawValue | other.rawValue}; }
    constexpr TextEmphasis intersection(TextEmphasis other) const { return {rawValue & other.rawValue}; }
    constexpr TextEmphasis symmetricDifference(TextEmphasis other) const { return {rawValue ^ other.rawValue}; }
    constexpr TextEmphasis subtracting(TextEmphasis other) const { return {rawValue & ~other.rawValue}; }
    constexpr bool isSubset(TextEmphasis of) const { return of.contains(*this); }
    constexpr bool isDisjoint(TextEmphasis with) const { return (rawValue & with.rawValue) == 0; }
    constexpr void insert(TextEmphasis other) { rawValue |= other.rawValue; }
    constexpr void remove(TextEmphasis other) { rawValue &= ~other.rawValue; }

    constexpr TextEmphasis operator|(TextEmphasis other) const { return united(other); }
    constexpr TextEmphasis operator&(TextEmphasis other) const { return intersection(other); }
    constexpr TextEmphasis operator^(TextEmphasis other) const { return symmetricDifference(other); }
    constexpr TextEmphasis operator-(TextEmphasis other) const { return subtracting(other); }
    bool operator==(const TextEmphasis&) const = default;
};
inline constexpr TextEmphasis TextEmphasis::bold{1};
inline constexpr TextEmphasis TextEmphasis::italic{2};

// A description as runs of text, each with its emphasis and optional link.
struct StyledText {
    struct Run {
        std::string text; // UTF-8
        TextEmphasis emphasis;
        std::optional<LinkAddress> link;
        bool operator==(const Run&) const = default;
    };
    std::vector<Run> runs;

    // Without empty runs, neighbours of equal emphasis and link joined.
    StyledText normalized() const&;
    StyledText normalized() &&;
    bool operator==(const StyledText&) const = default;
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
    UTF16Range range;     // the whole construct, markers included
    UTF16Range textRange; // its inner text
    std::variant<Emphasis, Link> style;
    bool operator==(const Match&) const = default;
};

// Every match of the emphasis pattern, left to right, without overlaps.
std::vector<Match> emphasisMatches(std::u16string_view text);
std::vector<Match> emphasisMatches(std::string_view text);
// The link markup whose address is a known prefix and more, without white space or parentheses.
std::vector<Match> linkMatches(std::string_view text);
std::vector<Match> linkMatches(std::u16string_view text);

// Whether the scalar is description white space (line breaks included).
bool isWhitespace(char32_t scalar);
// Whether the scalar ends a line: LF, CR, U+2028 or U+2029.
bool isLineBreak(char32_t scalar);

// Reads markup; whatever forms no construct stays literal text. Never fails.
StyledText styledText(std::string_view markup);
StyledText styledText(std::u16string_view markup);
// Writes markup with "**" and "*" markers only, so that reading it gives the styled text back in
// the ordinary cases. Never fails.
std::string markup(const StyledText& text);

} // namespace DescriptionMarkup

} // namespace Quarlo
