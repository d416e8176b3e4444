#include "cloudflare_stand_in.h"
#include "platform/tasks.h"

#include <gmock/gmock.h>

#include <random>
#include <thread>

using namespace QuarloCore;
using namespace QuarloTest;

class TokenVerification : public CloudflareStandIn {
protected:
    static constexpr const char* accountToken = "cfat_0123456789abcdefghijklmnopqrstuvwxyz0123456";
    static constexpr const char* userToken = "cfut_0123456789abcdefghijklmnopqrstuvwxyz0123456";
    static constexpr const char* accountPath = "/accounts/acc/tokens/verify";
    static constexpr const char* userPath = "/user/tokens/verify";

    std::vector<std::string> endpointsAsked() const {
        std::vector<std::string> paths;
        for (const auto& request : requests()) paths.push_back(target(request));
        return paths;
    }
};

TEST_F(TokenVerification, AsksTheEndpointOfTheTokensKindFirst) {
    route("GET", accountPath, answer(envelope(R"({"id":"account-token-id","status":"active"})")));
    route("GET", userPath, answer(envelope(R"({"id":"user-token-id","status":"active"})")));
    const auto account =
        runBlocking([&]() -> Async<VerifiedToken> { co_return co_await api(accountToken).verifiedToken("acc"); });
    EXPECT_EQ(account, (VerifiedToken{"account-token-id", "active", VerifiedToken::Kind::account}));
    const auto user =
        runBlocking([&]() -> Async<VerifiedToken> { co_return co_await api(userToken).verifiedToken("acc"); });
    EXPECT_EQ(user, (VerifiedToken{"user-token-id", "active", VerifiedToken::Kind::user}));
    EXPECT_EQ(endpointsAsked(), (std::vector<std::string>{accountPath, userPath}));
    for (const auto& request : requests()) EXPECT_EQ(request.method, "GET");
}

TEST_F(TokenVerification, TriesTheOtherEndpointOnceAfterARefusalOrNoResult) {
    const StandInResponse refusals[] = {
        failure(401, R"([{"code":1000,"message":"Invalid API Token"}])"),
        failure(403, R"([{"code":10000,"message":"Authentication error"}])"),
        failure(400, R"([{"code":6003,"message":"Invalid request headers"}])"),
        envelope("null"),
        failure(429, "[]", {{"Retry-After", "120"}}),
    };
    for (const auto& refusal : refusals) {
        SingleStandIn one;
        one.route("GET", accountPath, answer(refusal));
        one.route("GET", userPath, answer(envelope(R"({"id":"u","status":"active"})")));
        const CloudflareAPI client = one.api(accountToken);
        const auto token =
            runBlocking([&]() -> Async<VerifiedToken> { co_return co_await client.verifiedToken("acc"); });
        EXPECT_EQ(token.kind, VerifiedToken::Kind::user) << refusal.body;
        EXPECT_EQ(one.server.requests().size(), 2u) << refusal.body;
    }
}

TEST_F(TokenVerification, ThrowsATransientRefusalWithoutTryingTheOther) {
    route("GET", userPath, answer(failure(429, "[]", {{"Retry-After", "30"}})));
    route("GET", accountPath, answer(envelope(R"({"id":"a","status":"active"})")));
    CloudflareAPI client = api(userToken);
    client.setRetryPolicy({0, std::chrono::milliseconds(1)});
    const auto error = thrownBy<CloudflareError>([&]() -> Async<void> { co_await client.verifiedToken("acc"); });
    EXPECT_EQ(error.status, 429);
    EXPECT_EQ(endpointsAsked(), (std::vector<std::string>{userPath}));
}

TEST_F(TokenVerification, FailsWhenNeitherEndpointAcceptsTheToken) {
    route("GET", accountPath, answer(failure(401, R"([{"code":1000,"message":"Invalid API Token"}])")));
    route("GET", userPath, answer(envelope("null")));
    const auto error = thrownBy<QuarloError>([&]() -> Async<void> { co_await api(accountToken).s3Credentials("acc"); });
    EXPECT_EQ(error.description(), "Cloudflare did not accept the API token");
    EXPECT_EQ(endpointsAsked(), (std::vector<std::string>{accountPath, userPath}));
}

TEST_F(TokenVerification, GivesTheR2KeyPairOfAnActiveToken) {
    route("GET", userPath, answer(envelope(R"({"id":"token-id","status":"active","expires_on":null})")));
    const auto credentials =
        runBlocking([&]() -> Async<S3Credentials> { co_return co_await api("abc").s3Credentials("acc"); });
    EXPECT_EQ(credentials.accessKeyID, "token-id");
    EXPECT_EQ(credentials.secretAccessKey, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(CloudflareAPI::secretAccessKey("abc"), credentials.secretAccessKey);
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(TokenVerification, RefusesATokenThatIsNotActive) {
    for (std::string status : {"disabled", "expired", "Active"}) {
        SingleStandIn one;
        one.route("GET", userPath, answer(envelope(R"({"id":"t","status":")" + status + R"("})")));
        const CloudflareAPI client = one.api(userToken);
        const auto error = thrownBy<QuarloError>([&]() -> Async<void> { co_await client.s3Credentials("acc"); });
        EXPECT_EQ(error.description(), "the API token is " + status + ", not active");
    }
}

// ---- Zones --------------------------------------------------------------------------------

namespace {

std::vector<CloudflareZone> zonesNamed(std::vector<std::string> names) {
    std::vector<CloudflareZone> zones;
    for (std::size_t i = 0; i < names.size(); ++i) zones.emplace_back("z" + std::to_string(i), names[i]);
    return zones;
}

std::string zoneList(int count) {
    std::string list = "[";
    for (int i = 0; i < count; ++i)
        list += (i ? "," : "") + std::string(R"({"id":"z)") + std::to_string(i) + R"(","name":"zone)" +
                std::to_string(i) + R"(.example"})";
    return list + "]";
}

} // namespace

TEST(CloudflareZone, FindsTheZoneWithTheLongestNameHoldingAHost) {
    const auto sub = zonesNamed({"example.com", "media.example.com"});
    const auto reversed = zonesNamed({"media.example.com", "example.com"});
    const std::tuple<std::string, std::vector<CloudflareZone>, std::optional<std::string>> cases[] = {
        {"Video.MEDIA.example.com", sub, "media.example.com"},
        {"video.media.example.com", reversed, "media.example.com"},
        {"www.example.com", sub, "example.com"},
        {"example.com", sub, "example.com"},
        {"video.media.example.com", zonesNamed({"example.com"}), "example.com"},
        {"badexample.com", zonesNamed({"example.com"}), std::nullopt},
        {"example.com", {}, std::nullopt},
        {"a.example.org", zonesNamed({"example.com"}), std::nullopt},
    };
    for (const auto& [host, zones, expected] : cases) {
        const auto found = CloudflareZone::zone(host, zones);
        EXPECT_EQ(found ? std::optional(found->name) : std::nullopt, expected) << host;
    }
    const auto twice = zonesNamed({"example.com", "EXAMPLE.com"});
    EXPECT_EQ(CloudflareZone::zone("a.example.com", twice)->id, "z0");
}

TEST(CloudflareZone, DecodesInLowerCaseWithItsAccountAndPlan) {
    const auto zone = CloudflareZone::fromJson(parseJson(
        R"({"id":"z","name":"Example.COM","status":"active","account":{"id":"acc","name":"x"},"plan":{"legacy_id":"free","name":"Free"},"paused":false})"));
    EXPECT_EQ(zone, CloudflareZone("z", "example.com", "active", "acc", CloudflareZone::Plan{"free", "Free"}));
    EXPECT_EQ(CloudflareZone("z", "MiXed.org").name, "mixed.org");
    EXPECT_EQ(CloudflareZone("z", "ÉTÉ.Example").name, "été.example");
    EXPECT_TRUE(CloudflareZone("z", "été.example").contains("Www.ÉTÉ.example"));
    EXPECT_EQ(CloudflareZone::fromJson(parseJson(R"({"id":"z","name":"a.b"})")).accountID, std::nullopt);
    EXPECT_THROW(CloudflareZone::fromJson(parseJson(R"({"id":"z","name":"a.b","account":{"name":"x"}})")),
                 JsonDecodingError);
}

class Zones : public CloudflareStandIn {};

TEST_F(Zones, ListsTheZonesOfAnAccountPageByPage) {
    route("GET", "/zones", [](const RecordedRequest& request) {
        const std::string page = request.query.find("page")->second;
        return envelope(R"([{"id":"z)" + page + R"(","name":"Zone)" + page + R"(.example"}])", R"({"total_pages":2})");
    });
    const auto zones =
        runBlocking([&]() -> Async<std::vector<CloudflareZone>> { co_return co_await api().zones("acc/1"); });
    EXPECT_EQ(zones, (std::vector<CloudflareZone>{{"z1", "zone1.example"}, {"z2", "zone2.example"}}));
    EXPECT_EQ(target(requests().at(1)), "/zones?account.id=acc%2F1&page=2&per_page=50");
}

TEST_F(Zones, ClassifiesZonesWithAtMostEightTestsInFlight) {
    route("GET", "/zones", answer(envelope(zoneList(20), R"({"total_pages":1})")));
    std::atomic<int> inFlight{0}, most{0}, arrived{0};
    server.route("GET", "/client/v4/zones/z([0-9]+)/rulesets/phases/http_request_firewall_custom/entrypoint",
                 [&](const RecordedRequest& request) {
                     const int now = ++inFlight;
                     for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {}
                     // The first eight are held until all eight are in, however slowly they come.
                     if (++arrived <= 8) {
                         const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                         while (arrived.load() < 8 && std::chrono::steady_clock::now() < deadline)
                             std::this_thread::sleep_for(std::chrono::milliseconds(1));
                     }
                     const int index = std::stoi(request.path.substr(request.path.find("/zones/z") + 8));
                     std::this_thread::sleep_for(std::chrono::milliseconds(20 + (index * 37) % 60));
                     --inFlight;
                     if (index % 3 == 0) return failure(403, R"([{"code":10000,"message":"Authentication error"}])");
                     if (index % 3 == 1) return failure(404, R"([{"code":10003,"message":"not found"}])");
                     return envelope(R"({"id":"rs","phase":"http_request_firewall_custom","rules":[]})");
                 });
    const auto access = runBlocking([&]() -> Async<ZoneAccess> { co_return co_await api().zoneAccess("acc"); });
    EXPECT_EQ(most.load(), 8);
    std::vector<std::string> configurable, other;
    for (const auto& zone : access.configurable) configurable.push_back(zone.id);
    for (const auto& zone : access.other) other.push_back(zone.id);
    EXPECT_EQ(configurable, (std::vector<std::string>{"z1", "z2", "z4", "z5", "z7", "z8", "z10", "z11", "z13", "z14",
                                                      "z16", "z17", "z19"}));
    EXPECT_EQ(other, (std::vector<std::string>{"z0", "z3", "z6", "z9", "z12", "z15", "z18"}));
}

TEST_F(Zones, FailsTheWholeClassificationOnAnyOtherFailure) {
    for (const auto& refusal : {failure(403, R"([{"code":10042,"message":"Please enable R2"}])"), failure(500)}) {
        SingleStandIn one;
        one.route("GET", "/zones", answer(envelope(zoneList(3))));
        one.route("GET", "/zones/z1/.*", answer(refusal));
        one.route("GET", "/zones/z[02]/.*", answer(envelope(R"({"id":"rs","rules":[]})")));
        const CloudflareAPI client = one.api(testToken, 1);
        const auto error = thrownBy<CloudflareError>([&]() -> Async<void> { co_await client.zoneAccess("acc"); });
        EXPECT_EQ(error.status, refusal.status);
    }
}

TEST_F(Zones, AnAccountWithoutZonesNeedsNoRuleTest) {
    route("GET", "/zones", answer(envelope("[]")));
    const auto access = runBlocking([&]() -> Async<ZoneAccess> { co_return co_await api().zoneAccess("acc"); });
    EXPECT_EQ(access, ZoneAccess{});
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(Zones, CanConfigureTurnsOnlyPermissionRefusalsIntoNo) {
    route("GET", "/zones/open/.*", answer(failure(404, R"([{"code":10003,"message":"no entrypoint"}])")));
    route("GET", "/zones/closed/.*", answer(failure(401)));
    route("GET", "/zones/r2/.*", answer(failure(403, R"([{"code":10042,"message":"Please enable R2"}])")));
    EXPECT_TRUE(runBlocking([&]() -> Async<bool> { co_return co_await api().canConfigure("open"); }));
    EXPECT_FALSE(runBlocking([&]() -> Async<bool> { co_return co_await api().canConfigure("closed"); }));
    EXPECT_EQ(thrownBy<CloudflareError>([&]() -> Async<void> { co_await api().canConfigure("r2"); }).status, 403);
    EXPECT_EQ(target(requests().at(0)), "/zones/open/rulesets/phases/http_request_firewall_custom/entrypoint");
}

TEST_F(Zones, FindsAZoneByNameFromTheFirstPage) {
    route("GET", "/zones",
          answer(envelope(R"([{"id":"z1","name":"other.com"},{"id":"z2","name":"Example.com"}])",
                          R"({"total_pages":5})")));
    const auto zone = runBlocking(
        [&]() -> Async<std::optional<CloudflareZone>> { co_return co_await api().zone("EXAMPLE.com", "acc"); });
    ASSERT_TRUE(zone);
    EXPECT_EQ(zone->id, "z2");
    const auto none = runBlocking(
        [&]() -> Async<std::optional<CloudflareZone>> { co_return co_await api().zone("nothing.com", "acc"); });
    EXPECT_FALSE(none);
    EXPECT_EQ(target(requests().at(0)), "/zones?name=example.com&account.id=acc");
    EXPECT_EQ(requests().size(), 2u);
}

TEST_F(Zones, FindsTheZoneHoldingAHostAcrossEveryPage) {
    route("GET", "/zones", [](const RecordedRequest& request) {
        if (request.query.find("page")->second == "2")
            return envelope(R"([{"id":"z3","name":"media.example.com"}])", R"({"total_pages":2})");
        return envelope(R"([{"id":"z1","name":"other.com"},{"id":"z2","name":"example.com"}])", R"({"total_pages":2})");
    });
    const Hostname deep = *Hostname::make("cdn.media.example.com");
    const Hostname elsewhere = *Hostname::make("example.org");
    const auto zone =
        runBlocking([&]() -> Async<std::optional<CloudflareZone>> { co_return co_await api().zone(deep, "acc"); });
    ASSERT_TRUE(zone);
    EXPECT_EQ(zone->id, "z3");
    const auto none =
        runBlocking([&]() -> Async<std::optional<CloudflareZone>> { co_return co_await api().zone(elsewhere, "acc"); });
    EXPECT_FALSE(none);
    EXPECT_EQ(target(requests().at(0)), "/zones?account.id=acc&page=1&per_page=50");
}

TEST_F(Zones, ReadsOneZoneOrNothing) {
    route("GET", "/zones/z1", answer(envelope(R"({"id":"z1","name":"a.com"})")));
    route("GET", "/zones/gone", answer(failure(404, R"([{"code":1001,"message":"Invalid zone identifier"}])")));
    route("GET", "/zones/secret", answer(failure(403)));
    EXPECT_EQ(runBlocking([&]() -> Async<std::optional<CloudflareZone>> { co_return co_await api().zone("z1"); }),
              CloudflareZone("z1", "a.com"));
    EXPECT_FALSE(runBlocking([&]() -> Async<std::optional<CloudflareZone>> { co_return co_await api().zone("gone"); }));
    EXPECT_EQ(thrownBy<CloudflareError>([&]() -> Async<void> { co_await api().zone("secret"); }).status, 403);
}

TEST_F(Zones, ListsTheDNSRecordsOfOneName) {
    route(
        "GET", "/zones/z1/dns_records",
        answer(envelope(
            R"([{"id":"r1","type":"CNAME","name":"Media.Example.com","content":"x.r2.dev"},{"id":"r2","type":"A","name":"other.example.com"},{"id":"r3","type":"TXT","name":"media.example.com"}])")));
    const auto records = runBlocking(
        [&]() -> Async<std::vector<DNSRecord>> { co_return co_await api().dnsRecords("z1", "MEDIA.example.com"); });
    EXPECT_EQ(records, (std::vector<DNSRecord>{{"r1", "CNAME", "Media.Example.com", "x.r2.dev"},
                                               {"r3", "TXT", "media.example.com", std::nullopt}}));
    EXPECT_EQ(target(onlyRequest()), "/zones/z1/dns_records?name=media.example.com&page=1&per_page=50");
}

TEST_F(Zones, ListsTheAccounts) {
    route("GET", "/accounts", answer(envelope(R"([{"id":"a1","name":"Mine","type":"standard"}])")));
    const auto accounts =
        runBlocking([&]() -> Async<std::vector<CloudflareAccount>> { co_return co_await api().accounts(); });
    EXPECT_EQ(accounts, (std::vector<CloudflareAccount>{{"a1", "Mine"}}));
    EXPECT_EQ(target(onlyRequest()), "/accounts?page=1&per_page=50");
}
