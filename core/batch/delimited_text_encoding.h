// The byte encodings in which spreadsheet programs save CSV and TSV files: recognising one,
// decoding its bytes into text and encoding text back, byte order mark included.
#pragma once

#include "platform/files.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace QuarloCore {

enum class DelimitedTextEncoding { utf8, utf8WithBOM, utf16LittleEndian, utf16BigEndian, windows1252 };

inline constexpr std::array allDelimitedTextEncodings = {
    DelimitedTextEncoding::utf8, DelimitedTextEncoding::utf8WithBOM, DelimitedTextEncoding::utf16LittleEndian,
    DelimitedTextEncoding::utf16BigEndian, DelimitedTextEncoding::windows1252};

// The text of a file and the encoding it was found in; the byte order mark is not in the text.
struct DecodedDelimitedText {
    std::string text;
    DelimitedTextEncoding encoding = DelimitedTextEncoding::utf8;
    bool operator==(const DecodedDelimitedText&) const = default;
};

// Recognises the encoding by the byte order mark, then by UTF-8 validity, Windows-1252 last.
// Throws QuarloError::source for text that the mark promises and that does not follow, and for
// NUL bytes in a file without a mark.
DecodedDelimitedText decodeDelimitedText(std::span<const std::uint8_t> bytes);

// UTF-16 code units (the bytes after the mark) as UTF-8 text. Throws QuarloError::source for an
// odd number of bytes or an unpaired surrogate.
std::string decodeUTF16(std::span<const std::uint8_t> bytes, bool bigEndian);

// Windows-1252 bytes as UTF-8 text; accepts every byte sequence.
std::string decodeWindows1252(std::span<const std::uint8_t> bytes);

// The bytes of the text in the encoding, with the byte order mark of the encoding even for an
// empty text. Windows-1252 takes the composed form and writes "?" for each other character.
Bytes encode(DelimitedTextEncoding encoding, std::string_view text);

} // namespace QuarloCore
