// AWS Signature Version 4 in its header form, as the bucket API is signed.
#pragma once

#include "platform/crypto.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

// An S3 key pair. Its text form shows nothing of the secret.
struct S3Credentials {
    std::string accessKeyID;
    std::string secretAccessKey;
    bool operator==(const S3Credentials&) const = default;

    // "S3Credentials(accessKeyID: " + accessKeyID + ", …)"
    std::string description() const;
};

// The text form; also what test output prints.
std::ostream& operator<<(std::ostream& out, const S3Credentials& credentials);

namespace SigV4 {

struct Scope {
    std::string region;
    std::string service;
    bool operator==(const Scope&) const = default;
};

// What the bucket client signs with.
inline const Scope bucketScope{"auto", "s3"};

struct QueryItem {
    std::string name;
    std::optional<std::string> value;
    bool operator==(const QueryItem&) const = default;
};

struct Request {
    std::string method;
    std::string path;                           // as sent, already URI-encoded
    std::vector<QueryItem> query;               // not yet encoded
    std::map<std::string, std::string> headers; // as the request will carry them; all are signed
    std::string payloadHash;
    bool operator==(const Request&) const = default;
};

inline constexpr std::string_view unsignedPayload = "UNSIGNED-PAYLOAD";
inline constexpr std::string_view algorithm = "AWS4-HMAC-SHA256";

// Percent-encodes each UTF-8 byte except A-Z, a-z, 0-9, "-", ".", "_", "~" (and "/" unless
// encodeSlash), as "%" and two upper-case hexadecimal digits.
std::string uriEncode(std::string_view text, bool encodeSlash);

// Names and values encoded (a missing value is empty), sorted by name then value, "name=value"
// joined with "&". Also the query string the bucket client sends.
std::string canonicalQuery(const std::vector<QueryItem>& items);

// The UTC time stamp in the basic ISO 8601 form, such as 20250131T235959Z.
std::string amzDate(std::chrono::system_clock::time_point date);

// The header lines "name:value\n" (names lower-cased, values trimmed, inner blanks folded,
// sorted) and the signed-header list.
struct CanonicalHeaders {
    std::string block;
    std::string signedHeaders;
};
CanonicalHeaders canonicalHeaders(const std::map<std::string, std::string>& headers);

std::string canonicalRequest(const Request& request);
// date/region/service/aws4_request, the date being the first eight characters of amzDate.
std::string credentialScope(const Scope& scope, std::string_view amzDate);
std::string stringToSign(const Scope& scope, std::string_view amzDate, std::string_view canonicalRequest);
Sha256Digest signingKey(std::string_view secretAccessKey, std::string_view calendarDate, const Scope& scope);

// The complete value of the "Authorization" header. request.headers must already hold every
// header that is sent, "host", "x-amz-date" (= amzDate) and "x-amz-content-sha256" included.
std::string authorization(const S3Credentials& credentials, const Scope& scope, const Request& request,
                          std::string_view amzDate);

} // namespace SigV4
} // namespace QuarloCore

template <>
struct std::hash<QuarloCore::S3Credentials> {
    std::size_t operator()(const QuarloCore::S3Credentials& credentials) const noexcept;
};
template <>
struct std::hash<QuarloCore::SigV4::Scope> {
    std::size_t operator()(const QuarloCore::SigV4::Scope& scope) const noexcept;
};
