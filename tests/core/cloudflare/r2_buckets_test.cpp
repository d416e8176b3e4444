#include "cloudflare_stand_in.h"
#include "platform/tasks.h"

#include <gmock/gmock.h>

using namespace QuarloCore;
using namespace QuarloTest;
using ::testing::StartsWith;

class R2Buckets : public CloudflareStandIn {
protected:
    static constexpr const char* buckets = "/accounts/acc/r2/buckets";
    static constexpr const char* bucket = "/accounts/acc/r2/buckets/media";

    static std::string bucketList(const std::vector<std::string>& names, const std::optional<std::string>& cursor) {
        std::string list;
        for (const auto& name : names)
            list += (list.empty() ? "" : ",") +
                    (R"({"name":")" + name + R"(","creation_date":"2024-01-01T00:00:00Z","location":"WEUR"})");
        return R"({"buckets":[)" + list + "]}" + (cursor ? "" : "");
    }
    static StandInResponse page(const std::vector<std::string>& names, const std::optional<std::string>& cursor) {
        return envelope(bucketList(names, cursor), cursor ? R"({"cursor":")" + *cursor + R"(","per_page":100})" : "");
    }
    static std::vector<std::string> names(const std::vector<R2Bucket>& list) {
        std::vector<std::string> result;
        for (const auto& b : list) result.push_back(b.name);
        return result;
    }
};

TEST_F(R2Buckets, ListsAnEmptyAccountWithOneRequest) {
    route("GET", buckets, answer(envelope(R"({"buckets":[]})")));
    const auto list = runBlocking([&]() -> Async<std::vector<R2Bucket>> { co_return co_await api().r2Buckets("acc"); });
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(target(onlyRequest()), std::string(buckets) + "?per_page=100");
}

TEST_F(R2Buckets, FollowsTheCursorUntilItEndsOrRepeats) {
    struct Case {
        std::vector<StandInResponse> pages;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{page({"a", "b"}, "c1"), page({"c"}, std::nullopt)}, {"a", "b", "c"}},
        {{page({"a"}, "c1"), page({"b"}, "")}, {"a", "b"}},
        {{page({"a"}, "c1"), page({"a"}, "c1")}, {"a", "a"}},
    };
    for (const auto& c : cases) {
        SingleStandIn one;
        std::atomic<std::size_t> calls{0};
        one.route("GET", buckets, [&](const RecordedRequest&) { return c.pages.at(calls++); });
        const CloudflareAPI client = one.api();
        const auto list =
            runBlocking([&]() -> Async<std::vector<R2Bucket>> { co_return co_await client.r2Buckets("acc"); });
        EXPECT_EQ(names(list), c.expected);
        const auto sent = one.server.requests();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(target(sent[1]), std::string(buckets) + "?per_page=100&cursor=c1");
    }
    EXPECT_EQ(R2Bucket::fromJson(parseJson(bucketList({"a"}, std::nullopt)).at("buckets").at(0)),
              (R2Bucket{"a", "2024-01-01T00:00:00Z", "WEUR", std::nullopt}));
}

TEST_F(R2Buckets, RefusesMoreThan200Pages) {
    for (const int pagesWithCursor : {199, 200}) {
        SingleStandIn one;
        std::atomic<int> calls{0};
        one.route("GET", buckets, [&](const RecordedRequest&) {
            const int n = ++calls;
            return page({"b" + std::to_string(n)},
                        n <= pagesWithCursor ? std::optional("c" + std::to_string(n)) : std::nullopt);
        });
        const CloudflareAPI client = one.api();
        if (pagesWithCursor == 199) {
            const auto list =
                runBlocking([&]() -> Async<std::vector<R2Bucket>> { co_return co_await client.r2Buckets("acc"); });
            EXPECT_EQ(list.size(), 200u);
        } else {
            const auto error = thrownBy<QuarloError>([&]() -> Async<void> { co_await client.r2Buckets("acc"); });
            EXPECT_EQ(error.description(), "Cloudflare gave more than 200 pages of buckets");
        }
        EXPECT_EQ(one.server.requests().size(), 200u);
    }
}

TEST_F(R2Buckets, ReadsOneBucketOrNothing) {
    route("GET", bucket, answer(envelope(R"({"name":"media","jurisdiction":"eu"})")));
    route("GET", "/accounts/acc/r2/buckets/missing",
          answer(failure(404, R"([{"code":10006,"message":"The specified bucket does not exist."}])")));
    route("GET", "/accounts/acc/r2/buckets/closed",
          answer(failure(403, R"([{"code":10042,"message":"Please enable R2 through the Cloudflare Dashboard."}])")));
    EXPECT_EQ(
        runBlocking([&]() -> Async<std::optional<R2Bucket>> { co_return co_await api().r2Bucket("acc", "media"); }),
        (R2Bucket{"media", std::nullopt, std::nullopt, "eu"}));
    EXPECT_FALSE(
        runBlocking([&]() -> Async<std::optional<R2Bucket>> { co_return co_await api().r2Bucket("acc", "missing"); }));
    const auto error = thrownBy<CloudflareError>([&]() -> Async<void> { co_await api().r2Bucket("acc", "closed"); });
    EXPECT_TRUE(error.has(CloudflareError::Code::r2NotEnabled));
}

TEST_F(R2Buckets, CreatesABucketWithOrWithoutALocationHint) {
    route("POST", buckets, [](const RecordedRequest& request) {
        return request.body.find("weur") != std::string::npos ? envelope(R"({"name":"eu","location":"WEUR"})")
                                                              : envelope("null");
    });
    const auto plain = runBlocking(
        [&]() -> Async<R2Bucket> { co_return co_await api().createR2Bucket("acc", "plain", std::nullopt); });
    const auto europe = runBlocking([&]() -> Async<R2Bucket> {
        co_return co_await api().createR2Bucket("acc", "eu", R2LocationHint::westernEurope);
    });
    EXPECT_EQ(plain, (R2Bucket{"plain", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(europe.location, "WEUR");
    const auto sent = requests();
    EXPECT_EQ(sent.at(0).body, R"({"name":"plain"})");
    EXPECT_EQ(sent.at(1).body, R"({"locationHint":"weur","name":"eu"})");
}

TEST_F(R2Buckets, ReadsAnObjectThroughTheAPI) {
    route("GET", std::string(bucket) + "/objects/_quarlo/site.json",
          answer({200, {{"Content-Type", "application/json"}}, R"({"version":1})"}));
    route("GET", std::string(bucket) + "/objects/missing.json",
          answer(failure(404, R"([{"code":10007,"message":"The specified key does not exist."}])")));
    route("GET", std::string(bucket) + "/objects/odd.json",
          answer(failure(400, R"([{"code":10007,"message":"no such key"}])")));
    route("GET", std::string(bucket) + "/objects/other.json",
          answer(failure(404, R"([{"code":10999,"message":"not here"}])")));
    route("GET", std::string(bucket) + "/objects/gone.json",
          answer(failure(404, R"([{"code":10006,"message":"The specified bucket does not exist."}])")));
    route("GET", std::string(bucket) + "/objects/denied.json",
          answer(failure(403, R"([{"code":10000,"message":"Authentication error"}])")));
    const auto data = runBlocking([&]() -> Async<std::optional<Bytes>> {
        co_return co_await api().r2Object("acc", "media", "_quarlo/site.json");
    });
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->begin(), data->end()), R"({"version":1})");
    EXPECT_EQ(target(requests().at(0)), std::string(bucket) + "/objects/_quarlo/site.json");
    EXPECT_FALSE(runBlocking(
        [&]() -> Async<std::optional<Bytes>> { co_return co_await api().r2Object("acc", "media", "missing.json"); }));
    EXPECT_FALSE(runBlocking(
        [&]() -> Async<std::optional<Bytes>> { co_return co_await api().r2Object("acc", "media", "odd.json"); }));
    // Any 404 is a missing object, as the CLI takes it, whatever its code, but for a bucket that
    // is gone: that is no site without its settings.
    EXPECT_FALSE(runBlocking(
        [&]() -> Async<std::optional<Bytes>> { co_return co_await api().r2Object("acc", "media", "other.json"); }));
    EXPECT_EQ(thrownBy<QuarloError>([&]() -> Async<void> {
                  co_await api().r2Object("acc", "media", "gone.json");
              }).description(),
              "The bucket “media” does not exist in the Cloudflare account.");
    EXPECT_EQ(thrownBy<CloudflareError>([&]() -> Async<void> {
                  co_await api().r2Object("acc", "media", "denied.json");
              }).status,
              403);
}

TEST_F(R2Buckets, RefusesKeysThatWouldNameAnotherObject) {
    for (const std::string key : {"a//b", "/a", "a/", "", "a/../b", "./a"}) {
        const auto error =
            thrownBy<QuarloError>([&]() -> Async<void> { co_await api().r2Object("acc", "media", key); });
        EXPECT_THAT(error.description(), ::testing::EndsWith("” is not a valid part of an API path")) << key;
    }
    EXPECT_TRUE(requests().empty());
}

TEST_F(R2Buckets, ReadsAndChangesCustomDomains) {
    const std::string custom = std::string(bucket) + "/domains/custom";
    route(
        "GET", custom,
        answer(envelope(
            R"({"domains":[{"domain":"media.example.com","enabled":true,"status":{"ownership":"active","ssl":"active"},"zoneId":"z","zoneName":"example.com","minTLS":"1.2"},{"domain":"new.example.com"}]})")));
    route("GET", custom + "/gone.example.com", answer(failure(404)));
    route("POST", custom, answer(envelope("{}")));
    route("PUT", custom + "/media.example.com", answer(envelope("{}")));
    route("DELETE", custom + "/media.example.com", answer(envelope("{}")));
    const auto domains = runBlocking(
        [&]() -> Async<std::vector<R2CustomDomain>> { co_return co_await api().r2CustomDomains("acc", "media"); });
    ASSERT_EQ(domains.size(), 2u);
    EXPECT_TRUE(domains[0].isActive());
    EXPECT_EQ(domains[0].zoneID, "z");
    EXPECT_FALSE(domains[1].enabled);
    EXPECT_FALSE(domains[1].isActive());
    EXPECT_FALSE(runBlocking([&]() -> Async<std::optional<R2CustomDomain>> {
        co_return co_await api().r2CustomDomain("acc", "media", "gone.example.com");
    }));
    runBlocking([&]() -> Async<void> {
        co_await api().addR2CustomDomain("acc", "media", "media.example.com", "z");
        co_await api().setR2CustomDomain("acc", "media", "media.example.com", false);
        co_await api().removeR2CustomDomain("acc", "media", "media.example.com");
    });
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[2].body, R"({"domain":"media.example.com","enabled":true,"minTLS":"1.2","zoneId":"z"})");
    EXPECT_EQ(sent[3].body, R"({"enabled":false,"minTLS":"1.2"})");
    EXPECT_EQ(sent[4].method, "DELETE");
    EXPECT_EQ(sent[4].body, "");
}

TEST(R2CustomDomain, TellsActiveFailedAndItsStatus) {
    using Status = R2CustomDomain::Status;
    const auto domain = [](bool enabled, std::optional<Status> status) {
        return R2CustomDomain{"m.example.com", enabled, std::move(status), std::nullopt, std::nullopt, std::nullopt};
    };
    struct Case {
        R2CustomDomain domain;
        bool active, failed;
        std::string text;
    };
    const Case cases[] = {
        {domain(true, Status{"active", "active"}), true, false, "ownership active, certificate active"},
        {domain(false, Status{"active", "active"}), false, false, "ownership active, certificate active"},
        {domain(true, Status{"Active", "active"}), false, false, "ownership Active, certificate active"},
        {domain(true, Status{"active", std::nullopt}), false, false, "ownership active, certificate unknown"},
        {domain(true, Status{"active", "error"}), false, true, "ownership active, certificate error"},
        {domain(true, Status{"blocked", "pending"}), false, true, "ownership blocked, certificate pending"},
        {domain(true, Status{"deactivated", std::nullopt}), false, true, "ownership deactivated, certificate unknown"},
        {domain(true, Status{"pending", "initializing"}), false, false, "ownership pending, certificate initializing"},
        {domain(true, std::nullopt), false, false, "ownership unknown, certificate unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.domain.isActive(), c.active) << c.text;
        EXPECT_EQ(c.domain.hasFailed(), c.failed) << c.text;
        EXPECT_EQ(c.domain.statusText(), c.text);
    }
}

TEST_F(R2Buckets, ReadsAndChangesTheManagedDomain) {
    const std::string managed = std::string(bucket) + "/domains/managed";
    route("GET", managed, answer(envelope(R"({"bucketId":"id1","domain":"pub-x.r2.dev","enabled":true})")));
    route("GET", "/accounts/acc/r2/buckets/none/domains/managed", answer(envelope("null")));
    route("GET", "/accounts/acc/r2/buckets/odd/domains/managed", answer(envelope(R"({"domain":"pub-x.r2.dev"})")));
    route("PUT", managed, answer(envelope(R"({"enabled":false})")));
    EXPECT_EQ(
        runBlocking([&]() -> Async<R2ManagedDomain> { co_return co_await api().r2ManagedDomain("acc", "media"); }),
        (R2ManagedDomain{"id1", "pub-x.r2.dev", true}));
    EXPECT_EQ(
        thrownBy<QuarloError>([&]() -> Async<void> { co_await api().r2ManagedDomain("acc", "none"); }).description(),
        "Cloudflare gave no r2.dev state for the bucket “none”");
    const auto odd = thrownBy<CloudflareError>([&]() -> Async<void> { co_await api().r2ManagedDomain("acc", "odd"); });
    EXPECT_EQ(odd.status, 200);
    EXPECT_THAT(odd.messages.at(0).message, StartsWith("the result has an unexpected form: "));
    runBlocking([&]() -> Async<void> { co_await api().setR2ManagedDomain("acc", "media", false); });
    EXPECT_EQ(requests().back().body, R"({"enabled":false})");
}

TEST_F(R2Buckets, ReadsWritesAndDeletesTheCORSPolicy) {
    const std::string cors = std::string(bucket) + "/cors";
    route(
        "GET", cors,
        answer(envelope(
            R"({"rules":[{"id":"quarlo","allowed":{"origins":["https://a.example"],"methods":["GET","HEAD"],"headers":["range"]},"exposeHeaders":["ETag"],"maxAgeSeconds":86400}]})")));
    route("GET", "/accounts/acc/r2/buckets/bare/cors",
          answer(failure(404, R"([{"code":10059,"message":"The CORS configuration does not exist."}])")));
    route("GET", "/accounts/acc/r2/buckets/empty/cors", answer(envelope("{}")));
    route("PUT", cors, answer(envelope("null")));
    route("DELETE", cors, answer(envelope("null")));
    const auto rules =
        runBlocking([&]() -> Async<std::vector<R2CORSRule>> { co_return co_await api().r2CORSRules("acc", "media"); });
    const R2CORSRule expected{"quarlo",
                              {{"https://a.example"}, {"GET", "HEAD"}, std::vector<std::string>{"range"}},
                              std::vector<std::string>{"ETag"},
                              86400};
    EXPECT_EQ(rules, std::vector<R2CORSRule>{expected});
    EXPECT_TRUE(runBlocking([&]() -> Async<std::vector<R2CORSRule>> {
                    co_return co_await api().r2CORSRules("acc", "bare");
                }).empty());
    EXPECT_TRUE(runBlocking([&]() -> Async<std::vector<R2CORSRule>> {
                    co_return co_await api().r2CORSRules("acc", "empty");
                }).empty());
    const R2CORSRule plain{std::nullopt, {{}, {}, std::nullopt}, std::nullopt, std::nullopt};
    const std::vector<R2CORSRule> written{expected, plain};
    runBlocking([&]() -> Async<void> {
        co_await api().setR2CORSRules("acc", "media", written);
        co_await api().deleteR2CORSPolicy("acc", "media");
    });
    const auto sent = requests();
    EXPECT_EQ(
        sent.at(3).body,
        R"({"rules":[{"allowed":{"headers":["range"],"methods":["GET","HEAD"],"origins":["https://a.example"]},"exposeHeaders":["ETag"],"id":"quarlo","maxAgeSeconds":86400},{"allowed":{"methods":[],"origins":[]}}]})");
    EXPECT_EQ(sent.at(4).method, "DELETE");
}

TEST(R2CORSRule, IsEquivalentAsSetsOfLowerCasedTexts) {
    const auto rule = [](std::optional<std::string> id, std::vector<std::string> origins,
                         std::vector<std::string> methods, std::optional<std::vector<std::string>> headers,
                         std::optional<std::int64_t> maxAge) {
        return R2CORSRule{
            std::move(id), {std::move(origins), std::move(methods), std::move(headers)}, std::nullopt, maxAge};
    };
    const auto base =
        rule("quarlo", {"https://a.example", "https://b.example"}, {"GET", "HEAD"}, std::nullopt, std::nullopt);
    const std::tuple<R2CORSRule, bool, const char*> cases[] = {
        {rule("quarlo", {"HTTPS://B.example", "https://a.example", "https://a.example"}, {"head", "get"}, std::nullopt,
              std::nullopt),
         true, "case, order, duplicates"},
        {rule("quarlo", {"https://a.example", "https://b.example"}, {"GET", "HEAD"}, std::vector<std::string>{},
              std::nullopt),
         true, "empty headers"},
        {rule(std::nullopt, {"https://a.example", "https://b.example"}, {"GET", "HEAD"}, std::nullopt, std::nullopt),
         false, "no id"},
        {rule("Quarlo", {"https://a.example", "https://b.example"}, {"GET", "HEAD"}, std::nullopt, std::nullopt), false,
         "id case"},
        {rule("quarlo", {"https://a.example", "https://b.example"}, {"GET", "HEAD"}, std::nullopt, 86400), false,
         "max age"},
        {rule("quarlo", {"https://a.example"}, {"GET", "HEAD"}, std::nullopt, std::nullopt), false, "fewer origins"},
    };
    for (const auto& [other, equivalent, name] : cases) {
        EXPECT_EQ(base.isEquivalent(other), equivalent) << name;
        EXPECT_EQ(other.isEquivalent(base), equivalent) << name;
    }
    auto exposing = base;
    exposing.exposeHeaders = std::vector<std::string>{"ETag"};
    EXPECT_FALSE(base.isEquivalent(exposing));
    EXPECT_NE(base,
              rule("quarlo", {"https://b.example", "https://a.example"}, {"GET", "HEAD"}, std::nullopt, std::nullopt));
}

TEST(R2Bucket, ValidatesNames) {
    const std::pair<std::string, bool> cases[] = {
        {"abc", true},       {"1abc", true},
        {"my-bucket", true}, {std::string(63, 'a'), true},
        {"ab", false},       {std::string(64, 'a'), false},
        {"-abc", false},     {"abc-", false},
        {"aBc", false},      {"a.bc", false},
        {"a_bc", false},     {"abé", false},
    };
    for (const auto& [name, valid] : cases) EXPECT_EQ(R2Bucket::isValidName(name), valid) << name;
}

TEST(R2LocationHint, HasTheSixHintsInOrder) {
    std::vector<std::string> texts;
    for (auto hint : allR2LocationHints) texts.push_back(toString(hint));
    EXPECT_EQ(texts, (std::vector<std::string>{"apac", "eeur", "enam", "weur", "wnam", "oc"}));
    EXPECT_EQ(parseR2LocationHint("oc"), R2LocationHint::oceania);
    EXPECT_EQ(parseR2LocationHint("WEUR"), std::nullopt);
}
