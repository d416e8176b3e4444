// The bucket-scoped R2 API tokens of each Mac and of each invitation: their permission groups
// and policies, and making, listing and revoking them.
#pragma once

#include "cloudflare/api_tokens.h"
#include "cloudflare/cloudflare_api.h"
#include "platform/async.h"
#include "setup/quarlo_token_name.h"
#include "setup/setup_code.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace QuarloCore {

// One of Quarlo's tokens as listed.
struct QuarloToken {
    std::string id;
    QuarloTokenName name;
    std::optional<std::string> status;
    std::optional<std::string> issuedOn;
    bool operator==(const QuarloToken&) const = default;
};

struct DailyTokenGroups {
    std::vector<std::string> bucket;
    std::optional<std::string> purge;
    bool operator==(const DailyTokenGroups&) const = default;
};

struct SiteInvite {
    IssuedToken token;
    SetupCode code;
    bool operator==(const SiteInvite&) const = default;
};

struct DailyTokens {
    static constexpr const char* bucketGroupNames[] = {"Workers R2 Storage Bucket Item Write",
                                                       "Workers R2 Storage Bucket Item Read"};
    static constexpr const char* purgeGroupName = "Cache Purge";
    // The ids that Cloudflare publishes for those groups, whose names it may change: a name that
    // is not found is looked for by its id.
    static constexpr const char* bucketGroupIDs[] = {"2efd5506f9c8494dacb1fa10a3e7d5b6",
                                                     "6a018a9f2fc74eb6b293b0c548f38b39"};
    static constexpr const char* purgeGroupID = "e17beae8b8cb423a99b1730f21238bed";

    CloudflareAPI api;
    std::string accountID;
    std::string bucket;
    std::optional<std::string> mediaZoneID;

    // "com.cloudflare.edge.r2.bucket." + account + "_default_" + bucket
    std::string bucketResource() const;
    // "com.cloudflare.api.account.zone." + zone id
    static std::string zoneResource(const std::string& zoneID);

    Async<DailyTokenGroups> groups() const;
    std::vector<TokenPolicy> policies(const DailyTokenGroups& groups) const;
    Async<IssuedToken> create(QuarloTokenName name) const;
    Async<IssuedToken> create(QuarloTokenName name, DailyTokenGroups groups) const;
    Async<SiteInvite> invite(std::string name, std::chrono::system_clock::time_point date) const;
    // Quarlo's tokens of every bucket of the account, in Cloudflare's order.
    Async<std::vector<QuarloToken>> list() const;
    Async<void> revoke(std::string tokenID) const;
};

} // namespace QuarloCore
