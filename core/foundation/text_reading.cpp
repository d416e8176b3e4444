#include "foundation/text_reading.h"

#include "platform/unicode.h"

#include <algorithm>
#include <charconv>

namespace QuarloCore {

std::optional<std::int64_t> decimalInteger(std::string_view text) {
    std::string_view number = text;
    if (number.starts_with('+')) number.remove_prefix(1); // from_chars reads "-" itself, not "+"
    const std::string_view digits = number.starts_with('-') && number.data() == text.data() ? number.substr(1) : number;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

std::string decodeUTF8Lossy(std::span<const std::uint8_t> bytes) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t lead = bytes[i];
        if (lead < 0x80) {
            text.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        // The length of the sequence and the range of its second byte (Unicode table 3-7).
        std::size_t length = 0;
        std::uint8_t low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead == 0xE0)
            length = 3, low = 0xA0;
        else if (lead >= 0xE1 && lead <= 0xEC)
            length = 3;
        else if (lead == 0xED)
            length = 3, high = 0x9F;
        else if (lead >= 0xEE && lead <= 0xEF)
            length = 3;
        else if (lead == 0xF0)
            length = 4, low = 0x90;
        else if (lead >= 0xF1 && lead <= 0xF3)
            length = 4;
        else if (lead == 0xF4)
            length = 4, high = 0x8F;
        // Take the longest valid start of the sequence; a broken one becomes one U+FFFD.
        std::size_t taken = 1;
        bool complete = length > 0;
        while (complete && taken < length) {
            const bool inRange = i + taken < bytes.size() && bytes[i + taken] >= (taken == 1 ? low : 0x80) &&
                                 bytes[i + taken] <= (taken == 1 ? high : 0xBF);
            if (!inRange)
                complete = false;
            else
                ++taken;
        }
        if (complete)
            text.append(reinterpret_cast<const char*>(bytes.data() + i), length);
        else
            text.append(replacement);
        i += taken;
    }
    return text;
}

std::string unreadableBodyMessage(std::span<const std::uint8_t> body) {
    const std::string text = decodeUTF8Lossy(body.first(std::min<std::size_t>(body.size(), 200)));
    const std::string_view excerpt = trimWhitespaceAndNewlines(text);
    if (excerpt.empty()) return "the response has no body";
    return "the response is not JSON: " + std::string(excerpt);
}

std::string asciiLowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return result;
}

} // namespace QuarloCore
