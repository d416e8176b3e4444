// Setting a site up on a zone and a bucket that the user already uses, against the stateful
// stand-in seeded as such an account often is: what a read can foresee is refused before the
// first change, the user's rules, routes and Worker that would override the site's are named
// and left alone, and what setup adopted stays when the site is removed.
#include "core/setup/site_setup_fixture.h"
#include "foundation/site_folder.h"
#include "setup/setup_state.h"
#include "setup/site_removal.h"
#include "setup/site_rules.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

using namespace QuarloCore;
using QuarloTest::StatefulCloudflare;
using Case = SetupStatus::Case;
namespace json = boost::json;

namespace {

using QuarloTest::accountID;
using QuarloTest::zoneID;

void addRule(StatefulCloudflare::State& state, const std::string& phase, json::object rule) {
    state.zones.at(zoneID).rulesets.at(phase).at("rules").as_array().push_back(std::move(rule));
}

class ExistingAccountTest : public QuarloTest::SiteSetupFixture {
protected:
    ExistingAccountTest() {
        // The user's bucket holds files and has r2.dev on; the zone has records around the
        // two hosts, a rule of each kind, another Worker on a custom domain and another token.
        cloudflare.with([this](StatefulCloudflare::State& state) {
            StatefulCloudflare::R2Bucket bucket;
            bucket.name = bucketName;
            bucket.cors =
                json::array{json::object{{"id", "downloads"},
                                         {"allowed", json::object{{"origins", json::array{"https://example.test"}},
                                                                  {"methods", json::array{"GET"}}}}}};
            bucket.objects["photos/harbour.jpg"] = "jpeg";
            state.buckets[bucketName] = bucket;
            auto& zone = state.zones.at(zoneID);
            zone.dnsRecords = {
                json::object{{"id", "apex"}, {"name", "example.test"}, {"type", "A"}, {"content", "192.0.2.1"}},
                json::object{
                    {"id", "www"}, {"name", "www.example.test"}, {"type", "CNAME"}, {"content", "example.test"}}};
            zone.rulesets["http_request_firewall_custom"] =
                json::object{{"id", "waf"},
                             {"phase", "http_request_firewall_custom"},
                             {"rules", json::array{userRule("Block bad bots", "(cf.client.bot)", "block")}}};
            zone.rulesets["http_request_cache_settings"] =
                json::object{{"id", "cache"},
                             {"phase", "http_request_cache_settings"},
                             {"rules", json::array{userRule("Cache the shop", "(http.host eq \"shop.example.test\")",
                                                            "set_cache_settings", json::object{{"cache", true}}),
                                                   userRule("Bypass the other hosts",
                                                            "(http.host ne \"media.example.test\" and http.host ne "
                                                            "\"watch.example.test\")",
                                                            "set_cache_settings", json::object{{"cache", false}})}}};
            state.kvNamespaces.emplace_back("kv-shop", "shop-carts");
            state.scripts["blog"] = StatefulCloudflare::Script{};
            state.workerDomains.push_back({"blog-domain", "blog.example.test", "blog", zoneID});
            state.tokens["other"] = StatefulCloudflare::Token{"other", "Deploy from CI", "ci-value"};
        });
    }

    static json::object userRule(std::string description, std::string expression, std::string action,
                                 std::optional<json::object> parameters = std::nullopt) {
        json::object rule{{"id", "user-" + description},
                          {"description", std::move(description)},
                          {"expression", std::move(expression)},
                          {"action", std::move(action)},
                          {"enabled", true}};
        if (parameters) rule["action_parameters"] = *parameters;
        return rule;
    }

    SiteRemoval removal() const {
        CloudflareAPI api(accountToken, session, boost::urls::url(cloudflare.baseURL()));
        api.setRetryPolicy({0, std::chrono::milliseconds(1)});
        const CloudflareZone zone(zoneID, "example.test");
        return SiteRemoval(api, accountID, bucketName, SiteHostname{*Hostname::make(QuarloTest::mediaHost), zone},
                           SiteHostname{*Hostname::make(QuarloTest::pageHost), zone},
                           QuarloTokenName::mac("Studio Mac"));
    }
    // Cloudflare's API reads the bucket's objects as storage holds them.
    void showSettingsToTheAPI() {
        const std::string text = [&] {
            const Bytes data = settingsFile()->jsonData();
            return std::string(data.begin(), data.end());
        }();
        cloudflare.with([&](StatefulCloudflare::State& state) {
            state.buckets.at(bucketName).objects[SiteFolder::siteSettings()] = text;
        });
    }
};

TEST_F(ExistingAccountTest, ARunThatWillBeRefusedChangesNothingFirst) {
    using Seed = std::function<void(StatefulCloudflare::State&)>;
    struct Refusal {
        const char* name;
        Seed seed;
        SetupStep step;
        std::string text;
    };
    const std::string worker = "quarlo-" + bucketName;
    const auto custom = [](json::object rule) -> Seed {
        return [rule](auto& state) { addRule(state, "http_request_firewall_custom", rule); };
    };
    const auto cache = [](json::object rule) -> Seed {
        return [rule](auto& state) { addRule(state, "http_request_cache_settings", rule); };
    };
    const Refusal refusals[] = {
        {"a DNS record at the media host",
         [](auto& state) {
             state.zones.at(zoneID).dnsRecords.push_back(json::object{
                 {"id", "old"}, {"name", "media.example.test"}, {"type", "CNAME"}, {"content", "old-cdn.example.net"}});
         },
         SetupStep::mediaHostname,
         "media.example.test already has a DNS record (CNAME to old-cdn.example.net). Choose a different name, or delete "
         "the record in the dashboard."},
        {"a route of another Worker over the media host",
         [](auto& state) {
             state.zones.at(zoneID).workerRoutes.push_back(
                 json::object{{"id", "r1"}, {"pattern", "*example.test/*"}, {"script", "blog"}});
         },
         SetupStep::mediaHostname,
         "The Worker route “*example.test/*” runs the Worker “blog” on media.example.test before the bucket's custom "
         "domain. Quarlo leaves the routes of example.test as they are: narrow or delete this in the dashboard, then run "
         "setup again."},
        {"a custom rule that blocks the media host",
         custom(userRule("Lock media", "(http.host eq \"media.example.test\" and ip.src.country ne \"NL\")",
                         "managed_challenge")),
         SetupStep::privacyRule,
         "The WAF custom rule “Lock media” challenges requests to media.example.test, which a player cannot answer. Quarlo "
         "leaves the rules of example.test as they are: change or turn off this in the dashboard, then run setup again."},
        {"a Cache Rule that bypasses the cache on the media host",
         cache(userRule("Bypass cache on media", "(http.host eq \"media.example.test\")", "set_cache_settings",
                        json::object{{"cache", false}})),
         SetupStep::cacheRule,
         "The Cache Rule “Bypass cache on media” turns the cache off for media.example.test. Quarlo leaves the rules of "
         "example.test as they are: change or turn off this in the dashboard, then run setup again."},
        {"a custom rule that challenges every host of the zone",
         custom(userRule("Check visitors", "(ends_with(http.host, \".example.test\"))", "managed_challenge")),
         SetupStep::privacyRule,
         "The WAF custom rule “Check visitors” challenges requests to media.example.test, which a player cannot answer. "
         "Quarlo leaves the rules of example.test as they are: change or turn off this in the dashboard, then run setup "
         "again."},
        {"a custom rule that blocks hosts with a word",
         custom(userRule("Hide media", "(http.host contains \"media\" and not ssl)", "block")), SetupStep::privacyRule,
         "The WAF custom rule “Hide media” blocks requests to media.example.test. Quarlo leaves the rules of "
         "example.test as they are: change or turn off this in the dashboard, then run setup again."},
        {"a custom rule that challenges by a wildcard",
         custom(userRule("Wild", "(http.host wildcard \"*.EXAMPLE.test\")", "js_challenge")), SetupStep::privacyRule,
         "The WAF custom rule “Wild” challenges requests to media.example.test, which a player cannot answer. Quarlo "
         "leaves the rules of example.test as they are: change or turn off this in the dashboard, then run setup again."},
        {"a custom rule that blocks all hosts but two",
         custom(userRule("Only the shop", "(not http.host in {\"example.test\" \"www.example.test\"})", "block")),
         SetupStep::privacyRule,
         "The WAF custom rule “Only the shop” blocks requests to media.example.test. Quarlo leaves the rules of "
         "example.test as they are: change or turn off this in the dashboard, then run setup again."},
        {"a custom rule that names the host in the URI",
         custom(
             userRule("Old links", "(starts_with(http.request.full_uri, \"https://media.example.test/\"))", "block")),
         SetupStep::privacyRule,
         "The WAF custom rule “Old links” blocks requests to media.example.test. Quarlo leaves the rules of "
         "example.test as they are: change or turn off this in the dashboard, then run setup again."},
        {"a Cache Rule that bypasses the cache on all hosts but one",
         cache(userRule("Bypass but www", "(http.host ne \"www.example.test\")", "set_cache_settings",
                        json::object{{"cache", false}})),
         SetupStep::cacheRule,
         "The Cache Rule “Bypass but www” turns the cache off for media.example.test. Quarlo leaves the rules of "
         "example.test as they are: change or turn off this in the dashboard, then run setup again."},
        {"a Cache Rule that Quarlo cannot read",
         cache(userRule("Long hosts", "(len(http.host) gt 20)", "set_cache_settings", json::object{{"cache", false}})),
         SetupStep::cacheRule,
         "Quarlo could not read the expression of the Cache Rule “Long hosts”, so it cannot tell whether the rule turns "
         "the cache off for media.example.test. Quarlo leaves the rules of example.test as they are: change or turn off "
         "this in the dashboard, then run setup again."},
        {"another Worker's custom domain on the media host",
         [](auto& state) {
             state.workerDomains.push_back({"taken", "media.example.test", "blog", zoneID});
         },
         SetupStep::mediaHostname,
         "media.example.test is a custom domain of the Worker “blog”, which would answer in place of the bucket. Choose a "
         "different name, or remove the domain in the dashboard."},
        {"the media host as another bucket's custom domain",
         [](auto& state) {
             StatefulCloudflare::R2Bucket photos;
             photos.name = "photos";
             StatefulCloudflare::CustomDomain domain;
             domain.domain = "media.example.test";
             domain.zoneID = zoneID;
             photos.customDomains.push_back(domain);
             state.buckets["photos"] = photos;
         },
         SetupStep::mediaHostname,
         "media.example.test is a custom domain of the bucket “photos”. Choose a different name, or remove the domain "
         "from that bucket in the dashboard."},
        {"a Worker of the site's name that Quarlo did not deploy",
         [worker](auto& state) {
             StatefulCloudflare::Script script;
             script.bindings = json::array{json::object{{"type", "plain_text"}, {"name", "GREETING"}}};
             state.scripts[worker] = script;
         },
         SetupStep::worker,
         "The account already has a Worker named “" + worker +
             "” that Quarlo did not deploy. Quarlo does not replace it. Rename or delete it in the dashboard, or choose a "
             "different bucket."},
        {"a page host served by another Worker",
         [](auto& state) {
             state.workerDomains.push_back({"taken", "watch.example.test", "blog", zoneID});
         },
         SetupStep::pageHostname,
         "watch.example.test runs a different Worker, “blog”. Choose a different name, or remove the domain in the "
         "dashboard."},
        {"a route of another Worker over the page host",
         [](auto& state) {
             state.zones.at(zoneID).workerRoutes.push_back(
                 json::object{{"id", "r2"}, {"pattern", "watch.example.test/*"}, {"script", "blog"}});
         },
         SetupStep::pageHostname,
         "The Worker route “watch.example.test/*” runs the Worker “blog” on watch.example.test before the site's Worker. "
         "Quarlo leaves the routes of example.test as they are: narrow or delete this in the dashboard, then run setup "
         "again."},
    };
    const auto original = cloudflare.snapshot();
    for (const auto& refusal : refusals) {
        cloudflare.with([&](StatefulCloudflare::State& state) {
            state = original;
            refusal.seed(state);
        });
        const std::string before = stateDigest(cloudflare.snapshot());
        const std::size_t writes = cloudflare.writeCount();
        const std::size_t stored = bucketWrites();
        const SetupReport report = run(setup());
        EXPECT_EQ(report.status(refusal.step), SetupStatus::failed(refusal.text)) << refusal.name << "\n"
                                                                                  << describe(report);
        // Nothing was made: no token, no rule, no r2.dev change, no file.
        EXPECT_EQ(cloudflare.writeCount(), writes) << refusal.name;
        EXPECT_EQ(bucketWrites(), stored) << refusal.name;
        EXPECT_EQ(stateDigest(cloudflare.snapshot()), before) << refusal.name;
        EXPECT_TRUE(newTokens.empty()) << refusal.name;
        // Every step was checked, so that the user sees all that stands in the way at once.
        for (const auto& step : report.steps)
            EXPECT_NE(step.status.value, Case::pending) << refusal.name << " " << toString(step.step);
    }
    // Without them the same account is set up, and the user's things are as they were.
    cloudflare.with([&](StatefulCloudflare::State& state) { state = original; });
    const SetupReport report = run(setup());
    EXPECT_TRUE(report.isComplete()) << describe(report);
    const auto state = cloudflare.snapshot();
    EXPECT_FALSE(state.buckets.at(bucketName).managedEnabled);
    EXPECT_EQ(state.buckets.at(bucketName).cors->at(0).at("id").as_string(), "downloads");
    EXPECT_EQ(state.zones.at(zoneID)
                  .rulesets.at("http_request_firewall_custom")
                  .at("rules")
                  .as_array()
                  .at(0)
                  .at("description"),
              "Block bad bots");
    EXPECT_TRUE(state.scripts.contains("blog"));
    EXPECT_TRUE(state.tokens.contains("other"));
}

TEST_F(ExistingAccountTest, ARefusedRunTellsEveryProblemItFound) {
    cloudflare.with([](StatefulCloudflare::State& state) {
        auto& zone = state.zones.at(zoneID);
        zone.dnsRecords.push_back(json::object{
            {"id", "old"}, {"name", "media.example.test"}, {"type", "CNAME"}, {"content", "old-cdn.example.net"}});
        zone.dnsRecords.push_back(
            json::object{{"id", "blog"}, {"name", "watch.example.test"}, {"type", "A"}, {"content", "192.0.2.7"}});
        addRule(state, "http_request_cache_settings",
                userRule("Bypass media", "(http.host in {\"media.example.test\"})", "set_cache_settings",
                         json::object{{"cache", false}}));
    });
    const std::size_t writes = cloudflare.writeCount();
    const SetupReport report = run(setup());
    EXPECT_EQ(cloudflare.writeCount(), writes);
    const std::pair<SetupStep, std::string> problems[] = {
        {SetupStep::mediaHostname, "media.example.test already has a DNS record (CNAME to old-cdn.example.net)."},
        {SetupStep::cacheRule, "The Cache Rule “Bypass media” turns the cache off for media.example.test."},
        {SetupStep::pageHostname, "watch.example.test already has a DNS record (A to 192.0.2.7)."},
    };
    for (const auto& [step, text] : problems) {
        const SetupStatus status = report.status(step);
        EXPECT_EQ(status.value, Case::failed) << toString(step) << "\n" << describe(report);
        EXPECT_TRUE(status.text.starts_with(text)) << toString(step) << ": " << status.text;
    }
    // The steps in between tell what the run would have done.
    EXPECT_EQ(report.status(SetupStep::privacyRule).value, Case::toDo) << describe(report);
}

TEST_F(ExistingAccountTest, TheCheckNamesEachOverridingRuleAndRouteAndChangesNone) {
    const DailyToken token = firstSetup();
    cloudflare.with([&](StatefulCloudflare::State& state) {
        // Added after the site's rules: one that skips the rest of the custom rules for every
        // host, one that sets the cache on the media host after the site's, one on another
        // host, one turned off, and a route over the page host.
        auto& custom = state.zones.at(zoneID).rulesets.at("http_request_firewall_custom").at("rules").as_array();
        custom.insert(custom.begin(), userRule("Let the office in", "(ip.src in {192.0.2.0/24})", "skip",
                                               json::object{{"ruleset", "current"}}));
        addRule(state, "http_request_cache_settings",
                userRule("Short edge cache", "(http.host in {\"media.example.test\" \"www.example.test\"})",
                         "set_cache_settings",
                         json::object{{"edge_ttl", json::object{{"mode", "override_origin"}, {"default", 60}}}}));
        addRule(state, "http_request_cache_settings",
                userRule("Bypass the shop", "(http.host eq \"shop.example.test\")", "set_cache_settings",
                         json::object{{"cache", false}}));
        json::object off =
            userRule("Bypass everything", "(true)", "set_cache_settings", json::object{{"cache", false}});
        off["enabled"] = false;
        addRule(state, "http_request_cache_settings", off);
        state.zones.at(zoneID).workerRoutes.push_back(
            json::object{{"id", "r1"}, {"pattern", "*.example.test/feed*"}, {"script", "blog"}});
        // A route that keeps Workers off, and one of the site's own Worker, are no conflict.
        state.zones.at(zoneID).workerRoutes.push_back(
            json::object{{"id", "r2"}, {"pattern", "watch.example.test/static/*"}});
    });
    const std::string before = stateDigest(cloudflare.snapshot());
    const std::size_t writes = cloudflare.writeCount();
    const SetupReport report = check(setup(DailyTokenSource::stored(token)));
    EXPECT_EQ(cloudflare.writeCount(), writes);
    EXPECT_EQ(stateDigest(cloudflare.snapshot()), before);
    const std::pair<SetupStep, std::string> named[] = {
        {SetupStep::privacyRule,
         "The WAF custom rule “Let the office in” runs before the site's WAF custom rule and lets requests to "
         "media.example.test skip it, so that the private files of the site can be read."},
        {SetupStep::cacheRule,
         "The Cache Rule “Short edge cache” runs after the site's Cache Rule and overrides its cache settings for "
         "media.example.test."},
        {SetupStep::mediaHostname,
         "The Worker route “*.example.test/feed*” runs the Worker “blog” on media.example.test"},
        {SetupStep::pageHostname,
         "The Worker route “*.example.test/feed*” runs the Worker “blog” on watch.example.test"},
    };
    for (const auto& [step, text] : named) {
        const SetupStatus status = report.status(step);
        EXPECT_EQ(status.value, Case::failed) << toString(step) << "\n" << describe(report);
        EXPECT_NE(status.text.find(text), std::string::npos) << toString(step) << ": " << status.text;
    }
    for (const char* other :
         {"Bypass the shop", "Bypass everything", "Block bad bots", "Cache the shop", "Bypass the other hosts"})
        EXPECT_EQ(describe(report).find(other), std::string::npos) << other;
    EXPECT_EQ(report.status(SetupStep::worker).value, Case::alreadyInPlace) << describe(report);
}

TEST_F(ExistingAccountTest, ARemovalLeavesTheCustomDomainAndNamespaceThatSetupAdopted) {
    const std::string title = SiteSetup::sessionsNamespaceTitle(bucketName);
    cloudflare.with([&](StatefulCloudflare::State& state) {
        StatefulCloudflare::CustomDomain domain;
        domain.domain = QuarloTest::mediaHost;
        domain.zoneID = zoneID;
        domain.pollsUntilActive = 0;
        state.buckets.at(bucketName).customDomains.push_back(domain);
        state.kvNamespaces.emplace_back("kv-users", title);
    });
    const DailyToken token = firstSetup();
    const SiteSettings settings = *settingsFile();
    EXPECT_EQ(settings.adopted.mediaCustomDomain, std::optional<std::string>(QuarloTest::mediaHost));
    EXPECT_EQ(settings.adopted.sessionsNamespaceID, std::optional<std::string>("kv-users"));
    // A second run keeps the record and writes nothing.
    const std::size_t writes = cloudflare.writeCount();
    const std::size_t stored = bucketWrites();
    EXPECT_TRUE(run(setup(DailyTokenSource::stored(token))).isComplete());
    EXPECT_EQ(cloudflare.writeCount(), writes);
    EXPECT_EQ(bucketWrites(), stored);

    showSettingsToTheAPI();
    const auto items =
        runBlocking([&]() -> Async<std::vector<SiteRemoval::Item>> { co_return co_await removal().run(); });
    ASSERT_EQ(items.size(), 8u);
    for (const auto& item : items) {
        const bool adopted = item.name == "KV namespace " + title || item.name == "R2 custom domain media.example.test";
        EXPECT_EQ(item.outcome, adopted ? SiteRemoval::Outcome::kept() : SiteRemoval::Outcome::removed()) << item.name;
    }
    const auto state = cloudflare.snapshot();
    ASSERT_EQ(state.buckets.at(bucketName).customDomains.size(), 1u);
    EXPECT_TRUE(std::any_of(state.kvNamespaces.begin(), state.kvNamespaces.end(),
                            [](const auto& entry) { return entry.first == "kv-users"; }));
    EXPECT_FALSE(state.scripts.contains("quarlo-" + bucketName));

    // Settings that cannot be read keep both, and say why.
    cloudflare.with([&](StatefulCloudflare::State& state) {
        state.buckets.at(bucketName).objects[SiteFolder::siteSettings()] = "{not json";
    });
    const auto unread =
        runBlocking([&]() -> Async<std::vector<SiteRemoval::Item>> { co_return co_await removal().run(); });
    EXPECT_TRUE(std::holds_alternative<SiteRemoval::Outcome::Failed>(unread[2].outcome.value)) << unread[2].name;
    EXPECT_TRUE(std::holds_alternative<SiteRemoval::Outcome::Failed>(unread[3].outcome.value)) << unread[3].name;
    EXPECT_EQ(cloudflare.snapshot().buckets.at(bucketName).customDomains.size(), 1u);
}

TEST_F(ExistingAccountTest, WhatSetupMadeItselfIsNotRecordedAsAdopted) {
    firstSetup();
    EXPECT_TRUE(settingsFile()->adopted.isEmpty());
    showSettingsToTheAPI();
    const auto items =
        runBlocking([&]() -> Async<std::vector<SiteRemoval::Item>> { co_return co_await removal().run(); });
    for (const auto& item : items) EXPECT_EQ(item.outcome, SiteRemoval::Outcome::removed()) << item.name;
}

} // namespace
