// Account API tokens and their permission groups.
#pragma once

#include <boost/json/value.hpp>

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace QuarloCore {

// The secret text of a Cloudflare API token. Its text form hides the value.
struct APIToken {
    std::string value;
    bool operator==(const APIToken&) const = default;
    // "APIToken(…)"
    std::string description() const;
};
std::ostream& operator<<(std::ostream& out, const APIToken& token);

struct PermissionGroup {
    std::string id;
    std::string name;
    std::optional<std::vector<std::string>> scopes;
    bool operator==(const PermissionGroup&) const = default;
    static PermissionGroup fromJson(const boost::json::value& value);
};

struct TokenPolicy {
    std::string effect;
    // Resource key to "*".
    std::map<std::string, std::string> resources;
    std::vector<std::string> permissionGroupIDs;
    bool operator==(const TokenPolicy&) const = default;
    // {"effect", "resources", "permission_groups": [{"id": id}, …]}
    boost::json::value toJson() const;
};

// The result of creating a token.
struct CreatedTokenResult {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> value;
    bool operator==(const CreatedTokenResult&) const = default;
    static CreatedTokenResult fromJson(const boost::json::value& value);
};

// A token just made; the only time its value is known.
struct IssuedToken {
    std::string id;
    std::string name;
    APIToken value;
    bool operator==(const IssuedToken&) const = default;
    // "IssuedToken(id: …, name: …)", without the value.
    std::string description() const;
};
std::ostream& operator<<(std::ostream& out, const IssuedToken& token);

struct CloudflareToken {
    std::string id;
    std::string name;
    std::optional<std::string> status;
    std::optional<std::string> issuedOn;
    std::optional<std::string> expiresOn;
    bool operator==(const CloudflareToken&) const = default;
    static CloudflareToken fromJson(const boost::json::value& value);
};

} // namespace QuarloCore
