#include "setup/daily_tokens.h"

#include "foundation/quarlo_error.h"

namespace QuarloCore {

std::string DailyTokens::bucketResource() const {
    return "com.cloudflare.edge.r2.bucket." + accountID + "_default_" + bucket;
}

std::string DailyTokens::zoneResource(const std::string& zoneID) { return "com.cloudflare.api.account.zone." + zoneID; }

namespace {

Async<std::string> groupID(const CloudflareAPI& api, std::string accountID, std::string name) {
    const std::vector<PermissionGroup> found = co_await api.permissionGroups(accountID, name);
    if (found.empty()) throw QuarloError::config("Cloudflare has no permission group “" + name + "”");
    co_return found.front().id;
}

} // namespace

Async<DailyTokenGroups> DailyTokens::groups() const {
    DailyTokenGroups groups;
    for (const char* name : bucketGroupNames) groups.bucket.push_back(co_await groupID(api, accountID, name));
    if (mediaZoneID) groups.purge = co_await groupID(api, accountID, purgeGroupName);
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
