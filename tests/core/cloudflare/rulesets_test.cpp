#include "cloudflare_stand_in.h"
#include "platform/tasks.h"

using namespace QuarloCore;
using namespace QuarloTest;

namespace {

const std::string entrypoint = "/zones/z1/rulesets/phases/http_request_cache_settings/entrypoint";

RuleDefinition cacheRule() {
    return {"quarlo media cache", R"j((http.host eq "media.example.com"))j", "set_cache_settings",
            JSONValue::object({{"cache", true}, {"edge_ttl", JSONValue::object({{"mode", "respect_origin"}})}}), true};
}

const char* cacheRuleJSON =
    R"j({"action":"set_cache_settings","action_parameters":{"cache":true,"edge_ttl":{"mode":"respect_origin"}},"description":"quarlo media cache","enabled":true,"expression":"(http.host eq \"media.example.com\")"})j";

} // namespace

class Rulesets : public CloudflareStandIn {};

TEST_F(Rulesets, AnEntryPointThatIsNotThereIsNone) {
    route("GET", entrypoint, answer(failure(404, R"([{"code":10003,"message":"could not find entrypoint ruleset"}])")));
    const auto ruleset = runBlocking([&]() -> Async<std::optional<Ruleset>> {
        co_return co_await api().entrypointRuleset("z1", RulesetPhase::cacheSettings);
    });
    EXPECT_FALSE(ruleset);
    EXPECT_EQ(onlyRequest().method, "GET");
}

TEST_F(Rulesets, ReadsTheEntryPointWithItsRules) {
    route(
        "GET", entrypoint,
        answer(envelope(
            R"j({"id":"rs1","name":"default","phase":"http_request_cache_settings","rules":[{"id":"r1","version":"1","action":"set_cache_settings","action_parameters":{"edge_ttl":{"mode":"respect_origin"},"cache":true},"expression":"(http.host eq \"media.example.com\")","description":"quarlo media cache","enabled":true},{"id":"r2","enabled":false}]})j")));
    const auto ruleset = runBlocking([&]() -> Async<std::optional<Ruleset>> {
        co_return co_await api().entrypointRuleset("z1", RulesetPhase::cacheSettings);
    });
    ASSERT_TRUE(ruleset);
    EXPECT_EQ(ruleset->id, "rs1");
    EXPECT_EQ(ruleset->phase, "http_request_cache_settings");
    ASSERT_EQ(ruleset->rules.size(), 2u);
    EXPECT_TRUE(ruleset->rules[0].matches(cacheRule()));
    EXPECT_EQ(ruleset->rules[1], (RulesetRule{"r2", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false}));
}

TEST_F(Rulesets, AnEntryPointWithoutRulesHasAnEmptyListAndARuleIsOnByDefault) {
    // Cloudflare leaves "rules" out of a ruleset that has none, and "enabled" out of a rule that is on.
    const auto phasePath = [](const char* zone) {
        return std::string("/zones/") + zone + "/rulesets/phases/http_request_cache_settings/entrypoint";
    };
    route("GET", phasePath("z1"),
          answer(envelope(
              R"({"id":"rs1","name":"default","kind":"zone","phase":"http_request_cache_settings","version":"4"})")));
    route("GET", phasePath("z2"), answer(envelope(R"({"id":"rs2","rules":null})")));
    route("GET", phasePath("z3"), answer(envelope(R"({"id":"rs3","rules":[{"id":"r1","description":"d"}]})")));
    const auto read = [&](std::string zone) {
        return runBlocking([&]() -> Async<std::optional<Ruleset>> {
            co_return co_await api().entrypointRuleset(zone, RulesetPhase::cacheSettings);
        });
    };
    EXPECT_EQ(read("z1"), (Ruleset{"rs1", "http_request_cache_settings", {}}));
    EXPECT_EQ(read("z2"), (Ruleset{"rs2", std::nullopt, {}}));
    EXPECT_EQ(read("z3"),
              (Ruleset{"rs3", std::nullopt, {RulesetRule{"r1", "d", std::nullopt, std::nullopt, std::nullopt, true}}}));
}

TEST_F(Rulesets, CreatesTheEntryPointWithItsRules) {
    route("POST", "/zones/z1/rulesets",
          answer(envelope(R"({"id":"rs1","phase":"http_request_cache_settings","rules":[]})")));
    route("POST", "/zones/z2/rulesets", answer(envelope("null")));
    const std::vector<RuleDefinition> rules{cacheRule()};
    const auto made = runBlocking(
        [&]() -> Async<Ruleset> { co_return co_await api().createRuleset("z1", RulesetPhase::cacheSettings, rules); });
    EXPECT_EQ(made.id, "rs1");
    EXPECT_EQ(onlyRequest().body,
              std::string(R"({"kind":"zone","name":"default","phase":"http_request_cache_settings","rules":[)") +
                  cacheRuleJSON + "]}");
    const auto error = thrownBy<QuarloError>(
        [&]() -> Async<void> { co_await api().createRuleset("z2", RulesetPhase::firewallCustom, rules); });
    EXPECT_EQ(error.description(), "Cloudflare gave no ruleset in its response");
}

TEST_F(Rulesets, AddsUpdatesAndDeletesARule) {
    route("POST", "/zones/z1/rulesets/rs1/rules",
          answer(envelope(R"({"id":"rs1","rules":[{"id":"r9","enabled":true}]})")));
    route("PATCH", "/zones/z1/rulesets/rs1/rules/r9", answer(envelope(R"({"id":"rs1","rules":[]})")));
    route("DELETE", "/zones/z1/rulesets/rs1/rules/r9", answer(envelope(R"({"id":"rs1","rules":[]})")));
    RuleDefinition plain{"block", "(ip.src eq 192.0.2.1)", "block", std::nullopt, false};
    const RuleDefinition cache = cacheRule();
    runBlocking([&]() -> Async<void> {
        const auto added = co_await api().addRule("z1", "rs1", plain);
        EXPECT_EQ(added->rules.at(0).id, "r9");
        co_await api().updateRule("z1", "rs1", "r9", cache);
        co_await api().deleteRule("z1", "rs1", "r9");
    });
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].body,
              R"j({"action":"block","description":"block","enabled":false,"expression":"(ip.src eq 192.0.2.1)"})j");
    EXPECT_EQ(sent[1].method, "PATCH");
    EXPECT_EQ(sent[1].body, cacheRuleJSON);
    EXPECT_EQ(sent[2].method, "DELETE");
}

TEST_F(Rulesets, RepeatsACreatingRequestOnlyAfterARateLimit) {
    route("POST", "/zones/z1/rulesets/rs1/rules", answer(failure(500)));
    const RuleDefinition rule = cacheRule();
    thrownBy<CloudflareError>([&]() -> Async<void> { co_await api().addRule("z1", "rs1", rule); });
    EXPECT_EQ(requests().size(), 1u);
    route("PATCH", "/zones/z1/rulesets/rs1/rules/r1", answer(failure(500)));
    thrownBy<CloudflareError>([&]() -> Async<void> { co_await api().updateRule("z1", "rs1", "r1", rule); });
    EXPECT_EQ(requests().size(), 7u);
}

TEST(RulesetRule, MatchesADefinition) {
    const RuleDefinition definition = cacheRule();
    const auto rule = [](std::optional<std::string> description, std::optional<std::string> expression,
                         std::optional<std::string> action, std::optional<JSONValue> parameters, bool enabled) {
        return RulesetRule{
            "r1", std::move(description), std::move(expression), std::move(action), std::move(parameters), enabled};
    };
    const JSONValue reordered =
        JSONValue::object({{"edge_ttl", JSONValue::object({{"mode", "respect_origin"}})}, {"cache", true}});
    const std::tuple<RulesetRule, RuleDefinition, bool, const char*> cases[] = {
        {rule(definition.description, definition.expression, definition.action, reordered, true), definition, true,
         "same, keys in another order"},
        {rule(definition.description, definition.expression, definition.action, JSONValue::object({{"cache", false}}),
              true),
         definition, false, "other parameters"},
        {rule(definition.description, definition.expression, definition.action, std::nullopt, true), definition, false,
         "no parameters"},
        {rule(definition.description, definition.expression, definition.action, reordered, false), definition, false,
         "disabled"},
        {rule(std::nullopt, definition.expression, definition.action, reordered, true), definition, false,
         "no description"},
        {rule(definition.description, definition.expression + " ", definition.action, reordered, true), definition,
         false, "other expression"},
        {rule(definition.description, definition.expression, "block", reordered, true), definition, false,
         "other action"},
        {rule("block", "(ip.src eq 192.0.2.1)", "block", JSONValue::object({{"x", 1}}), true),
         RuleDefinition{"block", "(ip.src eq 192.0.2.1)", "block", std::nullopt, true}, true,
         "definition without parameters"},
    };
    for (const auto& [r, d, expected, name] : cases) EXPECT_EQ(r.matches(d), expected) << name;
}

TEST(RulesetPhase, HasItsTexts) {
    EXPECT_STREQ(toString(RulesetPhase::firewallCustom), "http_request_firewall_custom");
    EXPECT_STREQ(toString(RulesetPhase::cacheSettings), "http_request_cache_settings");
    EXPECT_EQ(parseRulesetPhase("http_request_cache_settings"), RulesetPhase::cacheSettings);
    EXPECT_EQ(parseRulesetPhase("http_request_origin"), std::nullopt);
}
