// Cloudflare API answers of any body and a few statuses, read by the API client from a loopback
// server: the envelope, its errors and result information, and the result of each kind of call.
// Every failure is a CloudflareError or another error in words; nothing is retried.
#include "cloudflare/cloudflare_api.h"
#include "cloudflare/cloudflare_error.h"
#include "fuzz_support.h"
#include "loopback_server.h"
#include "platform/tasks.h"
#include "platform/url_session.h"

#include <string>

using namespace QuarloCore;

namespace {

const CloudflareAPI& api(const QuarloFuzz::AnswerServer& server) {
    static const CloudflareAPI client = [&] {
        UrlSessionOptions options;
        options.requestTimeout = std::chrono::seconds(5);
        CloudflareAPI made("fuzz-token", UrlSession::make(options), boost::urls::url(server.origin() + "/client/v4"));
        made.setRetryPolicy(RetryPolicy{0, std::chrono::milliseconds(0)});
        return made;
    }();
    return client;
}

template <class Call>
void read(Call&& call) {
    try {
        (void)runBlocking(call());
    } catch (const CloudflareError& error) {
        QUARLO_FUZZ_CHECK(std::string_view(error.what()).starts_with("Cloudflare "));
    } catch (const std::exception&) {}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QuarloFuzz::AnswerServer server;
    if (size == 0) return 0;
    // The first byte picks the status; the rest is the body.
    static constexpr int statuses[] = {200, 200, 200, 201, 400, 401, 403, 404, 409, 429, 500, 503};
    const int status = statuses[data[0] % std::size(statuses)];
    const std::string_view body = QuarloFuzz::text(data + 1, size - 1);
    server.setAnswer("HTTP/1.1 " + std::to_string(status) +
                     " Answer\r\nContent-Type: application/json\r\n"
                     "Content-Length: " +
                     std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body));
    const CloudflareAPI& client = api(server);
    read([&] { return client.verifiedToken("account"); });
    read([&] { return client.accounts(); });
    read([&] { return client.zones("account"); });
    read([&] { return client.dnsRecords("zone", "www.example.com"); });
    read([&] { return client.entrypointRuleset("zone", RulesetPhase::cacheSettings); });
    read([&] { return client.kvNamespaces("account"); });
    read([&] { return client.r2Buckets("account"); });
    read([&] { return client.r2Bucket("account", "bucket"); });
    read([&] { return client.r2CustomDomains("account", "bucket"); });
    read([&] { return client.r2ManagedDomain("account", "bucket"); });
    read([&] { return client.r2CORSRules("account", "bucket"); });
    read([&] { return client.r2Object("account", "bucket", "site/video.json"); });
    read([&] { return client.permissionGroups("account", std::string("Workers R2 Storage Write")); });
    read([&] { return client.tokens("account"); });
    read([&] { return client.workerScriptSettings("account", "site"); });
    read([&] { return client.workersDevSubdomain("account", "site"); });
    read([&] { return client.workerDomains("account", std::string("www.example.com")); });
    return 0;
}
