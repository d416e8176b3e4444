// Byte encodings of text (ICU): strict UTF-8 and UTF-16 checks and the Windows-1252 code page.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace QuarloCore {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUTF8(std::span<const std::uint8_t> bytes);

// The UTF-8 form of UTF-16 code units; none when they hold an unpaired surrogate.
std::optional<std::string> utf8FromUTF16Strictly(std::u16string_view units);

// The UTF-8 text of Windows-1252 bytes, one character per byte. Bytes 0x81, 0x8D, 0x8F, 0x90
// and 0x9D, which the code page leaves unassigned, become the C1 controls of their value.
std::string utf8FromWindows1252(std::span<const std::uint8_t> bytes);

// The Windows-1252 byte of a scalar; none for a scalar outside the code page.
std::optional<std::uint8_t> windows1252Byte(char32_t scalar);

} // namespace QuarloCore
