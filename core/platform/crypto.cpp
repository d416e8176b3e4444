#include "platform/crypto.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace QuarloCore {

namespace {

[[noreturn]] void fail(const char* what) {
    const unsigned long code = ERR_get_error();
    std::string message = std::string(what) + " failed";
    if (code != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        message += ": ";
        message += buffer;
    }
    throw std::runtime_error(message);
}

EVP_MD_CTX* newDigestContext(const EVP_MD* type) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context) fail("EVP_MD_CTX_new");
    if (EVP_DigestInit_ex(context, type, nullptr) != 1) {
        EVP_MD_CTX_free(context);
        fail("EVP_DigestInit_ex");
    }
    return context;
}

void digestUpdate(void* context, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context), bytes.data(), bytes.size()) != 1) fail("EVP_DigestUpdate");
}

// Finishes the digest and resets the context, so the object can hash anew.
template <std::size_t N>
std::array<std::uint8_t, N> digestFinish(void* context) {
    auto* ctx = static_cast<EVP_MD_CTX*>(context);
    std::array<std::uint8_t, N> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx, digest.data(), &length) != 1 || length != N) fail("EVP_DigestFinal_ex");
    if (EVP_DigestInit_ex(ctx, EVP_MD_CTX_get0_md(ctx), nullptr) != 1) fail("EVP_DigestInit_ex");
    return digest;
}

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

Sha256::Sha256() : context_(newDigestContext(EVP_sha256())) {}
Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }
void Sha256::update(std::span<const std::uint8_t> bytes) { digestUpdate(context_, bytes); }
Sha256Digest Sha256::finish() { return digestFinish<32>(context_); }

Md5::Md5() : context_(newDigestContext(EVP_md5())) {}
Md5::~Md5() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }
void Md5::update(std::span<const std::uint8_t> bytes) { digestUpdate(context_, bytes); }
Md5Digest Md5::finish() { return digestFinish<16>(context_); }

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}

Md5Digest md5(std::span<const std::uint8_t> bytes) {
    Md5 hash;
    hash.update(bytes);
    return hash.finish();
}

Sha256Digest hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
    Sha256Digest digest{};
    unsigned int length = 0;
    // HMAC() takes a non-null key pointer even for an empty key.
    static const std::uint8_t emptyKey = 0;
    const std::uint8_t* keyData = key.empty() ? &emptyKey : key.data();
    if (!HMAC(EVP_sha256(), keyData, static_cast<int>(key.size()), message.data(), message.size(), digest.data(),
              &length) ||
        length != digest.size())
        fail("HMAC");
    return digest;
}

std::string hexEncode(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        text.push_back(base64Alphabet[(n >> 18) & 63]);
        text.push_back(base64Alphabet[(n >> 12) & 63]);
        text.push_back(base64Alphabet[(n >> 6) & 63]);
        text.push_back(base64Alphabet[n & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t n = std::uint32_t(bytes[i]) << 16;
        text.push_back(base64Alphabet[(n >> 18) & 63]);
        text.push_back(base64Alphabet[(n >> 12) & 63]);
        text.append("==");
    } else if (rest == 2) {
        const std::uint32_t n = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8);
        text.push_back(base64Alphabet[(n >> 18) & 63]);
        text.push_back(base64Alphabet[(n >> 12) & 63]);
        text.push_back(base64Alphabet[(n >> 6) & 63]);
        text.push_back('=');
    }
    return text;
}

std::optional<Bytes> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int padding = 0;
        if (last && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
        std::uint32_t n = 0;
        for (int j = 0; j < 4; ++j) {
            int value = 0;
            if (j < 4 - padding) {
                value = base64Value(text[i + j]);
                if (value < 0) return std::nullopt;
            }
            n = (n << 6) | std::uint32_t(value);
        }
        // Padding only at the end, and the bits it hides must be zero (one canonical form).
        if (padding == 1 && (n & 0xff) != 0) return std::nullopt;
        if (padding == 2 && (n & 0xffff) != 0) return std::nullopt;
        bytes.push_back(std::uint8_t(n >> 16));
        if (padding < 2) bytes.push_back(std::uint8_t(n >> 8));
        if (padding < 1) bytes.push_back(std::uint8_t(n));
    }
    return bytes;
}

Bytes secureRandomBytes(std::size_t count) {
    Bytes bytes(count);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t chunk = std::min<std::size_t>(count - done, 1 << 20);
        if (RAND_bytes(bytes.data() + done, static_cast<int>(chunk)) != 1) fail("RAND_bytes");
        done += chunk;
    }
    return bytes;
}

std::uint64_t secureRandomBelow(std::uint64_t bound) {
    if (bound == 0) throw std::invalid_argument("secureRandomBelow: bound must be greater than zero");
    // Reject draws from the incomplete last block of `bound` values: 2^64 mod bound of them.
    const std::uint64_t rejectBelow = (0 - bound) % bound;
    for (;;) {
        std::uint64_t draw = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&draw), sizeof draw) != 1) fail("RAND_bytes");
        if (draw >= rejectBelow) return draw % bound;
    }
}

std::string randomUUID() {
    Bytes bytes = secureRandomBytes(16);
    bytes[6] = std::uint8_t((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = std::uint8_t((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0f]);
    }
    return text;
}

} // namespace QuarloCore
