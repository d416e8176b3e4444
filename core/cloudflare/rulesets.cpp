#include "cloudflare/rulesets.h"

#include "cloudflare/cloudflare_api.h"
#include "cloudflare/cloudflare_json.h"

namespace QuarloCore {

using namespace CloudflareJson;
using Method = CloudflareRequest::Method;

const char* toString(RulesetPhase phase) {
    switch (phase) {
    case RulesetPhase::firewallCustom: return "http_request_firewall_custom";
    case RulesetPhase::cacheSettings: return "http_request_cache_settings";
    }
    return "";
}

std::optional<RulesetPhase> parseRulesetPhase(std::string_view rawValue) {
    for (RulesetPhase phase : allRulesetPhases)
        if (rawValue == toString(phase)) return phase;
    return std::nullopt;
}

json::value RuleDefinition::toJson() const {
    json::object o{{"description", description}, {"expression", expression}, {"action", action}, {"enabled", enabled}};
    if (actionParameters) o["action_parameters"] = QuarloCore::toJson(*actionParameters);
    return o;
}

RulesetRule RulesetRule::fromJson(const json::value& value) {
    const auto& o = object(value);
    RulesetRule rule;
    rule.id = optionalString(o, "id");
    rule.description = optionalString(o, "description");
    rule.expression = optionalString(o, "expression");
    rule.action = optionalString(o, "action");
    rule.actionParameters =
        optionalField(o, "action_parameters", [](const json::value& v) { return JSONValue::fromJson(v); });
    // Cloudflare leaves "enabled" out for a rule that is on, its default.
    rule.enabled = optionalBool(o, "enabled").value_or(true);
    return rule;
}

bool RulesetRule::matches(const RuleDefinition& definition) const {
    if (description != definition.description || expression != definition.expression || action != definition.action ||
        enabled != definition.enabled)
        return false;
    return !definition.actionParameters || actionParameters == definition.actionParameters;
}

Ruleset Ruleset::fromJson(const json::value& value) {
    const auto& o = object(value);
    // A ruleset without rules comes back without "rules" (or with null).
    return {requiredString(o, "id"), optionalString(o, "phase"),
            optionalField(o, "rules", decodeJson<std::vector<RulesetRule>>).value_or(std::vector<RulesetRule>{})};
}

namespace {

std::vector<std::string> rulesetsPath(const std::string& zoneID, std::initializer_list<std::string> more = {}) {
    std::vector<std::string> path{"zones", zoneID, "rulesets"};
    path.insert(path.end(), more.begin(), more.end());
    return path;
}

// A request whose body is one rule.
CloudflareRequest ruleRequest(Method method, std::vector<std::string> path, const RuleDefinition& rule,
                              bool isIdempotent) {
    return CloudflareRequest::make(method, std::move(path), {}, CloudflareRequest::Body::json(rule.toJson()),
                                   isIdempotent);
}

} // namespace

Async<std::optional<Ruleset>> CloudflareAPI::entrypointRuleset(std::string zoneID, RulesetPhase phase) const {
    CloudflareRequest request =
        CloudflareRequest::make(Method::get, rulesetsPath(zoneID, {"phases", toString(phase), "entrypoint"}));
    co_return co_await resultIfFound<Ruleset>(std::move(request));
}

Async<Ruleset> CloudflareAPI::createRuleset(std::string zoneID, RulesetPhase phase,
                                            std::vector<RuleDefinition> rules) const {
    json::array encoded;
    for (const auto& rule : rules) encoded.push_back(rule.toJson());
    json::object body{{"name", "default"}, {"kind", "zone"}, {"phase", toString(phase)}, {"rules", std::move(encoded)}};
    CloudflareRequest request = CloudflareRequest::make(
        Method::post, rulesetsPath(zoneID), {}, CloudflareRequest::Body::json(json::value(std::move(body))), false);
    CloudflareResponse<Ruleset> response = co_await send<Ruleset>(std::move(request));
    if (!response.result) throw QuarloError::config("Cloudflare gave no ruleset in its response");
    co_return std::move(*response.result);
}

Async<std::optional<Ruleset>> CloudflareAPI::addRule(std::string zoneID, std::string rulesetID,
                                                     RuleDefinition rule) const {
    CloudflareRequest request = ruleRequest(Method::post, rulesetsPath(zoneID, {rulesetID, "rules"}), rule, false);
    CloudflareResponse<Ruleset> response = co_await send<Ruleset>(std::move(request));
    co_return std::move(response.result);
}

Async<std::optional<Ruleset>> CloudflareAPI::updateRule(std::string zoneID, std::string rulesetID, std::string ruleID,
                                                        RuleDefinition rule) const {
    CloudflareRequest request =
        ruleRequest(Method::patch, rulesetsPath(zoneID, {rulesetID, "rules", ruleID}), rule, true);
    CloudflareResponse<Ruleset> response = co_await send<Ruleset>(std::move(request));
    co_return std::move(response.result);
}

Async<void> CloudflareAPI::deleteRule(std::string zoneID, std::string rulesetID, std::string ruleID) const {
    CloudflareRequest request =
        CloudflareRequest::make(Method::delete_, rulesetsPath(zoneID, {rulesetID, "rules", ruleID}));
    co_await send<IgnoredResult>(std::move(request));
}

} // namespace QuarloCore
