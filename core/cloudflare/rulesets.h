// Zone rulesets and their rules.
#pragma once

#include "foundation/json_value.h"

#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

enum class RulesetPhase { firewallCustom, cacheSettings };

inline constexpr RulesetPhase allRulesetPhases[] = {RulesetPhase::firewallCustom, RulesetPhase::cacheSettings};

// "http_request_firewall_custom", "http_request_cache_settings".
const char* toString(RulesetPhase phase);
std::optional<RulesetPhase> parseRulesetPhase(std::string_view rawValue);

// A rule to send.
struct RuleDefinition {
    std::string description;
    std::string expression;
    std::string action;
    std::optional<JSONValue> actionParameters;
    bool enabled = true;

    bool operator==(const RuleDefinition&) const = default;
    boost::json::value toJson() const;
};

// A rule as Cloudflare returns it.
struct RulesetRule {
    std::optional<std::string> id;
    std::optional<std::string> description;
    std::optional<std::string> expression;
    std::optional<std::string> action;
    std::optional<JSONValue> actionParameters;
    bool enabled = false;

    bool operator==(const RulesetRule&) const = default;
    static RulesetRule fromJson(const boost::json::value& value);

    // Whether this rule says what the definition says (action parameters count only when the
    // definition has them).
    bool matches(const RuleDefinition& definition) const;
};

struct Ruleset {
    std::string id;
    std::optional<std::string> phase;
    std::vector<RulesetRule> rules;

    bool operator==(const Ruleset&) const = default;
    static Ruleset fromJson(const boost::json::value& value);
};

} // namespace QuarloCore
