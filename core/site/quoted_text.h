// Quoted text: a user's value or a file name as messages quote it, between “ and ”, and a value
// of a stylesheet read out of the quotes and blanks around it.
#pragma once

#include <string>
#include <string_view>

namespace QuarloCore {

inline std::string quotedText(std::string_view text) { return "\u201C" + std::string(text) + "\u201D"; }

// `text` without the bytes of `characters` (quotes, ASCII blanks) at either end.
inline std::string_view trimmedEnds(std::string_view text, std::string_view characters) {
    const std::size_t first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

} // namespace QuarloCore
