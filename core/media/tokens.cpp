#include "media/tokens.h"

#include "platform/crypto.h"

namespace QuarloCore {

std::string base64URLEncoded(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (char c : base64Encode(bytes)) {
        if (c == '+')
            text += '-';
        else if (c == '/')
            text += '_';
        else if (c != '=')
            text += c;
    }
    return text;
}

std::string randomBase64URLToken(std::size_t count) { return base64URLEncoded(secureRandomBytes(count)); }

std::optional<std::vector<std::uint8_t>> base64URLDecoded(std::string_view text) {
    if (text.empty() || text.find_first_of("+/=") != std::string_view::npos) return std::nullopt;
    std::string standard;
    standard.reserve(text.size() + 3);
    for (char c : text) standard += c == '-' ? '+' : c == '_' ? '/' : c;
    while (standard.size() % 4 != 0) standard += '=';
    return base64Decode(standard);
}

} // namespace QuarloCore
