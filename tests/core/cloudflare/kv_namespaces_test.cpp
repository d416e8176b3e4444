#include "cloudflare_stand_in.h"
#include "platform/tasks.h"

using namespace QuarloCore;
using namespace QuarloTest;

class KVNamespaces : public CloudflareStandIn {
protected:
    static constexpr const char* collection = "/accounts/acc/storage/kv/namespaces";
};

TEST_F(KVNamespaces, ListsAndFindsByExactTitle) {
    route(
        "GET", collection,
        answer(envelope(
            R"([{"id":"n1","title":"quarlo-a-sessions","supports_url_encoding":true},{"id":"n2","title":"Quarlo-B-sessions"},{"id":"n3","title":"quarlo-a-sessions"}])")));
    const auto all =
        runBlocking([&]() -> Async<std::vector<KVNamespace>> { co_return co_await api().kvNamespaces("acc"); });
    EXPECT_EQ(all.size(), 3u);
    EXPECT_EQ(target(requests().at(0)), std::string(collection) + "?page=1&per_page=50");
    const auto first = runBlocking([&]() -> Async<std::optional<KVNamespace>> {
        co_return co_await api().kvNamespace("acc", "quarlo-a-sessions");
    });
    EXPECT_EQ(first, (KVNamespace{"n1", "quarlo-a-sessions"}));
    const auto otherCase = runBlocking([&]() -> Async<std::optional<KVNamespace>> {
        co_return co_await api().kvNamespace("acc", "quarlo-b-sessions");
    });
    EXPECT_FALSE(otherCase);
}

TEST_F(KVNamespaces, AnAccountWithoutNamespacesHasNone) {
    route("GET", collection, answer(envelope("[]", R"({"page":1,"total_pages":0})")));
    EXPECT_FALSE(
        runBlocking([&]() -> Async<std::optional<KVNamespace>> { co_return co_await api().kvNamespace("acc", "x"); }));
}

TEST_F(KVNamespaces, CreatesWithTheTitleAsTheWholeBody) {
    route("POST", collection, answer(envelope(R"({"id":"new","title":"quarlo-a/b-sessions"})")));
    const auto made = runBlocking(
        [&]() -> Async<KVNamespace> { co_return co_await api().createKVNamespace("acc", "quarlo-a/b-sessions"); });
    EXPECT_EQ(made, (KVNamespace{"new", "quarlo-a/b-sessions"}));
    const auto sent = onlyRequest();
    EXPECT_EQ(sent.body, R"({"title":"quarlo-a/b-sessions"})");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
}

TEST_F(KVNamespaces, ACreationWithoutResultFails) {
    for (const std::string result : {"null", ""}) {
        SingleStandIn one;
        one.route(
            "POST", collection,
            answer(result.empty() ? StandInResponse{200, {}, R"({"success":true,"errors":[]})"} : envelope(result)));
        const CloudflareAPI client = one.api();
        const auto error =
            thrownBy<QuarloError>([&]() -> Async<void> { co_await client.createKVNamespace("acc", "t"); });
        EXPECT_EQ(error.description(), "Cloudflare gave no KV namespace for “t”");
    }
}

TEST_F(KVNamespaces, RepeatsACreationOnlyAfterARateLimit) {
    std::atomic<int> calls{0};
    route("POST", "/accounts/limited/storage/kv/namespaces", [&](const RecordedRequest&) {
        return calls++ == 0 ? failure(429, "[]", {{"Retry-After", "0"}}) : envelope(R"({"id":"n","title":"t"})");
    });
    route("POST", "/accounts/broken/storage/kv/namespaces", answer(failure(503)));
    runBlocking([&]() -> Async<void> { co_await api().createKVNamespace("limited", "t"); });
    EXPECT_EQ(requests().size(), 2u);
    EXPECT_EQ(
        thrownBy<CloudflareError>([&]() -> Async<void> { co_await api().createKVNamespace("broken", "t"); }).status,
        503);
    EXPECT_EQ(requests().size(), 3u);
}

TEST_F(KVNamespaces, DeletesAndRetriesLikeAnyIdempotentRequest) {
    std::atomic<int> calls{0};
    route("DELETE", std::string(collection) + "/n1",
          [&](const RecordedRequest&) { return calls++ == 0 ? failure(500) : envelope("null"); });
    route("DELETE", std::string(collection) + "/gone",
          answer(failure(404, R"([{"code":10013,"message":"not found"}])")));
    runBlocking([&]() -> Async<void> { co_await api().deleteKVNamespace("acc", "n1"); });
    EXPECT_EQ(requests().size(), 2u);
    EXPECT_EQ(requests().at(0).body, "");
    EXPECT_EQ(
        thrownBy<CloudflareError>([&]() -> Async<void> { co_await api().deleteKVNamespace("acc", "gone"); }).status,
        404);
}
