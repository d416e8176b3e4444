// The values that the bucket client exchanges with its callers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace QuarloCore {

using Bytes = std::vector<std::uint8_t>;
struct UrlResponse;

// One bucket of a Cloudflare account.
struct BucketLocation {
    std::string accountID; // also the first label of the storage host
    std::string bucket;
    bool operator==(const BucketLocation&) const = default;
};

// Where the storage API answers. Requests go to scheme://accountID.storageHost[:port], R2's
// account endpoint by default; with accountSubdomain false (a local test server) the host is
// storageHost alone.
struct StorageEndpoint {
    std::string scheme = "https";
    std::string storageHost = "r2.cloudflarestorage.com";
    std::optional<std::uint16_t> port;
    bool accountSubdomain = true;
    bool operator==(const StorageEndpoint&) const = default;
};

// The headers of an object that is written.
struct ObjectHeaders {
    std::string contentType;
    std::string cacheControl;
    std::map<std::string, std::string> metadata; // sent as "x-amz-meta-" headers
    bool operator==(const ObjectHeaders&) const = default;

    static const ObjectHeaders& immutableJPEG();
    static const ObjectHeaders& posterJPEG();
    static const ObjectHeaders& noCacheJSON();
    // The headers of a published media file, chosen by the ending of its name.
    static ObjectHeaders forMediaFile(std::string_view fileName);

    // "content-type", "cache-control" and "x-amz-meta-" + lower-case name for each entry.
    std::map<std::string, std::string> requestHeaders() const;
};

// A condition on a write: the object still has this ETag, or no object has the key.
struct WriteCondition {
    struct Unchanged {
        std::string etag;
        bool operator==(const Unchanged&) const = default;
    };
    struct Absent {
        bool operator==(const Absent&) const = default;
    };
    std::variant<Unchanged, Absent> value;
    bool operator==(const WriteCondition&) const = default;

    static WriteCondition unchanged(std::string etag) { return {Unchanged{std::move(etag)}}; }
    static WriteCondition absent() { return {Absent{}}; }

    // "if-match" = the ETag, or "if-none-match" = "*".
    std::map<std::string, std::string> requestHeaders() const;
};

// An object's bytes with its "ETag" header exactly as received, double quotes included.
struct TaggedObject {
    Bytes data;
    std::string etag;
    bool operator==(const TaggedObject&) const = default;
};

// What a head request tells of an object.
struct ObjectInfo {
    std::int64_t size = 0;
    std::optional<std::chrono::system_clock::time_point> lastModified;
    std::map<std::string, std::string> metadata; // user metadata, lower-case names
    std::optional<std::string> etag;             // as received, double quotes included
    // The answer's "Date": the time on the storage's own clock when it answered.
    std::optional<std::chrono::system_clock::time_point> answered;
    bool operator==(const ObjectInfo&) const = default;

    // From the headers of an answer (names in any case).
    static ObjectInfo fromResponse(const UrlResponse& response);
};

// One entry of a listing; the ETag as the listing gives it, double quotes included.
struct ListedObject {
    std::string key;
    std::optional<std::string> etag;
    std::optional<std::chrono::system_clock::time_point> lastModified; // on the storage's clock
    bool operator==(const ListedObject&) const = default;
};

// An open multipart upload.
struct MultipartUpload {
    std::string key;
    std::string uploadID;
    bool operator==(const MultipartUpload&) const = default;
};

// A multipart upload as the bucket lists it, with the time it was started.
struct ListedUpload {
    MultipartUpload upload;
    std::optional<std::chrono::system_clock::time_point> initiated;
    bool operator==(const ListedUpload&) const = default;
};

// A stored part, its ETag without the double quotes.
struct CompletedPart {
    std::int64_t number = 0;
    std::string etag;
    bool operator==(const CompletedPart&) const = default;
};

} // namespace QuarloCore

template <>
struct std::hash<QuarloCore::BucketLocation> {
    std::size_t operator()(const QuarloCore::BucketLocation& value) const noexcept;
};
template <>
struct std::hash<QuarloCore::ObjectHeaders> {
    std::size_t operator()(const QuarloCore::ObjectHeaders& value) const noexcept;
};
template <>
struct std::hash<QuarloCore::WriteCondition> {
    std::size_t operator()(const QuarloCore::WriteCondition& value) const noexcept;
};
template <>
struct std::hash<QuarloCore::TaggedObject> {
    std::size_t operator()(const QuarloCore::TaggedObject& value) const noexcept;
};
template <>
struct std::hash<QuarloCore::ObjectInfo> {
    std::size_t operator()(const QuarloCore::ObjectInfo& value) const noexcept;
};
template <>
struct std::hash<QuarloCore::ListedObject> {
    std::size_t operator()(const QuarloCore::ListedObject& value) const noexcept;
};
template <>
struct std::hash<QuarloCore::MultipartUpload> {
    std::size_t operator()(const QuarloCore::MultipartUpload& value) const noexcept;
};
template <>
struct std::hash<QuarloCore::CompletedPart> {
    std::size_t operator()(const QuarloCore::CompletedPart& value) const noexcept;
};
