// Styled text written compactly in the description editor's tests.
#pragma once

#include "description/description_markup.h"

#include <ostream>

namespace Quarlo {
inline void PrintTo(const StyledText& styled, std::ostream* os) {
    for (const auto& run : styled.runs)
        *os << "[" << run.text << "|" << run.emphasis.rawValue << "|" << (run.link ? run.link->string() : "") << "]";
}
} // namespace Quarlo

namespace StyledRuns {

using Quarlo::LinkAddress;
using Quarlo::StyledText;
using Quarlo::TextEmphasis;

inline constexpr TextEmphasis none{};
inline constexpr TextEmphasis bold = TextEmphasis::bold;
inline constexpr TextEmphasis italic = TextEmphasis::italic;
inline constexpr TextEmphasis boldItalic = TextEmphasis::bold | TextEmphasis::italic;

inline LinkAddress address(std::string_view text) { return *LinkAddress::markupAddress(text); }

inline StyledText::Run run(std::string text, TextEmphasis emphasis = none,
                           std::optional<std::string> link = std::nullopt) {
    return {std::move(text), emphasis, link ? std::optional(address(*link)) : std::nullopt};
}

inline StyledText styled(std::vector<StyledText::Run> runs) { return StyledText{std::move(runs)}; }

} // namespace StyledRuns
