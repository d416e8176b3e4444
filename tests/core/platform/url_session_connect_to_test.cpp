// Connection overrides: a session opens its connection elsewhere while the request keeps the
// address's host for the Host header and the certificate checks.
#include "platform/tasks.h"
#include "platform/url_session.h"
#include "support/stand_in_server.h"
#include "support/test_ca.h"

#include <gtest/gtest.h>

using namespace QuarloCore;
using QuarloTest::RecordedRequest;
using QuarloTest::StandInResponse;
using QuarloTest::StandInServer;

namespace {

UrlRequest get(std::string url) {
    UrlRequest request;
    request.url = std::move(url);
    return request;
}

StandInResponse hello(const RecordedRequest&) { return {200, {}, "hello"}; }

std::optional<UrlError> urlErrorOf(const std::shared_ptr<UrlSession>& session, std::string url) {
    try {
        runBlocking(session->send(get(std::move(url))));
    } catch (const UrlError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

TEST(UrlSessionConnectTo, ReachesTheOverrideWithTheAddressesHostForTlsAndHostHeader) {
    QuarloTest::TestCA ca;
    auto certificate = ca.issue({"media.example.test"});
    StandInServer server(certificate.certificate, certificate.privateKey);
    server.route("GET", "/v/master.m3u8", hello);

    UrlSessionOptions options;
    options.caFile = ca.certificate();
    options.connectTo["media.example.test:443"] = "127.0.0.1:" + std::to_string(server.port());
    auto session = UrlSession::make(options);

    auto response = runBlocking(session->send(get("https://media.example.test/v/master.m3u8?a=1")));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.text(), "hello");
    EXPECT_EQ(response.facts.remoteAddress, "127.0.0.1");
    EXPECT_EQ(response.facts.remotePort, server.port());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Host"), "media.example.test");
    EXPECT_EQ(server.requests()[0].target, "/v/master.m3u8?a=1");

    // The certificate is checked against the address's host, not the override's address.
    UrlSessionOptions other = options;
    other.connectTo = {{"other.example.test:443", "127.0.0.1:" + std::to_string(server.port())}};
    auto error = urlErrorOf(UrlSession::make(other), "https://other.example.test/v/master.m3u8");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), UrlError::Code::serverCertificateUntrusted) << error->what();
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(UrlSessionConnectTo, MatchesHostAndPortOfPlainAddresses) {
    StandInServer server;
    server.route("GET", "/hello", hello);
    UrlSessionOptions options;
    options.connectTo["service.example.test:8080"] = "localhost:" + std::to_string(server.port());
    auto session = UrlSession::make(options);

    auto response = runBlocking(session->send(get("http://SERVICE.example.test:8080/hello")));
    EXPECT_EQ(response.text(), "hello");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Host"), "service.example.test:8080");
    // Addresses the map does not name connect as they stand.
    EXPECT_EQ(runBlocking(session->send(get(server.url("/hello")))).text(), "hello");
}

TEST(UrlSessionConnectTo, RefusesAnOverrideThatIsNotAnAddressAndAPort) {
    StandInServer server;
    server.route("GET", "/hello", hello);
    const std::string port = std::to_string(server.port());
    const std::string targets[] = {"127.0.0.1",       "127.0.0.1:",         ":" + port,    "127.0.0.1:0",
                                   "127.0.0.1:65536", "127.0.0.1:0" + port, "::1:" + port, "[127.0.0.1]:" + port};
    for (const auto& target : targets) {
        UrlSessionOptions options;
        options.connectTo["service.example.test:80"] = target;
        auto error = urlErrorOf(UrlSession::make(options), "http://service.example.test/hello");
        ASSERT_TRUE(error) << target;
        EXPECT_EQ(error->code(), UrlError::Code::badURL) << target;
    }
    EXPECT_TRUE(server.requests().empty());
}
