#include "cloudflare_stand_in.h"
#include "platform/tasks.h"

#include <gmock/gmock.h>

#include <sstream>

using namespace QuarloCore;
using namespace QuarloTest;
using ::testing::HasSubstr;
using ::testing::Not;

class APITokens : public CloudflareStandIn {};

TEST_F(APITokens, ListsPermissionGroupsOptionallyByName) {
    route(
        "GET", "/accounts/acc/tokens/permission_groups",
        answer(envelope(
            R"([{"id":"g1","name":"Workers R2 Storage Bucket Item Write","scopes":["com.cloudflare.edge.r2.bucket"]},{"id":"g2","name":"Other"}])")));
    const auto named = runBlocking([&]() -> Async<std::vector<PermissionGroup>> {
        co_return co_await api().permissionGroups("acc", "Workers R2 Storage Bucket Item Write");
    });
    const auto all = runBlocking([&]() -> Async<std::vector<PermissionGroup>> {
        co_return co_await api().permissionGroups("acc", std::nullopt);
    });
    EXPECT_EQ(named.at(0), (PermissionGroup{"g1", "Workers R2 Storage Bucket Item Write",
                                            std::vector<std::string>{"com.cloudflare.edge.r2.bucket"}}));
    EXPECT_EQ(all.at(1), (PermissionGroup{"g2", "Other", std::nullopt}));
    const auto sent = requests();
    EXPECT_EQ(target(sent.at(0)),
              "/accounts/acc/tokens/permission_groups?name=Workers%20R2%20Storage%20Bucket%20Item%20Write");
    EXPECT_EQ(sent.at(0).query.find("name")->second, "Workers R2 Storage Bucket Item Write");
    EXPECT_EQ(target(sent.at(1)), "/accounts/acc/tokens/permission_groups");
}

TEST_F(APITokens, CreatesATokenAndHidesItsValue) {
    route("POST", "/accounts/acc/tokens",
          answer(envelope(R"({"id":"t1","value":"  secret-value\n","status":"active"})")));
    const TokenPolicy policy{"allow", {{"com.cloudflare.edge.r2.bucket.acc_default_media", "*"}}, {"g1", "g2"}};
    const std::vector<TokenPolicy> policies{policy};
    const auto issued = runBlocking(
        [&]() -> Async<IssuedToken> { co_return co_await api().createToken("acc", "Quarlo media/mac", policies); });
    EXPECT_EQ(issued.id, "t1");
    EXPECT_EQ(issued.name, "Quarlo media/mac");
    EXPECT_EQ(issued.value.value, "secret-value");
    const auto sent = onlyRequest();
    EXPECT_EQ(
        sent.body,
        R"({"name":"Quarlo media/mac","policies":[{"effect":"allow","permission_groups":[{"id":"g1"},{"id":"g2"}],"resources":{"com.cloudflare.edge.r2.bucket.acc_default_media":"*"}}]})");
    std::ostringstream text;
    text << issued << " " << issued.value;
    EXPECT_THAT(text.str(), Not(HasSubstr("secret-value")));
    EXPECT_THAT(issued.description(), Not(HasSubstr("secret-value")));
}

TEST_F(APITokens, ACreationWithoutValueFails) {
    for (const std::string result : {R"({"id":"t1","name":"n"})", "null", R"({"id":"t1","value":" \n"})"}) {
        SingleStandIn one;
        one.route("POST", "/accounts/acc/tokens", answer(envelope(result)));
        const CloudflareAPI client = one.api();
        const std::vector<TokenPolicy> none;
        const auto error =
            thrownBy<QuarloError>([&]() -> Async<void> { co_await client.createToken("acc", "n", none); });
        EXPECT_EQ(error.description(), "Cloudflare gave no token value for “n”");
    }
}

TEST_F(APITokens, ACreationIsNotRepeatedAfterAServerError) {
    route("POST", "/accounts/acc/tokens", answer(failure(502)));
    const std::vector<TokenPolicy> none;
    thrownBy<CloudflareError>([&]() -> Async<void> { co_await api().createToken("acc", "n", none); });
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(APITokens, ListsReadsAndDeletesTokens) {
    route("GET", "/accounts/acc/tokens", [](const RecordedRequest& request) {
        if (request.query.find("page")->second == "1")
            return envelope(
                R"([{"id":"t1","name":"Quarlo a","status":"active","issued_on":"2024-01-01T00:00:00Z","expires_on":null}])",
                R"({"page":1,"total_pages":2})");
        return envelope(R"([{"id":"t2","name":"Quarlo b"}])", R"({"page":2,"total_pages":2})");
    });
    route("GET", "/accounts/acc/tokens/t1", answer(envelope(R"({"id":"t1","name":"Quarlo a","status":"disabled"})")));
    route("GET", "/accounts/acc/tokens/gone", answer(failure(404)));
    route("DELETE", "/accounts/acc/tokens/t1", answer(envelope(R"({"id":"t1"})")));
    route("DELETE", "/accounts/acc/tokens/gone",
          answer(failure(404, R"([{"code":1003,"message":"Token not found"}])")));
    const auto tokens =
        runBlocking([&]() -> Async<std::vector<CloudflareToken>> { co_return co_await api().tokens("acc"); });
    EXPECT_EQ(tokens, (std::vector<CloudflareToken>{{"t1", "Quarlo a", "active", "2024-01-01T00:00:00Z", std::nullopt},
                                                    {"t2", "Quarlo b", std::nullopt, std::nullopt, std::nullopt}}));
    EXPECT_EQ(runBlocking([&]() -> Async<std::optional<CloudflareToken>> {
                  co_return co_await api().token("acc", "t1");
              })->status,
              "disabled");
    EXPECT_FALSE(
        runBlocking([&]() -> Async<std::optional<CloudflareToken>> { co_return co_await api().token("acc", "gone"); }));
    runBlocking([&]() -> Async<void> { co_await api().deleteToken("acc", "t1"); });
    EXPECT_EQ(thrownBy<CloudflareError>([&]() -> Async<void> { co_await api().deleteToken("acc", "gone"); }).status,
              404);
}
