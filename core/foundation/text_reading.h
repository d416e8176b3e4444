// Reading numbers and text out of answers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace QuarloCore {

// A decimal integer: one optional "+" or "-", then only the digits 0 to 9, within the signed
// 64-bit range. None for anything else (blanks included).
std::optional<std::int64_t> decimalInteger(std::string_view text);

// Bytes as UTF-8 text, every maximal invalid sequence replaced by U+FFFD.
std::string decodeUTF8Lossy(std::span<const std::uint8_t> bytes);

// What an API client says of an answer body it cannot read as JSON: "the response is not
// JSON: " + its first 200 bytes as text, trimmed, or "the response has no body" when that is blank.
std::string unreadableBodyMessage(std::span<const std::uint8_t> body);

// The text with the ASCII capitals A to Z lower-cased and every other byte as it is: the case
// that names of files, formats and functions ignore.
std::string asciiLowercased(std::string_view text);

} // namespace QuarloCore
