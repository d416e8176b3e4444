// Accounts, zones, DNS records and the verification of API tokens.
#pragma once

#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

struct CloudflareAccount {
    std::string id;
    std::string name;
    bool operator==(const CloudflareAccount&) const = default;
    static CloudflareAccount fromJson(const boost::json::value& value);
};

struct CloudflareZone {
    struct Plan {
        std::optional<std::string> legacyID;
        std::optional<std::string> name;
        bool operator==(const Plan&) const = default;
        static Plan fromJson(const boost::json::value& value);
    };

    std::string id;
    // The zone's domain, always lower case.
    std::string name;
    std::optional<std::string> status;
    std::optional<std::string> accountID;
    std::optional<Plan> plan;

    // Lower-cases the name.
    CloudflareZone(std::string id, std::string name, std::optional<std::string> status = std::nullopt,
                   std::optional<std::string> accountID = std::nullopt, std::optional<Plan> plan = std::nullopt);
    bool operator==(const CloudflareZone&) const = default;
    static CloudflareZone fromJson(const boost::json::value& value);

    // Whether the host name is this zone's name or a name below it.
    bool contains(std::string_view hostName) const;
    // The zone with the longest name that holds the host name; the first of equally long ones.
    static std::optional<CloudflareZone> zone(std::string_view hostName, const std::vector<CloudflareZone>& zones);
};

struct DNSRecord {
    std::string id;
    std::string type;
    // As Cloudflare gives it, not lower-cased.
    std::string name;
    std::optional<std::string> content;
    bool operator==(const DNSRecord&) const = default;
    static DNSRecord fromJson(const boost::json::value& value);
};

// The zones of an account by whether the token may manage their rules; both in the account's order.
struct ZoneAccess {
    std::vector<CloudflareZone> configurable;
    std::vector<CloudflareZone> other;
    bool operator==(const ZoneAccess&) const = default;
};

// The result of the token-verify call.
struct VerifyResult {
    std::string id;
    std::string status;
    bool operator==(const VerifyResult&) const = default;
    static VerifyResult fromJson(const boost::json::value& value);
};

struct VerifiedToken {
    // The endpoint that accepted the token.
    enum class Kind { user, account };

    // How Cloudflare marks an account-owned API token.
    static constexpr std::string_view accountPrefix = "cfat_";

    std::string id;
    std::string status;
    Kind kind = Kind::user;

    bool operator==(const VerifiedToken&) const = default;
    // The status is "active", exactly.
    bool isActive() const { return status == "active"; }
};

const char* toString(VerifiedToken::Kind kind);

// The lower-case hexadecimal SHA-256 of the text's UTF-8 bytes.
std::string sha256Hex(std::string_view text);

} // namespace QuarloCore
