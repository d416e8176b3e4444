// Random tokens and their base64url text (RFC 4648 §5, without padding).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

// `count` secure random bytes as base64url without padding: 16 bytes give 22 characters.
std::string randomBase64URLToken(std::size_t count);

// The bytes of a base64url text; none when the text is empty, holds "+", "/" or "=", or does
// not decode.
std::optional<std::vector<std::uint8_t>> base64URLDecoded(std::string_view text);

// Standard Base64 turned into base64url without padding.
std::string base64URLEncoded(const std::vector<std::uint8_t>& bytes);

} // namespace QuarloCore
