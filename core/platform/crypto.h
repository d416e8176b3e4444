// Digests, HMAC, Base64, secure random bytes and UUIDs (OpenSSL).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

using Bytes = std::vector<std::uint8_t>;

inline std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string_view asText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

using Sha256Digest = std::array<std::uint8_t, 32>;
using Md5Digest = std::array<std::uint8_t, 16>;

// Incremental SHA-256.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view text) { update(asBytes(text)); }
    Sha256Digest finish();

private:
    void* context_;
};

// Incremental MD5 (for "content-md5" only).
class Md5 {
public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;
    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view text) { update(asBytes(text)); }
    Md5Digest finish();

private:
    void* context_;
};

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
inline Sha256Digest sha256(std::string_view text) { return sha256(asBytes(text)); }
Md5Digest md5(std::span<const std::uint8_t> bytes);
inline Md5Digest md5(std::string_view text) { return md5(asBytes(text)); }
Sha256Digest hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);
inline Sha256Digest hmacSha256(std::string_view key, std::string_view message) {
    return hmacSha256(asBytes(key), asBytes(message));
}

// Lower-case hexadecimal.
std::string hexEncode(std::span<const std::uint8_t> bytes);

// Standard Base64 with padding; decoding refuses anything else (none on bad input).
std::string base64Encode(std::span<const std::uint8_t> bytes);
std::optional<Bytes> base64Decode(std::string_view text);

// Bytes from the operating system's secure random source.
Bytes secureRandomBytes(std::size_t count);
// A uniformly drawn integer in [0, bound), without modulo bias. bound > 0.
std::uint64_t secureRandomBelow(std::uint64_t bound);
// A new random (version 4) UUID in upper case, as 8-4-4-4-12 hexadecimal digits.
std::string randomUUID();

} // namespace QuarloCore
