// A stand-in of the Cloudflare API for the tests of the client: envelopes, a client pointed
// at the stand-in with tiny retry delays, and readers of what was sent.
#pragma once

#include "cloudflare/cloudflare_api.h"
#include "platform/json.h"
#include "platform/tasks.h"
#include "support/stand_in_server.h"
#include "support/thrown_error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace QuarloTest {

inline constexpr const char* testToken = "test-token-0123456789";

// {"success": true, "errors": [], "result": result (JSON text), "result_info": info when given}
inline StandInResponse envelope(const std::string& result, const std::string& info = "", int status = 200) {
    std::string body = R"({"success":true,"errors":[],"messages":[],"result":)" + result;
    if (!info.empty()) body += R"(,"result_info":)" + info;
    body += "}";
    return {status, {{"Content-Type", "application/json"}}, body};
}

// {"success": false, "errors": errors (JSON text)}
inline StandInResponse failure(int status, const std::string& errors = "[]",
                               std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("Content-Type", "application/json");
    return {status, std::move(headers), R"({"success":false,"errors":)" + errors + R"(,"messages":[],"result":null})"};
}

inline StandInHandler answer(StandInResponse response) {
    return [response](const RecordedRequest&) { return response; };
}

// One stand-in with a session of its own, for tests that need a fresh server per case. The
// session goes first, so that no idle connection keeps the server from stopping.
struct SingleStandIn {
    StandInServer server;
    std::shared_ptr<QuarloCore::UrlSession> session = QuarloCore::UrlSession::make({32});

    QuarloCore::CloudflareAPI api(std::string token = testToken, int maxRetries = 0) const {
        QuarloCore::CloudflareAPI client(std::move(token), session, boost::urls::url(server.url("/client/v4")));
        client.setRetryPolicy({maxRetries, std::chrono::milliseconds(1)});
        return client;
    }
    void route(const std::string& method, const std::string& path, StandInHandler handler) {
        server.route(method, "/client/v4" + path, std::move(handler));
    }
};

class CloudflareStandIn : public ::testing::Test {
protected:
    StandInServer server;
    std::shared_ptr<QuarloCore::UrlSession> session = QuarloCore::UrlSession::make({32});

    QuarloCore::CloudflareAPI api(std::string token = testToken) const {
        QuarloCore::CloudflareAPI client(std::move(token), session, boost::urls::url(server.url("/client/v4")));
        client.setRetryPolicy({5, std::chrono::milliseconds(1)});
        return client;
    }

    // Paths below the base address.
    void route(const std::string& method, const std::string& path, StandInHandler handler) {
        server.route(method, "/client/v4" + path, std::move(handler));
    }

    std::vector<RecordedRequest> requests() const { return server.requests(); }
    RecordedRequest onlyRequest() const {
        auto all = requests();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? RecordedRequest{} : all.front();
    }

    // The request target below the base address: path and query as sent.
    static std::string target(const RecordedRequest& request) {
        const std::string prefix = "/client/v4";
        return request.target.starts_with(prefix) ? request.target.substr(prefix.size()) : request.target;
    }

    static QuarloCore::json::value body(const RecordedRequest& request) { return QuarloCore::parseJson(request.body); }
};

} // namespace QuarloTest
