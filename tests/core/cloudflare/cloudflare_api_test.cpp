#include "cloudflare_stand_in.h"
#include "foundation/retry.h"
#include "platform/tasks.h"

#include <gmock/gmock.h>

#include <future>
#include <sstream>
#include <thread>

using namespace QuarloCore;
using namespace QuarloTest;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Method = CloudflareRequest::Method;

namespace {

struct Thing {
    std::string id;
    static Thing fromJson(const json::value& value) {
        return {CloudflareJson::requiredString(CloudflareJson::object(value), "id")};
    }
};

std::vector<std::string> elements(const std::string& joined) {
    std::vector<std::string> path;
    std::size_t start = 0;
    for (std::size_t slash; (slash = joined.find('/', start)) != std::string::npos; start = slash + 1)
        path.push_back(joined.substr(start, slash - start));
    path.push_back(joined.substr(start));
    return path;
}

CloudflareRequest getRequest(std::vector<std::string> path, std::vector<QueryItem> query = {}) {
    return CloudflareRequest::make(Method::get, std::move(path), std::move(query));
}
// Path elements joined with "/", so that no braced list stands in a coroutine's expression.
CloudflareRequest getRequest(const std::string& joinedPath) { return getRequest(elements(joinedPath)); }

CloudflareRequest creatingPost(const std::string& joinedPath) {
    json::object body;
    body["a"] = 1;
    return CloudflareRequest::make(Method::post, elements(joinedPath), {}, CloudflareRequest::Body::json(body), false);
}

} // namespace

class CloudflareRequestLayer : public CloudflareStandIn {};

TEST_F(CloudflareRequestLayer, EncodesEachPathElementAlone) {
    route("GET", ".*", answer(envelope("null")));
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"accounts", "a/b"}, "/accounts/a%2Fb"},
        {{"zones", "é"}, "/zones/%C3%A9"},
        {{"x", "~-._", "q?#% "}, "/x/~-._/q%3F%23%25%20"},
    };
    for (const auto& [path, expected] : cases) {
        CloudflareRequest request = getRequest(path);
        runBlocking([&]() -> Async<void> { co_await api().send<IgnoredResult>(request); });
        EXPECT_EQ(target(requests().back()), expected);
    }
}

TEST_F(CloudflareRequestLayer, RefusesBadPathElementsWithoutSending) {
    for (const std::string& bad : std::vector<std::string>{"", ".", "..", std::string("\xC3", 1)}) {
        CloudflareRequest request = getRequest({"accounts", bad, "tokens"});
        const auto error = thrownBy<QuarloError>([&]() -> Async<void> { co_await api().send<IgnoredResult>(request); });
        EXPECT_EQ(error.description(), "“" + bad + "” is not a valid part of an API path");
    }
    EXPECT_TRUE(requests().empty());
}

TEST_F(CloudflareRequestLayer, BuildsTheAddressFromTheBaseURL) {
    const CloudflareAPI withSlash("t", session, boost::urls::url("https://api.example/client/v4/"));
    const CloudflareAPI withoutSlash("t", session, boost::urls::url("https://api.example/client/v4"));
    const CloudflareRequest request =
        getRequest({"zones"}, {{"name", "a b&c=d"}, {"flag", std::nullopt}, {"page", "1"}});
    EXPECT_EQ(withSlash.url(request).buffer(), "https://api.example/client/v4/zones?name=a%20b%26c%3Dd&flag&page=1");
    EXPECT_EQ(withoutSlash.url(request).buffer(), withSlash.url(request).buffer());
    EXPECT_EQ(withoutSlash.url(getRequest("zones")).buffer(), "https://api.example/client/v4/zones");
    EXPECT_EQ(CloudflareAPI::defaultBaseURL().buffer(), "https://api.cloudflare.com/client/v4");
    const CloudflareAPI relative("t", session, boost::urls::url("/client/v4"));
    try {
        relative.url(request);
        ADD_FAILURE() << "a relative base URL made an address";
    } catch (const QuarloError& error) {
        EXPECT_EQ(error.description(), "“/client/v4” is not a valid API URL");
    }
}

TEST_F(CloudflareRequestLayer, SendsTheCredentialAndOnlyTheHeadersItNeeds) {
    route("POST", "/upload", answer(envelope("{}")));
    route("GET", "/plain", answer(envelope("{}")));
    CloudflareRequest post = CloudflareRequest::make(
        Method::post, {"upload"}, {}, CloudflareRequest::Body::json(json::object{{"b", "x/y"}, {"a", 1}}));
    post.credential = CloudflareRequest::Credential::bearer("session-jwt");
    const CloudflareRequest plain = getRequest("plain");
    runBlocking([&]() -> Async<void> {
        co_await api().send<IgnoredResult>(post);
        co_await api().send<IgnoredResult>(plain);
    });
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer session-jwt");
    EXPECT_EQ(sent[0].header("Accept"), "application/json");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[0].body, R"({"a":1,"b":"x/y"})");
    EXPECT_EQ(sent[1].header("Authorization"), std::string("Bearer ") + testToken);
    EXPECT_EQ(sent[1].header("Content-Type"), std::nullopt);
    EXPECT_EQ(sent[1].body, "");
}

TEST_F(CloudflareRequestLayer, ReadsTheResultAndItsPagingInformation) {
    route("GET", "/things",
          answer(envelope(R"([{"id":"1","extra":true},{"id":"2"}])",
                          R"({"page":1,"per_page":50,"total_pages":1,"cursor":"c","count":2})")));
    const auto response = runBlocking([&]() -> Async<CloudflareResponse<std::vector<Thing>>> {
        co_return co_await api().send<std::vector<Thing>>(getRequest("things"));
    });
    EXPECT_EQ(response.status, 200);
    ASSERT_TRUE(response.result);
    ASSERT_EQ(response.result->size(), 2u);
    EXPECT_EQ((*response.result)[1].id, "2");
    EXPECT_EQ(response.info, (CloudflareResultInfo{1, 50, 1, "c"}));
}

TEST_F(CloudflareRequestLayer, ReadsEveryFormOfAnswer) {
    struct Case {
        const char* name;
        StandInResponse response;
        std::optional<int> errorStatus; // none: success
        std::vector<CloudflareError::Message> messages;
        std::string messageStart;
    };
    const std::string html =
        "\n  <html><head><title>502 Bad Gateway</title></head><body>" + std::string(300, 'x') + "</body></html>";
    const Case cases[] = {
        {"204 without body", {204, {}, ""}, std::nullopt, {}, ""},
        {"200 without body", {200, {}, ""}, std::nullopt, {}, ""},
        {"null result", envelope("null"), std::nullopt, {}, ""},
        {"404 without body", {404, {}, ""}, 404, {{std::nullopt, "the response has no body"}}, ""},
        {"404 of blanks", {404, {}, " \n\t "}, 404, {{std::nullopt, "the response has no body"}}, ""},
        {"success false on 200",
         failure(200, R"([{"code":10000,"message":"Authentication error"}])"),
         200,
         {{10000, "Authentication error"}},
         ""},
        {"errors not a list", {403, {}, R"({"success":false,"errors":{"code":1}})"}, 403, {}, ""},
        {"an error that is not an object", failure(400, R"([{"code":1,"message":"a"},"b"])"), 400, {}, ""},
        {"lenient messages",
         failure(400, R"([{"code":"7","message":5},{"code":81.0},{"message":null}])"),
         400,
         {{std::nullopt, ""}, {81, ""}, {std::nullopt, ""}},
         ""},
        {"no success", {200, {}, R"({"result":{}})"}, 200, {}, "the response is not JSON: {\"result\":{}}"},
        {"success not a Boolean", {500, {}, R"({"success":"true"})"}, 500, {}, "the response is not JSON: "},
        {"HTML", {502, {}, html}, 502, {}, "the response is not JSON: <html><head><title>502"},
        {"wrong result form", envelope("5"), 200, {}, "the result has an unexpected form: "},
        {"wrong paging form",
         envelope(R"({"id":"1"})", R"({"total_pages":"3"})"),
         200,
         {},
         "the result has an unexpected form: "},
        {"result missing a key", envelope(R"({"name":"x"})"), 200, {}, "the result has an unexpected form: "},
    };
    for (const auto& c : cases) {
        SingleStandIn one;
        one.route("GET", "/thing", answer(c.response));
        const CloudflareAPI client = one.api();
        std::optional<CloudflareResponse<Thing>> response;
        std::optional<CloudflareError> error;
        try {
            response = runBlocking([&]() -> Async<CloudflareResponse<Thing>> {
                co_return co_await client.send<Thing>(getRequest("thing"));
            });
        } catch (const CloudflareError& e) {
            error = e;
        }
        if (!c.errorStatus) {
            ASSERT_TRUE(response) << c.name;
            EXPECT_EQ(response->status, c.response.status) << c.name;
            EXPECT_FALSE(response->result) << c.name;
            EXPECT_FALSE(response->info) << c.name;
            continue;
        }
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->status, *c.errorStatus) << c.name;
        EXPECT_EQ(error->method, "GET") << c.name;
        EXPECT_EQ(error->path, "thing") << c.name;
        if (c.messageStart.empty()) {
            EXPECT_EQ(error->messages, c.messages) << c.name;
        } else {
            ASSERT_EQ(error->messages.size(), 1u) << c.name;
            EXPECT_EQ(error->messages[0].code, std::nullopt) << c.name;
            EXPECT_THAT(error->messages[0].message, StartsWith(c.messageStart)) << c.name;
        }
    }
}

TEST_F(CloudflareRequestLayer, KeepsAtMost200BytesOfAnAnswerThatIsNotJSON) {
    // 199 ASCII bytes and then "é": the cut falls inside the two bytes of "é".
    route("GET", "/thing", answer({500, {}, "  " + std::string(197, 'a') + "é and more"}));
    CloudflareAPI client = api();
    client.setRetryPolicy({0, std::chrono::milliseconds(1)});
    const auto error =
        thrownBy<CloudflareError>([&]() -> Async<void> { co_await client.send<IgnoredResult>(getRequest("thing")); });
    EXPECT_EQ(error.messages.at(0).message, "the response is not JSON: " + std::string(197, 'a') + "\xEF\xBF\xBD");
}

TEST_F(CloudflareRequestLayer, RetriesServerErrorsOnlyForIdempotentRequests) {
    route("GET", "/thing", answer({502, {}, "<html>bad gateway</html>"}));
    route("POST", "/thing", answer({502, {}, "<html>bad gateway</html>"}));
    const auto getError =
        thrownBy<CloudflareError>([&]() -> Async<void> { co_await api().send<IgnoredResult>(getRequest("thing")); });
    EXPECT_EQ(getError.status, 502);
    EXPECT_EQ(requests().size(), 6u);
    const auto postError =
        thrownBy<CloudflareError>([&]() -> Async<void> { co_await api().send<IgnoredResult>(creatingPost("thing")); });
    EXPECT_EQ(postError.status, 502);
    EXPECT_EQ(requests().size(), 7u);
    // An idempotent POST is retried like a GET.
    CloudflareRequest purge = creatingPost("thing");
    purge.isIdempotent = true;
    thrownBy<CloudflareError>([&]() -> Async<void> { co_await api().send<IgnoredResult>(purge); });
    EXPECT_EQ(requests().size(), 13u);
}

namespace {

// When each request of a route arrived; the responder gets the number of the request (0, 1, …).
struct Arrivals {
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> times;

    StandInHandler handler(std::function<StandInResponse(std::size_t)> respond) {
        return [this, respond](const RecordedRequest&) {
            std::size_t number;
            {
                std::lock_guard lock(mutex);
                number = times.size();
                times.push_back(std::chrono::steady_clock::now());
            }
            return respond(number);
        };
    }
    std::chrono::steady_clock::duration gap(std::size_t i) {
        std::lock_guard lock(mutex);
        return times.at(i + 1) - times.at(i);
    }
};

// An HTTP date `seconds` from now.
std::string httpDate(int seconds) {
    const std::time_t later = std::time(nullptr) + seconds;
    char text[64];
    std::tm parts{};
    gmtime_r(&later, &parts);
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

} // namespace

TEST_F(CloudflareRequestLayer, WaitsTheBackoffBetweenAttempts) {
    Arrivals arrivals;
    route("GET", "/thing", arrivals.handler([](std::size_t) { return failure(503); }));
    CloudflareAPI client = api();
    client.setRetryPolicy({5, std::chrono::milliseconds(20)});
    const auto error =
        thrownBy<CloudflareError>([&]() -> Async<void> { co_await client.send<IgnoredResult>(getRequest("thing")); });
    EXPECT_EQ(error.status, 503);
    ASSERT_EQ(arrivals.times.size(), 6u);
    const int waits[] = {40, 80, 160, 320, 320};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_GE(arrivals.gap(i), std::chrono::milliseconds(waits[i])) << "wait " << i;
}

TEST_F(CloudflareRequestLayer, RepeatsARateLimitedPostAfterItsRetryAfter) {
    // In seconds and as an HTTP date (whole seconds, so at least 2 s ahead); both longer than
    // the backoff.
    for (const bool asDate : {false, true}) {
        const std::string retryAfter = asDate ? httpDate(3) : "1";
        SingleStandIn one;
        Arrivals arrivals;
        one.route("POST", "/made", arrivals.handler([&](std::size_t number) {
            if (number == 0)
                return failure(429, R"([{"code":971,"message":"slow down"}])", {{"Retry-After", retryAfter}});
            return envelope(R"({"id":"made"})");
        }));
        const CloudflareAPI client = one.api(testToken, 5);
        const auto made = runBlocking(
            [&]() -> Async<CloudflareResponse<Thing>> { co_return co_await client.send<Thing>(creatingPost("made")); });
        EXPECT_EQ(made.result->id, "made");
        ASSERT_EQ(arrivals.times.size(), 2u);
        EXPECT_GE(arrivals.gap(0), std::chrono::milliseconds(1000)) << retryAfter;
    }
}

TEST_F(CloudflareRequestLayer, ACancelledCallEndsDuringItsWaitBeforeARetry) {
    route("GET", "/thing", answer(failure(503)));
    CloudflareAPI client = api();
    client.setRetryPolicy({5, std::chrono::seconds(30)});
    std::promise<Outcome<void>> done;
    const TaskHandle task =
        spawnTask([client]() -> Async<void> { co_await client.send<IgnoredResult>(getRequest("thing")); },
                  [&done](Outcome<void> outcome) { done.set_value(std::move(outcome)); });
    for (int i = 0; i < 500 && requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    task.cancel();
    auto ended = done.get_future();
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(ended.get().cancelled());
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(CloudflareRequestLayer, GivesUpAtOnceWhenTheServerAsksForMoreThanAMinute) {
    route("GET", "/thing", answer(failure(429, "[]", {{"Retry-After", "120"}})));
    route("POST", "/thing", answer(failure(429, "[]", {{"Retry-After", "61"}})));
    const auto getError =
        thrownBy<CloudflareError>([&]() -> Async<void> { co_await api().send<IgnoredResult>(getRequest("thing")); });
    EXPECT_EQ(getError.retryAfter, std::chrono::seconds(120));
    const auto postError =
        thrownBy<CloudflareError>([&]() -> Async<void> { co_await api().send<IgnoredResult>(creatingPost("thing")); });
    EXPECT_EQ(postError.retryAfter, std::chrono::seconds(61));
    EXPECT_EQ(requests().size(), 2u);
}

TEST_F(CloudflareRequestLayer, ResultIfFoundTurnsOnly404IntoNothing) {
    route("GET", "/missing", answer({404, {}, "<html>not here</html>"}));
    route("GET", "/forbidden", answer(failure(403, R"([{"code":10000,"message":"no"}])")));
    route("GET", "/empty", answer(envelope("null")));
    route("GET", "/found", answer(envelope(R"({"id":"x"})")));
    const auto missing = runBlocking(
        [&]() -> Async<std::optional<Thing>> { co_return co_await api().resultIfFound<Thing>(getRequest("missing")); });
    const auto empty = runBlocking(
        [&]() -> Async<std::optional<Thing>> { co_return co_await api().resultIfFound<Thing>(getRequest("empty")); });
    const auto found = runBlocking(
        [&]() -> Async<std::optional<Thing>> { co_return co_await api().resultIfFound<Thing>(getRequest("found")); });
    EXPECT_FALSE(missing);
    EXPECT_FALSE(empty);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, "x");
    const auto error = thrownBy<CloudflareError>(
        [&]() -> Async<void> { co_await api().resultIfFound<Thing>(getRequest("forbidden")); });
    EXPECT_EQ(error.status, 403);
}

TEST_F(CloudflareRequestLayer, ReadsEveryPageUpToTheTotal) {
    route("GET", "/items", [](const RecordedRequest& request) {
        const std::string page = request.query.find("page")->second;
        return envelope(R"([{"id":"p)" + page + R"("}])", R"({"page":)" + page + R"(,"total_pages":3})");
    });
    const CloudflareRequest request = getRequest({"items"}, {{"name", "x"}});
    const auto items =
        runBlocking([&]() -> Async<std::vector<Thing>> { co_return co_await api().allPages<Thing>(request); });
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2].id, "p3");
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(target(sent[i]), "/items?name=x&page=" + std::to_string(i + 1) + "&per_page=50");
}

TEST_F(CloudflareRequestLayer, StopsAtAnEmptyPageOrWithoutPagingInformation) {
    route("GET", "/short", [](const RecordedRequest& request) {
        if (request.query.find("page")->second == "1") return envelope(R"([{"id":"a"}])", R"({"total_pages":9})");
        return envelope("[]", R"({"total_pages":9})");
    });
    route("GET", "/bare", answer(envelope(R"([{"id":"a"},{"id":"b"}])")));
    const auto shortList = runBlocking(
        [&]() -> Async<std::vector<Thing>> { co_return co_await api().allPages<Thing>(getRequest("short")); });
    EXPECT_EQ(shortList.size(), 1u);
    EXPECT_EQ(requests().size(), 2u);
    const auto bare = runBlocking(
        [&]() -> Async<std::vector<Thing>> { co_return co_await api().allPages<Thing>(getRequest("bare")); });
    EXPECT_EQ(bare.size(), 2u);
    EXPECT_EQ(requests().size(), 3u);
}

TEST_F(CloudflareRequestLayer, PagesByTheCountWhenTheAnswersGiveNoPageTotal) {
    // Cloudflare's token and KV lists give count, page, per_page and total_count only.
    const auto pages = [](std::size_t total, std::optional<std::size_t> perPage, bool withTotal) {
        return [=](const RecordedRequest& request) {
            const std::size_t page = std::stoul(request.query.find("page")->second);
            const std::size_t size = perPage.value_or(std::stoul(request.query.find("per_page")->second));
            std::string items = "[";
            for (std::size_t i = (page - 1) * size; i < total && i < page * size; ++i)
                items += std::string(items.size() > 1 ? "," : "") + R"({"id":"i)" + std::to_string(i) + R"("})";
            std::string info = R"({"page":)" + std::to_string(page) + R"(,"per_page":)" + std::to_string(size);
            if (withTotal) info += R"(,"total_count":)" + std::to_string(total);
            return envelope(items + "]", info + "}");
        };
    };
    const struct {
        const char* path;
        std::size_t total;
        std::optional<std::size_t> perPage;
        bool withTotal;
        std::size_t calls;
    } cases[] = {
        {"partial", 120, std::nullopt, true, 3}, // 50, 50, 20
        {"exact", 100, std::nullopt, true, 2},   // the total is reached on a full page
        {"capped", 45, 20, true, 3},             // Cloudflare gives fewer a page than asked
        {"uncounted", 120, std::nullopt, false, 3},
        {"none", 0, std::nullopt, true, 1},
    };
    std::size_t sent = 0;
    for (const auto& each : cases) {
        route("GET", std::string("/") + each.path, pages(each.total, each.perPage, each.withTotal));
        const auto items = runBlocking(
            [&]() -> Async<std::vector<Thing>> { co_return co_await api().allPages<Thing>(getRequest(each.path)); });
        EXPECT_EQ(items.size(), each.total) << each.path;
        if (!items.empty()) EXPECT_EQ(items.back().id, "i" + std::to_string(each.total - 1)) << each.path;
        EXPECT_EQ(requests().size() - sent, each.calls) << each.path;
        sent = requests().size();
    }
}

TEST_F(CloudflareRequestLayer, RefusesAListOfMoreThan200Pages) {
    route("GET", "/endless/.*", [](const RecordedRequest& request) {
        return envelope(R"([{"id":"x"}])", R"({"total_pages":500,"page":)" + request.query.find("page")->second + "}");
    });
    const auto error =
        thrownBy<QuarloError>([&]() -> Async<void> { co_await api().allPages<Thing>(getRequest("endless/a b")); });
    EXPECT_EQ(error.description(), "Cloudflare gave more than 200 pages for /endless/a b");
    EXPECT_EQ(requests().size(), 200u);
}

TEST_F(CloudflareRequestLayer, RawSendGivesTheBodyOfASuccess) {
    route("GET", "/raw",
          answer({200, {{"Content-Type", "application/octet-stream"}}, std::string("\0\x01{not json", 11)}));
    route("GET", "/raw-missing",
          answer(failure(404, R"([{"code":10007,"message":"The specified key does not exist."}])")));
    const Bytes data = runBlocking([&]() -> Async<Bytes> { co_return co_await api().sendRaw(getRequest("raw")); });
    EXPECT_EQ(std::string(data.begin(), data.end()), std::string("\0\x01{not json", 11));
    const auto error =
        thrownBy<CloudflareError>([&]() -> Async<void> { co_await api().sendRaw(getRequest("raw-missing")); });
    EXPECT_TRUE(error.has(CloudflareError::Code::r2NoSuchObject));
}

TEST_F(CloudflareRequestLayer, TextFormNeverShowsTheToken) {
    const CloudflareAPI client("secret-token-value", session, boost::urls::url("https://api.example/client/v4"));
    std::ostringstream out;
    out << client;
    EXPECT_EQ(client.description(), "CloudflareAPI(https://api.example/client/v4)");
    EXPECT_EQ(out.str(), client.description());
    EXPECT_THAT(out.str(), Not(HasSubstr("secret-token-value")));
}
