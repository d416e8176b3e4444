#include "cloudflare_stand_in.h"
#include "platform/tasks.h"

#include <gmock/gmock.h>

#include <regex>

using namespace QuarloCore;
using namespace QuarloTest;
using ::testing::MatchesRegex;

namespace {

const std::string script = "/accounts/acc/workers/scripts/quarlo-media";
const std::string boundaryType =
    "multipart/form-data; boundary=quarlo-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}";

WorkerScriptUpload upload(std::optional<std::string> jwt, std::optional<std::string> headers) {
    const std::string module = "export default { fetch() { return new Response(\"ok\"); } };\n";
    return {"worker.js",
            Bytes(module.begin(), module.end()),
            "2024-09-23",
            {{"r2_bucket", "BUCKET", "media", std::nullopt}, {"kv_namespace", "SESSIONS", std::nullopt, "ns/1"}},
            {{"CHALLENGE_KEY", "k3y/+"}},
            std::move(jwt),
            std::move(headers)};
}

} // namespace

class Workers : public CloudflareStandIn {};

TEST_F(Workers, UploadsAScriptAsMetadataAndModuleParts) {
    route("PUT", script,
          answer(envelope(R"({"id":"quarlo-media","etag":"e","has_assets":true,"modified_on":"2024-10-01"})")));
    const WorkerScriptUpload withAssets = upload("completion/jwt", "/*\n  X-Frame-Options: DENY\n");
    const WorkerScriptUpload plain = upload(std::nullopt, "ignored without a jwt");
    const WorkerScriptUpload noHeaders = upload("jwt", std::nullopt);
    const auto uploaded = runBlocking([&]() -> Async<std::optional<WorkerScript>> {
        auto first = co_await api().uploadWorkerScript("acc", "quarlo-media", withAssets);
        co_await api().uploadWorkerScript("acc", "quarlo-media", plain);
        co_await api().uploadWorkerScript("acc", "quarlo-media", noHeaders);
        co_return first;
    });
    EXPECT_EQ(uploaded, (WorkerScript{"quarlo-media", "e", true, "2024-10-01"}));
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 3u);
    const std::string bindings =
        R"("bindings":[{"bucket_name":"media","name":"BUCKET","type":"r2_bucket"},{"name":"SESSIONS","namespace_id":"ns/1","type":"kv_namespace"},{"name":"CHALLENGE_KEY","text":"k3y/+","type":"secret_text"}],"compatibility_date":"2024-09-23","main_module":"worker.js"})";
    const std::string metadata[] = {
        R"({"assets":{"config":{"_headers":"/*\n  X-Frame-Options: DENY\n"},"jwt":"completion/jwt"},)" + bindings,
        "{" + bindings,
        R"({"assets":{"jwt":"jwt"},)" + bindings,
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].method, "PUT");
        EXPECT_THAT(*sent[i].header("Content-Type"), MatchesRegex(boundaryType));
        const std::string module(withAssets.module.begin(), withAssets.module.end());
        EXPECT_EQ(sent[i].parts,
                  (std::vector<RecordedPart>{{"metadata", "", "application/json", metadata[i]},
                                             {"worker.js", "worker.js", "application/javascript+module", module}}))
            << i;
    }
    EXPECT_NE(sent[0].header("Content-Type"), sent[1].header("Content-Type"));
}

TEST_F(Workers, ReadsSettingsOrNothing) {
    route(
        "GET", script + "/settings",
        answer(envelope(
            R"({"bindings":[{"type":"r2_bucket","name":"BUCKET","bucket_name":"media"},{"type":"secret_text","name":"CHALLENGE_KEY"}],"compatibility_date":"2024-09-23","usage_model":"standard"})")));
    route("GET", "/accounts/acc/workers/scripts/none/settings",
          answer(failure(404, R"([{"code":10007,"message":"This Worker does not exist on your account."}])")));
    const auto settings = runBlocking([&]() -> Async<std::optional<WorkerScriptSettings>> {
        co_return co_await api().workerScriptSettings("acc", "quarlo-media");
    });
    EXPECT_EQ(settings, (WorkerScriptSettings{{{"r2_bucket", "BUCKET", "media", std::nullopt},
                                               {"secret_text", "CHALLENGE_KEY", std::nullopt, std::nullopt}},
                                              "2024-09-23"}));
    EXPECT_FALSE(runBlocking([&]() -> Async<std::optional<WorkerScriptSettings>> {
        co_return co_await api().workerScriptSettings("acc", "none");
    }));
}

TEST_F(Workers, ReadsAndSwitchesTheDevelopmentAddress) {
    route("GET", script + "/subdomain", answer(envelope(R"({"enabled":true,"previews_enabled":false})")));
    route("POST", script + "/subdomain", answer(envelope(R"({"enabled":false,"previews_enabled":false})")));
    route("GET", "/accounts/acc/workers/scripts/none/subdomain", answer(envelope("null")));
    EXPECT_EQ(runBlocking([&]() -> Async<WorkersDevSubdomain> {
                  co_return co_await api().workersDevSubdomain("acc", "quarlo-media");
              }),
              (WorkersDevSubdomain{true, false}));
    EXPECT_EQ(thrownBy<QuarloError>([&]() -> Async<void> {
                  co_await api().workersDevSubdomain("acc", "none");
              }).description(),
              "Cloudflare gave no workers.dev state for the Worker “none”");
    runBlocking([&]() -> Async<void> { co_await api().setWorkersDevSubdomain("acc", "quarlo-media", false); });
    EXPECT_EQ(requests().back().body, R"({"enabled":false,"previews_enabled":false})");
}

TEST_F(Workers, DeletesAScriptByForce) {
    route("DELETE", script, answer(envelope("null")));
    runBlocking([&]() -> Async<void> { co_await api().deleteWorkerScript("acc", "quarlo-media"); });
    EXPECT_EQ(target(onlyRequest()), script + "?force=true");
}

TEST_F(Workers, ListsAttachesAndDetachesCustomDomains) {
    route("GET", "/accounts/acc/workers/domains", [](const RecordedRequest& request) {
        if (request.query.count("hostname") == 0) return envelope("null");
        return envelope(
            R"([{"id":"d1","hostname":"Watch.Example.com","service":"quarlo-media","zone_id":"z","zone_name":"example.com","environment":"production"},{"id":"d2","hostname":"other.example.com","service":"x"}])");
    });
    route("PUT", "/accounts/acc/workers/domains",
          answer(envelope(R"({"id":"d3","hostname":"watch.example.com","service":"quarlo-media"})")));
    route("DELETE", "/accounts/acc/workers/domains/d1", answer(envelope("null")));
    const auto named = runBlocking([&]() -> Async<std::vector<WorkerDomain>> {
        co_return co_await api().workerDomains("acc", "watch.EXAMPLE.com");
    });
    EXPECT_EQ(named, (std::vector<WorkerDomain>{{"d1", "Watch.Example.com", "quarlo-media", "z", "example.com"}}));
    EXPECT_TRUE(runBlocking([&]() -> Async<std::vector<WorkerDomain>> {
                    co_return co_await api().workerDomains("acc", std::nullopt);
                }).empty());
    const auto attached = runBlocking([&]() -> Async<std::optional<WorkerDomain>> {
        co_return co_await api().attachWorkerDomain("acc", "watch.example.com", "quarlo-media", "z");
    });
    EXPECT_EQ(attached->id, "d3");
    runBlocking([&]() -> Async<void> { co_await api().detachWorkerDomain("acc", "d1"); });
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(target(sent[0]), "/accounts/acc/workers/domains?hostname=watch.EXAMPLE.com");
    EXPECT_EQ(target(sent[1]), "/accounts/acc/workers/domains");
    EXPECT_EQ(sent[2].body, R"({"hostname":"watch.example.com","service":"quarlo-media","zone_id":"z"})");
    EXPECT_EQ(sent[3].method, "DELETE");
}

TEST_F(Workers, ListsTheZonesRoutesAndMatchesTheirHosts) {
    route(
        "GET", "/zones/z/workers/routes",
        answer(envelope(
            R"([{"id":"r1","pattern":"*.Example.com/*","script":"blog"},{"id":"r2","pattern":"example.com/shop*","script":null}])")));
    const auto routes =
        runBlocking([&]() -> Async<std::vector<WorkerRoute>> { co_return co_await api().workerRoutes("z"); });
    EXPECT_EQ(routes,
              (std::vector<WorkerRoute>{{"r1", "*.Example.com/*", "blog"}, {"r2", "example.com/shop*", std::nullopt}}));

    const std::tuple<const char*, const char*, bool> cases[] = {
        {"watch.example.com/*", "watch.example.com", true},
        {"Watch.Example.com/feed", "watch.example.com", true},
        {"https://watch.example.com/*", "watch.example.com", true},
        {"*.example.com/*", "watch.example.com", true},
        {"*.example.com/*", "example.com", false},
        {"*example.com/*", "example.com", true},
        {"*example.com/*", "watch.example.com", true},
        {"*.watch.example.com/*", "watch.example.com", false},
        {"example.com/*", "watch.example.com", false},
        {"watch.example.com.evil.test/*", "watch.example.com", false},
        {"*/*", "watch.example.com", true},
    };
    for (const auto& [pattern, host, matches] : cases)
        EXPECT_EQ((WorkerRoute{"r", pattern, "w"}.matchesHost(host)), matches) << pattern << " " << host;
}
