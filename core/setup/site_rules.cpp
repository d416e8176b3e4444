#include "setup/site_rules.h"

#include "foundation/json_value.h"

namespace QuarloCore::SiteRules {

std::string privacyRuleDescription(std::string_view bucket) { return "Quarlo: private files of " + std::string(bucket); }

std::string cacheRuleDescription(std::string_view bucket) {
    return "Quarlo: cache the manifests of " + std::string(bucket);
}

RuleDefinition privacyRule(std::string_view bucket, std::string_view mediaHost) {
    const std::string host(mediaHost);
    return RuleDefinition{privacyRuleDescription(bucket),
                          "(http.host eq \"" + host +
                              "\" and (ends_with(http.request.uri.path, \"video.json\") or "
                              "starts_with(http.request.uri.path, \"/_quarlo\")))",
                          "block", std::nullopt, true};
}

RuleDefinition cacheRule(std::string_view bucket, std::string_view mediaHost) {
    const std::string host(mediaHost);
    const JSONValue respectOrigin = JSONValue::object({{"mode", JSONValue::string("respect_origin")}});
    const JSONValue parameters = JSONValue::object({
        {"cache", JSONValue::boolean(true)},
        {"edge_ttl", respectOrigin},
        {"browser_ttl", respectOrigin},
    });
    return RuleDefinition{cacheRuleDescription(bucket),
                          "(http.host eq \"" + host +
                              "\" and (ends_with(http.request.uri.path, \".m3u8\") or "
                              "ends_with(http.request.uri.path, \".mpd\") or "
                              "ends_with(http.request.uri.path, \".vtt\") or "
                              "ends_with(http.request.uri.path, \"/poster.jpg\")))",
                          "set_cache_settings", parameters, true};
}

R2CORSRule corsRule(const Hostname& pageHost, const std::vector<WebOrigin>& mediaOrigins) {
    const std::string pageOrigin = "https://" + pageHost.name();
    std::vector<std::string> origins{pageOrigin};
    for (const auto& origin : mediaOrigins)
        if (origin.text() != pageOrigin) origins.push_back(origin.text());
    R2CORSRule rule;
    rule.id = std::string(corsRuleID);
    rule.allowed.origins = std::move(origins);
    rule.allowed.methods = {"GET", "HEAD"};
    rule.allowed.headers = std::vector<std::string>{"Range"};
    rule.exposeHeaders = std::vector<std::string>{"Content-Length", "Content-Range", "ETag"};
    rule.maxAgeSeconds = 86400;
    return rule;
}

std::vector<R2CORSRule> rulesWith(const std::vector<R2CORSRule>& current, const R2CORSRule& rule) {
    std::vector<R2CORSRule> rules;
    for (const auto& other : current)
        if (other.id != rule.id) rules.push_back(other);
    rules.push_back(rule);
    return rules;
}

Async<void> applyCORSRule(const CloudflareAPI& api, std::string accountID, std::string bucket, Hostname pageHost,
                          std::vector<WebOrigin> mediaOrigins) {
    const R2CORSRule rule = corsRule(pageHost, mediaOrigins);
    const std::vector<R2CORSRule> current = co_await api.r2CORSRules(accountID, bucket);
    for (const auto& existing : current) {
        if (existing.id != rule.id) continue;
        if (existing.isEquivalent(rule)) co_return;
        break;
    }
    co_await api.setR2CORSRules(accountID, bucket, rulesWith(current, rule));
}

} // namespace QuarloCore::SiteRules
