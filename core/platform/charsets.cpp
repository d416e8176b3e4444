#include "platform/charsets.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace QuarloCore {

namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// ICU's windows-1252 converter, stopping at a byte it cannot map.
Converter openWindows1252() {
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open("windows-1252", &status));
    if (U_FAILURE(status) || !converter) throw std::runtime_error("the Windows-1252 converter is not available");
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    return converter;
}

// The characters of the bytes 0x80 to 0x9F, the only ones that differ from Latin-1. A byte
// that ICU leaves unmapped keeps its own value.
const std::array<char32_t, 32>& highCharacters() {
    static const std::array<char32_t, 32> table = [] {
        std::array<char32_t, 32> characters{};
        const Converter converter = openWindows1252();
        for (std::size_t i = 0; i < characters.size(); ++i) {
            const char byte = static_cast<char>(0x80 + i);
            UChar unit[2];
            UErrorCode status = U_ZERO_ERROR;
            ucnv_reset(converter.get());
            const int32_t length = ucnv_toUChars(converter.get(), unit, 2, &byte, 1, &status);
            characters[i] = U_SUCCESS(status) && length == 1 ? unit[0] : static_cast<char32_t>(0x80 + i);
        }
        return characters;
    }();
    return table;
}

// The reverse of highCharacters, ordered by character.
const std::vector<std::pair<char32_t, std::uint8_t>>& highBytes() {
    static const std::vector<std::pair<char32_t, std::uint8_t>> table = [] {
        std::vector<std::pair<char32_t, std::uint8_t>> bytes;
        const auto& characters = highCharacters();
        for (std::size_t i = 0; i < characters.size(); ++i)
            bytes.emplace_back(characters[i], static_cast<std::uint8_t>(0x80 + i));
        std::sort(bytes.begin(), bytes.end());
        return bytes;
    }();
    return table;
}

} // namespace

bool isValidUTF8(std::span<const std::uint8_t> bytes) {
    const auto length = static_cast<int32_t>(bytes.size());
    for (int32_t i = 0; i < length;) {
        if (bytes[static_cast<std::size_t>(i)] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(bytes.data(), i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::optional<std::string> utf8FromUTF16Strictly(std::u16string_view units) {
    if (units.empty()) return std::string();
    const auto* source = reinterpret_cast<const UChar*>(units.data());
    const auto sourceLength = static_cast<int32_t>(units.size());
    std::string text(units.size() * 3, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(text.data(), static_cast<int32_t>(text.size()), &length, source, sourceLength, &status);
    if (U_FAILURE(status)) return std::nullopt;
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::string utf8FromWindows1252(std::span<const std::uint8_t> bytes) {
    const auto& characters = highCharacters();
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 4);
    for (const std::uint8_t byte : bytes) {
        const char32_t c = byte >= 0x80 && byte < 0xA0 ? characters[byte - 0x80] : byte;
        std::uint8_t buffer[4];
        int32_t length = 0;
        U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(c));
        text.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
    }
    return text;
}

std::optional<std::uint8_t> windows1252Byte(char32_t scalar) {
    if (scalar < 0x80 || (scalar >= 0xA0 && scalar <= 0xFF)) return static_cast<std::uint8_t>(scalar);
    const auto& table = highBytes();
    const auto found = std::lower_bound(table.begin(), table.end(), std::pair<char32_t, std::uint8_t>{scalar, 0});
    if (found != table.end() && found->first == scalar) return found->second;
    return std::nullopt;
}

} // namespace QuarloCore
