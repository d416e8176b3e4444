// Removing a site set up on the stateful Cloudflare stand-in, item by item.
#include "core/setup/site_setup_fixture.h"
#include "setup/site_removal.h"
#include "setup/site_rules.h"

#include <gtest/gtest.h>

using namespace QuarloCore;
using QuarloTest::StatefulCloudflare;
using Removal = SiteRemoval::Outcome;
using Item = SiteRemoval::Item;

namespace {

class SiteRemovalTest : public QuarloTest::SiteSetupFixture {
protected:
    SiteRemoval removal(std::optional<QuarloTokenName> tokenName = QuarloTokenName::mac("Studio Mac")) const {
        CloudflareAPI api(accountToken, session, boost::urls::url(cloudflare.baseURL()));
        api.setRetryPolicy({0, std::chrono::milliseconds(1)});
        const CloudflareZone zone(QuarloTest::zoneID, "example.test");
        return SiteRemoval(api, QuarloTest::accountID, bucketName,
                           SiteHostname{*Hostname::make(QuarloTest::mediaHost), zone},
                           SiteHostname{*Hostname::make(QuarloTest::pageHost), zone}, std::move(tokenName));
    }
    static std::vector<Item> run(const SiteRemoval& site) {
        return runBlocking([&]() -> Async<std::vector<Item>> { co_return co_await site.run(); });
    }
    std::vector<std::string> names() const {
        return {"Workers Custom Domain watch.example.test",
                "Worker quarlo-" + bucketName,
                "KV namespace quarlo-" + bucketName + "-sessions",
                "R2 custom domain media.example.test",
                "WAF custom rule \u201C" + SiteRules::privacyRuleDescription(bucketName) + "\u201D",
                "Cache Rule \u201C" + SiteRules::cacheRuleDescription(bucketName) + "\u201D",
                "CORS rule \u201Cquarlo\u201D",
                "tokens named \u201CQuarlo \u2013 Studio Mac\u201D"};
    }
    std::vector<Item> all(Removal outcome, std::size_t count = 8) const {
        std::vector<Item> items;
        for (std::size_t i = 0; i < count; ++i) items.push_back({names()[i], outcome});
        return items;
    }
    std::size_t rulesIn(const std::string& phase) const {
        const auto state = cloudflare.snapshot();
        const auto& rulesets = state.zones.at(QuarloTest::zoneID).rulesets;
        const auto found = rulesets.find(phase);
        return found == rulesets.end() ? 0 : found->second.at("rules").as_array().size();
    }
};

TEST_F(SiteRemovalTest, TakesDownEverythingASetupMadeAndASecondRunFindsNothing) {
    firstSetup();
    // A token of another name and another Worker's domain on another host stay.
    cloudflare.with([](StatefulCloudflare::State& state) {
        state.tokens["other"] = StatefulCloudflare::Token{"other", "Quarlo \u2013 Laptop", "value"};
    });
    // Every list comes a page of one item at a time.
    cloudflare.setPageLimit(1);
    EXPECT_EQ(run(removal()), all(Removal::removed()));

    const auto state = cloudflare.snapshot();
    EXPECT_TRUE(state.workerDomains.empty());
    EXPECT_TRUE(state.scripts.empty());
    EXPECT_TRUE(state.kvNamespaces.empty());
    const auto& bucket = state.buckets.at(bucketName);
    EXPECT_TRUE(bucket.customDomains.empty());
    EXPECT_FALSE(bucket.cors.has_value());
    EXPECT_EQ(rulesIn("http_request_firewall_custom"), 0u);
    EXPECT_EQ(rulesIn("http_request_cache_settings"), 0u);
    for (const auto& [id, token] : state.tokens) EXPECT_NE(token.name, "Quarlo \u2013 Studio Mac");
    EXPECT_TRUE(state.tokens.count("other"));
    EXPECT_TRUE(state.tokens.count(cloudflare.accountTokenID()));
    // The bucket itself and its files stay.
    EXPECT_TRUE(settingsFile());

    const std::size_t writes = cloudflare.writeCount();
    EXPECT_EQ(run(removal()), all(Removal::absent()));
    EXPECT_EQ(cloudflare.writeCount(), writes);
    // Without a token name no token is listed.
    const auto lines = cloudflare.requestLines().size();
    EXPECT_EQ(run(removal(std::nullopt)), all(Removal::absent(), 7));
    for (std::size_t i = lines; i < cloudflare.requestLines().size(); ++i)
        EXPECT_EQ(cloudflare.requestLines()[i].find("/tokens"), std::string::npos) << cloudflare.requestLines()[i];
}

TEST_F(SiteRemovalTest, ASiteIsSetUpAgainOnTheEmptyRulesetsItsRemovalLeft) {
    firstSetup();
    EXPECT_EQ(run(removal()), all(Removal::removed()));
    // The rules are gone; their entry-point rulesets stay, which Cloudflare gives without "rules".
    const auto left = cloudflare.snapshot().zones.at(QuarloTest::zoneID).rulesets;
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(rulesIn("http_request_cache_settings"), 0u);

    const SetupReport again = SiteSetupFixture::run(setup());
    EXPECT_TRUE(again.isComplete()) << describe(again);
    EXPECT_EQ(again.status(SetupStep::cacheRule).value, SetupStatus::Case::done) << describe(again);
    EXPECT_EQ(rulesIn("http_request_firewall_custom"), 1u);
    EXPECT_EQ(rulesIn("http_request_cache_settings"), 1u);
}

TEST_F(SiteRemovalTest, AnAccountOfManyNamespacesAndTokensIsReadToItsLastPage) {
    // 110 other namespaces before the site's and 128 other tokens whose ids come first: the
    // site's namespace and token are on the third page of 50.
    cloudflare.with([](StatefulCloudflare::State& state) {
        for (int i = 0; i < 110; ++i)
            state.kvNamespaces.emplace_back("other-kv-" + std::to_string(i), "other-" + std::to_string(i));
        for (int i = 0; i < 128; ++i) {
            const std::string id = "0-other-" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i);
            state.tokens[id] =
                StatefulCloudflare::Token{id, "Other " + std::to_string(i), "other-value-" + std::to_string(i)};
        }
    });
    const DailyToken token = firstSetup();
    auto state = cloudflare.snapshot();
    ASSERT_EQ(state.kvNamespaces.size(), 111u);
    EXPECT_EQ(state.kvNamespaces.back().second, "quarlo-" + bucketName + "-sessions");
    ASSERT_EQ(state.tokens.size(), 130u);
    EXPECT_EQ(std::distance(state.tokens.begin(), state.tokens.find(token.tokenID())) / 50, 2);

    // A second setup finds the namespace where it is, and makes nothing anew.
    const std::size_t writes = cloudflare.writeCount();
    const SetupReport again = SiteSetupFixture::run(setup(DailyTokenSource::stored(token)));
    EXPECT_TRUE(again.isComplete()) << describe(again);
    EXPECT_EQ(again.status(SetupStep::sessions).value, SetupStatus::Case::alreadyInPlace) << describe(again);
    EXPECT_EQ(cloudflare.writeCount(), writes);

    EXPECT_EQ(run(removal()), all(Removal::removed()));
    state = cloudflare.snapshot();
    EXPECT_EQ(state.kvNamespaces.size(), 110u);
    EXPECT_EQ(state.tokens.size(), 129u);
    EXPECT_FALSE(state.tokens.count(token.tokenID()));
}

TEST_F(SiteRemovalTest, KeepsWhatBelongsToOthers) {
    firstSetup();
    const std::string privacy = SiteRules::privacyRuleDescription(bucketName);
    cloudflare.with([&](StatefulCloudflare::State& state) {
        // A second rule of the same description, a CORS rule of another id and a domain of
        // the page host that serves another Worker.
        auto& rules =
            state.zones.at(QuarloTest::zoneID).rulesets.at("http_request_firewall_custom").at("rules").as_array();
        json::object copy = rules.at(0).as_object();
        copy["id"] = "second";
        rules.push_back(copy);
        json::object other = rules.at(0).as_object();
        other["id"] = "third";
        other["description"] = "someone else's";
        rules.push_back(other);
        state.buckets.at(bucketName)
            .cors->push_back(json::object{{"id", "mine"},
                                          {"allowed", json::object{{"origins", json::array{"https://a.test"}},
                                                                   {"methods", json::array{"GET"}}}}});
        state.buckets.at(bucketName)
            .cors->push_back(json::object{{"allowed", json::object{{"origins", json::array{"https://b.test"}},
                                                                   {"methods", json::array{"GET"}}}}});
        for (auto& domain : state.workerDomains) domain.service = "another-worker";
    });
    const auto items = run(removal());
    EXPECT_EQ(items[0], (Item{names()[0], Removal::absent()}));
    EXPECT_EQ(items[4], (Item{names()[4], Removal::removed()}));
    EXPECT_EQ(items[6], (Item{names()[6], Removal::removed()}));

    const auto state = cloudflare.snapshot();
    ASSERT_EQ(state.workerDomains.size(), 1u);
    const auto& rules =
        state.zones.at(QuarloTest::zoneID).rulesets.at("http_request_firewall_custom").at("rules").as_array();
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules.at(0).at("description").as_string(), "someone else's");
    ASSERT_TRUE(state.buckets.at(bucketName).cors);
    const auto& cors = *state.buckets.at(bucketName).cors;
    ASSERT_EQ(cors.size(), 2u);
    EXPECT_EQ(cors.at(0).at("id").as_string(), "mine");
    EXPECT_FALSE(cors.at(1).as_object().contains("id"));
}

TEST_F(SiteRemovalTest, AFailedItemDoesNotStopTheOthers) {
    firstSetup();
    // The token may no longer use Workers KV.
    cloudflare.with(
        [&](StatefulCloudflare::State& state) { state.tokens.at(cloudflare.accountTokenID()).canReadKV = false; });
    const auto items = run(removal());
    ASSERT_EQ(items.size(), 8u);
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].name, names()[i]);
        if (i == 2) {
            const auto* failed = std::get_if<SiteRemoval::Outcome::Failed>(&items[i].outcome.value);
            ASSERT_TRUE(failed);
            EXPECT_EQ(failed->message, "Cloudflare GET /accounts/" + QuarloTest::accountID +
                                           "/storage/kv/namespaces: HTTP 403, code 10000: Authentication error");
        } else {
            EXPECT_EQ(items[i].outcome, Removal::removed()) << items[i].name;
        }
    }
    EXPECT_EQ(cloudflare.snapshot().kvNamespaces.size(), 1u);
    EXPECT_TRUE(cloudflare.snapshot().scripts.empty());
    // Once the permission is back, a second run removes what is left.
    cloudflare.with(
        [&](StatefulCloudflare::State& state) { state.tokens.at(cloudflare.accountTokenID()).canReadKV = true; });
    auto expected = all(Removal::absent());
    expected[2].outcome = Removal::removed();
    EXPECT_EQ(run(removal()), expected);
}

TEST_F(SiteRemovalTest, DeletesOnlyTokensOfExactlyTheName) {
    const QuarloTokenName longName = QuarloTokenName::mac(std::string(130, 'm'));
    const std::string cut = longName.description();
    ASSERT_EQ(cut, "Quarlo \u2013 " + std::string(111, 'm'));
    std::string differing = cut;
    differing.back() = 'n';
    cloudflare.with([&](StatefulCloudflare::State& state) {
        state.tokens["same"] = StatefulCloudflare::Token{"same", cut, "v1"};
        state.tokens["differs"] = StatefulCloudflare::Token{"differs", differing, "v2"};
        state.tokens["longer"] = StatefulCloudflare::Token{"longer", cut + "m", "v3"};
    });
    const auto items = run(removal(longName));
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[7], (Item{"tokens named \u201C" + cut + "\u201D", Removal::removed()}));
    const auto state = cloudflare.snapshot();
    EXPECT_FALSE(state.tokens.count("same"));
    EXPECT_TRUE(state.tokens.count("differs"));
    EXPECT_TRUE(state.tokens.count("longer"));
}

} // namespace
