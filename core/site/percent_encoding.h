// Percent-encoding that keeps the unreserved characters of addresses (letters, digits, "-",
// ".", "_", "~") and those in `alsoKept`, and writes every other byte as "%" and two upper-case
// hexadecimal digits.
#pragma once

#include <string>
#include <string_view>

namespace QuarloCore {

inline std::string percentEncoded(std::string_view text, std::string_view alsoKept = {}) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~' ||
                          (c < 128 && alsoKept.find(byte) != std::string_view::npos);
        if (kept) {
            out.push_back(byte);
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

} // namespace QuarloCore
