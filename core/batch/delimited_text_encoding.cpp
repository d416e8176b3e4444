#include "batch/delimited_text_encoding.h"

#include "foundation/quarlo_error.h"
#include "platform/charsets.h"
#include "platform/unicode.h"

#include <algorithm>

namespace QuarloCore {

namespace {

constexpr std::uint8_t utf8Mark[] = {0xEF, 0xBB, 0xBF};

bool startsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

std::string asText(std::span<const std::uint8_t> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

QuarloError utf16Failure() {
    return QuarloError::source(
        "The spreadsheet starts with a UTF-16 byte order mark, but its text is not valid UTF-16.");
}

Bytes utf16Bytes(std::string_view text, bool bigEndian) {
    const std::u16string units = utf16FromUTF8(text);
    Bytes bytes;
    bytes.reserve(units.size() * 2 + 2);
    bytes.push_back(bigEndian ? 0xFE : 0xFF);
    bytes.push_back(bigEndian ? 0xFF : 0xFE);
    for (const char16_t unit : units) {
        const auto high = static_cast<std::uint8_t>(unit >> 8);
        const auto low = static_cast<std::uint8_t>(unit & 0xFF);
        bytes.push_back(bigEndian ? high : low);
        bytes.push_back(bigEndian ? low : high);
    }
    return bytes;
}

Bytes windows1252Bytes(std::string_view text) {
    const std::u32string scalars = unicodeScalars(nfc(text));
    Bytes bytes;
    bytes.reserve(scalars.size());
    for (const char32_t scalar : scalars) bytes.push_back(windows1252Byte(scalar).value_or('?'));
    return bytes;
}

} // namespace

DecodedDelimitedText decodeDelimitedText(std::span<const std::uint8_t> bytes) {
    if (startsWith(bytes, utf8Mark)) {
        const auto rest = bytes.subspan(3);
        if (!isValidUTF8(rest))
            throw QuarloError::source(
                "The spreadsheet starts with a UTF-8 byte order mark, but its text is not valid UTF-8.");
        return {asText(rest), DelimitedTextEncoding::utf8WithBOM};
    }
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        return {decodeUTF16(bytes.subspan(2), false), DelimitedTextEncoding::utf16LittleEndian};
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
        return {decodeUTF16(bytes.subspan(2), true), DelimitedTextEncoding::utf16BigEndian};
    if (std::find(bytes.begin(), bytes.end(), std::uint8_t{0}) != bytes.end())
        throw QuarloError::source("The spreadsheet has NUL characters. It may be UTF-16 text without a byte order "
                                  "mark. Export it again as UTF-8 CSV.");
    if (isValidUTF8(bytes)) return {asText(bytes), DelimitedTextEncoding::utf8};
    return {decodeWindows1252(bytes), DelimitedTextEncoding::windows1252};
}

std::string decodeUTF16(std::span<const std::uint8_t> bytes, bool bigEndian) {
    if (bytes.size() % 2 != 0) throw utf16Failure();
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const std::uint8_t high = bigEndian ? bytes[i] : bytes[i + 1];
        const std::uint8_t low = bigEndian ? bytes[i + 1] : bytes[i];
        units.push_back(static_cast<char16_t>(high << 8 | low));
    }
    auto text = utf8FromUTF16Strictly(units);
    if (!text) throw utf16Failure();
    return std::move(*text);
}

std::string decodeWindows1252(std::span<const std::uint8_t> bytes) { return utf8FromWindows1252(bytes); }

Bytes encode(DelimitedTextEncoding encoding, std::string_view text) {
    switch (encoding) {
    case DelimitedTextEncoding::utf8: return Bytes(text.begin(), text.end());
    case DelimitedTextEncoding::utf8WithBOM: {
        Bytes bytes(std::begin(utf8Mark), std::end(utf8Mark));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return bytes;
    }
    case DelimitedTextEncoding::utf16LittleEndian: return utf16Bytes(text, false);
    case DelimitedTextEncoding::utf16BigEndian: return utf16Bytes(text, true);
    case DelimitedTextEncoding::windows1252: return windows1252Bytes(text);
    }
    return {};
}

} // namespace QuarloCore
