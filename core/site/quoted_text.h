// A user's value or a file name as messages quote it: between “ and ”.
#pragma once

#include <string>
#include <string_view>

namespace QuarloCore {

inline std::string quotedText(std::string_view text) { return "\u201C" + std::string(text) + "\u201D"; }

} // namespace QuarloCore
