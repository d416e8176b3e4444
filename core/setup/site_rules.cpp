#include "setup/site_rules.h"

#include "foundation/json_value.h"
#include "setup/rule_expression.h"

namespace QuarloCore::SiteRules {

std::string privacyRuleDescription(std::string_view bucket) {
    return "Quarlo: private files of " + std::string(bucket);
}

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

HostReach expressionReach(std::string_view expression, std::string_view host) {
    using RuleExpression::Outcome;
    const Outcome here = RuleExpression::forHost(expression, host);
    if (here == Outcome::unreadable) return HostReach::unreadable;
    if (here == Outcome::never) return HostReach::none;
    if (here == Outcome::always) return HostReach::aimed;
    // Requests to a host that no zone has meet the rule alike when the host plays no part.
    return RuleExpression::forHost(expression, "unrelated.invalid") == Outcome::sometimes ? HostReach::incidental
                                                                                          : HostReach::aimed;
}

namespace {

const JSONValue* parameter(const RulesetRule& rule, const std::string& key) {
    if (!rule.actionParameters) return nullptr;
    const auto* object = rule.actionParameters->as<JSONValue::Object>();
    if (!object) return nullptr;
    const auto found = object->find(key);
    return found == object->end() ? nullptr : &found->second;
}

// Whether a skip rule skips the rest of the zone's custom rules.
bool skipsCustomRules(const RulesetRule& rule) {
    if (const auto* ruleset = parameter(rule, "ruleset"); ruleset && *ruleset == JSONValue::string("current"))
        return true;
    if (const auto* phases = parameter(rule, "phases"))
        if (const auto* list = phases->as<JSONValue::Array>())
            for (const auto& phase : *list)
                if (phase == JSONValue::string(toString(RulesetPhase::firewallCustom))) return true;
    return false;
}

} // namespace

std::vector<std::string> overridingRules(const Ruleset& ruleset, std::string_view siteRuleDescription,
                                         RulesetPhase phase, std::string_view mediaHost) {
    const auto& rules = ruleset.rules;
    std::size_t site = rules.size();
    for (std::size_t i = 0; i < rules.size(); ++i)
        if (rules[i].description && *rules[i].description == siteRuleDescription) site = i;
    const std::string host(mediaHost);
    const std::string kind = phase == RulesetPhase::cacheSettings ? "Cache Rule" : "WAF custom rule";
    std::vector<std::string> found;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const RulesetRule& rule = rules[i];
        if (i == site || !rule.enabled) continue;
        const std::string action = rule.action.value_or("");
        // What the rule does to the requests it matches, and whether it matters only when it is
        // aimed at the host: blocking some requests is the zone's own policy, a rule aimed at
        // the media host keeps players from its files.
        std::string effect;
        bool onlyAimed = false;
        if (phase == RulesetPhase::cacheSettings) {
            if (action != "set_cache_settings") continue;
            const JSONValue* cache = parameter(rule, "cache");
            if (cache && *cache == JSONValue::boolean(false))
                effect = "turns the cache off for " + host;
            else if (i > site && (cache || parameter(rule, "edge_ttl") || parameter(rule, "browser_ttl")))
                effect = "runs after the site's Cache Rule and overrides its cache settings for " + host;
            else
                continue;
        } else if (action == "block") {
            effect = "blocks requests to " + host;
            onlyAimed = true;
        } else if (action == "challenge" || action == "js_challenge" || action == "managed_challenge") {
            effect = "challenges requests to " + host + ", which a player cannot answer";
            onlyAimed = true;
        } else if (action == "skip" && i < site && skipsCustomRules(rule)) {
            effect = "runs before the site's WAF custom rule and lets requests to " + host +
                     " skip it, so that the private files of the site can be read";
        } else {
            continue;
        }
        const HostReach reach = expressionReach(rule.expression.value_or(""), host);
        if (reach == HostReach::none || (onlyAimed && reach == HostReach::incidental)) continue;
        const std::string name = rule.description && !rule.description->empty()
                                     ? "“" + *rule.description + "”"
                                     : "without a description (ID " + rule.id.value_or("unknown") + ")";
        if (reach == HostReach::unreadable)
            found.push_back("Quarlo could not read the expression of the " + kind + " " + name +
                            ", so it cannot tell whether the rule " + effect + ".");
        else
            found.push_back("The " + kind + " " + name + " " + effect + ".");
    }
    return found;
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
