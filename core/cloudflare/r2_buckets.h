// R2 buckets as the Cloudflare API manages them: buckets, custom and managed domains, CORS rules.
#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

struct R2Bucket {
    std::string name;
    // Cloudflare's date text, not parsed.
    std::optional<std::string> creationDate;
    std::optional<std::string> location;
    std::optional<std::string> jurisdiction;

    bool operator==(const R2Bucket&) const = default;
    static R2Bucket fromJson(const boost::json::value& value);

    // 3 to 63 bytes of "a"–"z", "0"–"9" and "-", beginning and ending with a letter or digit.
    static bool isValidName(std::string_view name);
};

enum class R2LocationHint {
    asiaPacific,
    easternEurope,
    easternNorthAmerica,
    westernEurope,
    westernNorthAmerica,
    oceania
};

inline constexpr R2LocationHint allR2LocationHints[] = {
    R2LocationHint::asiaPacific,   R2LocationHint::easternEurope,       R2LocationHint::easternNorthAmerica,
    R2LocationHint::westernEurope, R2LocationHint::westernNorthAmerica, R2LocationHint::oceania,
};

// "apac", "eeur", "enam", "weur", "wnam", "oc".
const char* toString(R2LocationHint hint);
std::optional<R2LocationHint> parseR2LocationHint(std::string_view rawValue);

struct R2CustomDomain {
    struct Status {
        std::optional<std::string> ownership;
        std::optional<std::string> ssl;
        bool operator==(const Status&) const = default;
        static Status fromJson(const boost::json::value& value);
    };

    std::string domain;
    bool enabled = false;
    std::optional<Status> status;
    std::optional<std::string> zoneID;
    std::optional<std::string> zoneName;
    std::optional<std::string> minTLS;

    bool operator==(const R2CustomDomain&) const = default;
    static R2CustomDomain fromJson(const boost::json::value& value);

    // Enabled, with ownership and certificate both "active".
    bool isActive() const;
    // The ownership or the certificate state is "deactivated", "blocked" or "error".
    bool hasFailed() const;
    // "ownership " + ownership + ", certificate " + ssl, "unknown" for each one absent.
    std::string statusText() const;
};

// The bucket's public development address.
struct R2ManagedDomain {
    std::optional<std::string> bucketID;
    std::optional<std::string> domain;
    bool enabled = false;

    bool operator==(const R2ManagedDomain&) const = default;
    static R2ManagedDomain fromJson(const boost::json::value& value);
};

// Cloudflare's public development domain for R2 buckets.
inline constexpr std::string_view r2DevelopmentDomain = "r2.dev";

struct R2CORSRule {
    struct Allowed {
        std::vector<std::string> origins;
        std::vector<std::string> methods;
        std::optional<std::vector<std::string>> headers;

        bool operator==(const Allowed&) const = default;
        static Allowed fromJson(const boost::json::value& value);
        boost::json::value toJson() const;
    };

    std::optional<std::string> id;
    Allowed allowed;
    std::optional<std::vector<std::string>> exposeHeaders;
    std::optional<std::int64_t> maxAgeSeconds;

    bool operator==(const R2CORSRule&) const = default;
    static R2CORSRule fromJson(const boost::json::value& value);
    boost::json::value toJson() const;

    // Equal ids and maximum ages, and the same origins, methods and headers as sets of lower-cased
    // texts (an absent list counting as empty).
    bool isEquivalent(const R2CORSRule& other) const;
};

} // namespace QuarloCore
