// The static assets of a Worker and the session that uploads them.
#pragma once

#include "platform/crypto.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

struct WorkerAsset {
    // The URL path in the site, beginning with "/".
    std::string path;
    std::filesystem::path file;
    std::uint64_t size = 0;
    std::string contentType;
    std::string hash;
    bool operator==(const WorkerAsset&) const = default;

    // By the path's extension; text types with "; charset=utf-8", "application/octet-stream"
    // when the extension is unknown.
    static std::string contentTypeFor(std::string_view path);
    // The first 32 characters of the lower-case hex SHA-256 of the Base64 text of the bytes
    // followed by the path's extension.
    static std::string hashFor(std::span<const std::uint8_t> bytes, std::string_view path);
};

// Where an upload of assets stands: its token and the lists of hashes Cloudflare still needs.
struct AssetUploadSession {
    std::string jwt;
    std::vector<std::vector<std::string>> buckets;
    bool operator==(const AssetUploadSession&) const = default;
    static AssetUploadSession fromJson(const boost::json::value& value);
};

// The answer to one batch of assets.
struct CompletionToken {
    std::optional<std::string> jwt;
    bool operator==(const CompletionToken&) const = default;
    static CompletionToken fromJson(const boost::json::value& value);
};

} // namespace QuarloCore
