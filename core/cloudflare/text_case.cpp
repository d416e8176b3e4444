#include "cloudflare/text_case.h"

#include "platform/unicode.h"

#include <algorithm>

namespace QuarloCore {

std::string lowercased(std::string_view text) {
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        std::string result(text);
        for (char& c : result)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return result;
    }
    std::u32string mapped;
    for (char32_t scalar : unicodeScalars(text)) mapped += fullLowercaseMapping(scalar);
    return utf8FromScalars(mapped);
}

std::size_t characterCount(std::string_view text) { return unicodeScalars(text).size(); }

} // namespace QuarloCore
