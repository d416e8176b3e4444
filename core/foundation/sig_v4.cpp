#include "foundation/sig_v4.h"

#include "platform/unicode.h"

#include <boost/container_hash/hash.hpp>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace QuarloCore {

std::string S3Credentials::description() const { return "S3Credentials(accessKeyID: " + accessKeyID + ", \u2026)"; }

std::ostream& operator<<(std::ostream& out, const S3Credentials& credentials) {
    return out << credentials.description();
}

namespace SigV4 {

namespace {

constexpr char upperHex[] = "0123456789ABCDEF";

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

std::string lowercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return out;
}

// Trimmed at both ends; each inner run of white space (blanks, tabs, line breaks) becomes one blank.
std::string canonicalValue(std::string_view value) {
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    std::string out;
    out.reserve(value.size());
    bool pendingBlank = false;
    for (char c : value) {
        if (isSpace(c)) {
            pendingBlank = !out.empty();
            continue;
        }
        if (pendingBlank) out.push_back(' ');
        pendingBlank = false;
        out.push_back(c);
    }
    return out;
}

} // namespace

std::string uriEncode(std::string_view text, bool encodeSlash) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte) || (c == '/' && !encodeSlash)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(upperHex[byte >> 4]);
            out.push_back(upperHex[byte & 0x0f]);
        }
    }
    return out;
}

std::string canonicalQuery(const std::vector<QueryItem>& items) {
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(items.size());
    for (const auto& item : items)
        pairs.emplace_back(uriEncode(item.name, true), uriEncode(item.value.value_or(""), true));
    std::sort(pairs.begin(), pairs.end());
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out.push_back('&');
        out += name;
        out.push_back('=');
        out += value;
    }
    return out;
}

std::string amzDate(std::chrono::system_clock::time_point date) {
    using namespace std::chrono;
    const auto second = floor<std::chrono::seconds>(date);
    const auto day = floor<days>(second);
    const year_month_day calendar(day);
    const hh_mm_ss time(second - day);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(calendar.year()),
                  static_cast<unsigned>(calendar.month()), static_cast<unsigned>(calendar.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return buffer;
}

CanonicalHeaders canonicalHeaders(const std::map<std::string, std::string>& headers) {
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(headers.size());
    for (const auto& [name, value] : headers) pairs.emplace_back(lowercased(name), canonicalValue(value));
    std::sort(pairs.begin(), pairs.end());
    CanonicalHeaders result;
    for (const auto& [name, value] : pairs) {
        result.block += name + ":" + value + "\n";
        if (!result.signedHeaders.empty()) result.signedHeaders.push_back(';');
        result.signedHeaders += name;
    }
    return result;
}

std::string canonicalRequest(const Request& request) {
    const CanonicalHeaders headers = canonicalHeaders(request.headers);
    return request.method + "\n" + request.path + "\n" + canonicalQuery(request.query) + "\n" + headers.block + "\n" +
           headers.signedHeaders + "\n" + request.payloadHash;
}

std::string credentialScope(const Scope& scope, std::string_view amzDate) {
    return std::string(amzDate.substr(0, 8)) + "/" + scope.region + "/" + scope.service + "/aws4_request";
}

std::string stringToSign(const Scope& scope, std::string_view amzDate, std::string_view canonicalRequest) {
    return std::string(algorithm) + "\n" + std::string(amzDate) + "\n" + credentialScope(scope, amzDate) + "\n" +
           hexEncode(sha256(canonicalRequest));
}

Sha256Digest signingKey(std::string_view secretAccessKey, std::string_view calendarDate, const Scope& scope) {
    const std::string secret = "AWS4" + std::string(secretAccessKey);
    const Sha256Digest date = hmacSha256(asBytes(secret), asBytes(calendarDate));
    const Sha256Digest region = hmacSha256(date, asBytes(scope.region));
    const Sha256Digest service = hmacSha256(region, asBytes(scope.service));
    return hmacSha256(service, asBytes("aws4_request"));
}

std::string authorization(const S3Credentials& credentials, const Scope& scope, const Request& request,
                          std::string_view amzDate) {
    const std::string toSign = stringToSign(scope, amzDate, canonicalRequest(request));
    const Sha256Digest key = signingKey(credentials.secretAccessKey, amzDate.substr(0, 8), scope);
    const std::string signature = hexEncode(hmacSha256(key, asBytes(toSign)));
    return std::string(algorithm) + " Credential=" + credentials.accessKeyID + "/" + credentialScope(scope, amzDate) +
           ", SignedHeaders=" + canonicalHeaders(request.headers).signedHeaders + ", Signature=" + signature;
}

} // namespace SigV4
} // namespace QuarloCore

std::size_t
std::hash<QuarloCore::S3Credentials>::operator()(const QuarloCore::S3Credentials& credentials) const noexcept {
    std::size_t seed = 0;
    boost::hash_combine(seed, credentials.accessKeyID);
    boost::hash_combine(seed, credentials.secretAccessKey);
    return seed;
}

std::size_t std::hash<QuarloCore::SigV4::Scope>::operator()(const QuarloCore::SigV4::Scope& scope) const noexcept {
    std::size_t seed = 0;
    boost::hash_combine(seed, scope.region);
    boost::hash_combine(seed, scope.service);
    return seed;
}
