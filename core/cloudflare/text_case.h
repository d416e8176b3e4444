// Case folding of the names Cloudflare compares: zone, record and host names, CORS values,
// error messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace QuarloCore {

// The full lower-case mapping of every character, as a user's text is lower-cased.
std::string lowercased(std::string_view text);

// The number of characters (Unicode scalars) of UTF-8 text.
std::size_t characterCount(std::string_view text);

} // namespace QuarloCore
