#include "setup/daily_tokens.h"

#include "foundation/quarlo_error.h"

#include <iterator>

namespace QuarloCore {

std::string DailyTokens::bucketResource() const {
    return "com.cloudflare.edge.r2.bucket." + accountID + "_default_" + bucket;
}

std::string DailyTokens::zoneResource(const std::string& zoneID) { return "com.cloudflare.api.account.zone." + zoneID; }

namespace {

// The group of that name, or else the one of its published id among all of the account's groups.
// The name filter of the list is not known to be exact: only a group of exactly that name counts.
Async<std::string> groupID(const CloudflareAPI& api, std::string accountID, std::string name, std::string knownID) {
    const std::vector<PermissionGroup> found = co_await api.permissionGroups(accountID, name);
    for (const auto& group : found)
        if (group.name == name) co_return group.id;
    const std::vector<PermissionGroup> all = co_await api.permissionGroups(accountID, std::nullopt);
    for (const auto& group : all)
        if (group.id == knownID) co_return group.id;
    throw QuarloError::config("Cloudflare has no permission group “" + name + "”");
}

} // namespace

Async<DailyTokenGroups> DailyTokens::groups() const {
    static_assert(std::size(bucketGroupNames) == std::size(bucketGroupIDs));
    DailyTokenGroups groups;
    for (std::size_t i = 0; i < std::size(bucketGroupNames); ++i)
        groups.bucket.push_back(co_await groupID(api, accountID, bucketGroupNames[i], bucketGroupIDs[i]));
    if (mediaZoneID) groups.purge = co_await groupID(api, accountID, purgeGroupName, purgeGroupID);
    co_return groups;
}

std::vector<TokenPolicy> DailyTokens::policies(const DailyTokenGroups& groups) const {
    std::vector<TokenPolicy> policies{TokenPolicy{"allow", {{bucketResource(), "*"}}, groups.bucket}};
    if (mediaZoneID && groups.purge)
        policies.push_back(TokenPolicy{"allow", {{zoneResource(*mediaZoneID), "*"}}, {*groups.purge}});
    return policies;
}

Async<IssuedToken> DailyTokens::create(QuarloTokenName name) const {
    DailyTokenGroups found = co_await groups();
    co_return co_await create(std::move(name), std::move(found));
}

Async<IssuedToken> DailyTokens::create(QuarloTokenName name, DailyTokenGroups groups) const {
    co_return co_await api.createToken(accountID, name.description(), policies(groups));
}

Async<SiteInvite> DailyTokens::invite(std::string name, std::chrono::system_clock::time_point date) const {
    const QuarloTokenName tokenName = QuarloTokenName::invite(name, date);
    DailyTokenGroups found = co_await groups();
    IssuedToken token = co_await api.createToken(accountID, tokenName.description(), policies(found));
    SetupCode code{accountID, bucket, token.value};
    co_return SiteInvite{std::move(token), std::move(code)};
}

Async<std::vector<QuarloToken>> DailyTokens::list() const {
    const std::vector<CloudflareToken> all = co_await api.tokens(accountID);
    std::vector<QuarloToken> ours;
    for (const auto& token : all)
        if (auto name = QuarloTokenName::parse(token.name))
            ours.push_back(QuarloToken{token.id, *std::move(name), token.status, token.issuedOn});
    co_return ours;
}

Async<void> DailyTokens::revoke(std::string tokenID) const { co_await api.deleteToken(accountID, std::move(tokenID)); }

} // namespace QuarloCore
