// Worker scripts, their settings, the workers.dev address and Worker custom domains.
#pragma once

#include "platform/crypto.h"

#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <vector>

namespace QuarloCore {

struct WorkerBinding {
    std::string type;
    std::string name;
    std::optional<std::string> bucketName;
    std::optional<std::string> namespaceID;

    bool operator==(const WorkerBinding&) const = default;
    static WorkerBinding fromJson(const boost::json::value& value);
    // "type", "name", and "bucket_name" and "namespace_id" when present.
    boost::json::value toJson() const;
};

// A secret binding: sent as {"type": "secret_text", "name", "text"}.
struct WorkerSecret {
    std::string name;
    std::string text;
    bool operator==(const WorkerSecret&) const = default;
};

// What one deployment of a Worker script sends.
struct WorkerScriptUpload {
    std::string mainModule;
    Bytes module;
    std::string compatibilityDate;
    std::vector<WorkerBinding> bindings;
    std::vector<WorkerSecret> secrets;
    std::optional<std::string> assetsJWT;
    std::optional<std::string> assetsHeaders;
    bool operator==(const WorkerScriptUpload&) const = default;

    // The "metadata" part of the upload.
    boost::json::value metadata() const;
};

// The result of uploading a Worker script.
struct WorkerScript {
    std::optional<std::string> id;
    std::optional<std::string> etag;
    std::optional<bool> hasAssets;
    std::optional<std::string> modifiedOn;
    bool operator==(const WorkerScript&) const = default;
    static WorkerScript fromJson(const boost::json::value& value);
};

struct WorkerScriptSettings {
    std::vector<WorkerBinding> bindings;
    std::optional<std::string> compatibilityDate;
    bool operator==(const WorkerScriptSettings&) const = default;
    static WorkerScriptSettings fromJson(const boost::json::value& value);
};

// The Worker's address on Cloudflare's Workers development subdomain.
struct WorkersDevSubdomain {
    bool enabled = false;
    bool previewsEnabled = false;
    bool operator==(const WorkersDevSubdomain&) const = default;
    static WorkersDevSubdomain fromJson(const boost::json::value& value);
};

// Cloudflare's development domain for Workers.
inline constexpr const char* workersDevelopmentDomain = "workers.dev";

// A Workers custom domain.
struct WorkerDomain {
    std::string id;
    std::string hostname;
    // The Worker's name.
    std::string service;
    std::optional<std::string> zoneID;
    std::optional<std::string> zoneName;
    bool operator==(const WorkerDomain&) const = default;
    static WorkerDomain fromJson(const boost::json::value& value);
};

// A Worker route of a zone: a pattern "host/path" whose host may begin with "*", and the
// Worker it runs (none for a route that keeps Workers off its requests).
struct WorkerRoute {
    std::string id;
    std::string pattern;
    std::optional<std::string> script;
    bool operator==(const WorkerRoute&) const = default;
    static WorkerRoute fromJson(const boost::json::value& value);

    // Whether requests to the host (a lower-case name) can match the pattern.
    bool matchesHost(std::string_view host) const;
};

} // namespace QuarloCore
