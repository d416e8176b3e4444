// Redirections followed for requests that ask for them: where each hop leads, what it carries,
// and which hops are refused.
#include "platform/files.h"
#include "platform/tasks.h"
#include "platform/url_redirect.h"
#include "platform/url_session.h"
#include "support/stand_in_server.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

using namespace QuarloCore;
using QuarloTest::RecordedRequest;
using QuarloTest::StandInResponse;
using QuarloTest::StandInServer;

namespace {

UrlRequest get(std::string url, int maxRedirects = UrlRequest::outsideRedirects) {
    UrlRequest request;
    request.url = std::move(url);
    request.maxRedirects = maxRedirects;
    return request;
}

UrlError urlErrorOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const UrlError& error) {
        return error;
    }
    throw std::runtime_error("no UrlError was thrown");
}

StandInResponse redirect(int status, std::string location) {
    return {status, {{"Location", std::move(location)}}, "moved"};
}

// Two TLS hosts of one authority, each on a server of its own.
struct TwoHosts {
    QuarloTest::TestCA ca;
    QuarloTest::ServerCertificate certificate = ca.issue({"player.example.test", "cdn.example.test"});
    StandInServer player{certificate.certificate, certificate.privateKey};
    StandInServer cdn{certificate.certificate, certificate.privateKey};

    UrlSessionOptions options() const {
        UrlSessionOptions options;
        options.caFile = ca.certificate();
        options.connectTo = {{"player.example.test:443", "127.0.0.1:" + std::to_string(player.port())},
                             {"cdn.example.test:443", "127.0.0.1:" + std::to_string(cdn.port())}};
        return options;
    }
};

} // namespace

TEST(UrlRedirect, FollowsTheRedirectionStatusesThatCarryALocation) {
    const std::set<int> followed{301, 302, 303, 307, 308};
    for (int status : {200, 300, 301, 302, 303, 304, 305, 306, 307, 308, 404})
        EXPECT_EQ(Http::followsAnswer(status, "/next"), followed.contains(status)) << status;
    EXPECT_FALSE(Http::followsAnswer(302, std::nullopt));
}

TEST(UrlRedirect, LeadsWhereTheLocationSaysWithTheMethodOfTheStatus) {
    const struct {
        std::string method;
        int status;
        std::string location;
        std::string url;
        std::string nextMethod;
        bool keepsBody;
    } cases[] = {
        {"GET", 302, "/b/c?x=1#part", "https://a.example/b/c?x=1", "GET", true},
        {"GET", 301, "d", "https://a.example/b/d", "GET", true},
        {"GET", 307, "//cdn.example/f.mp4", "https://cdn.example/f.mp4", "GET", true},
        {"HEAD", 303, "https://cdn.example/f", "https://cdn.example/f", "HEAD", true},
        {"POST", 303, "/done", "https://a.example/done", "GET", false},
        {"POST", 302, "/done", "https://a.example/done", "GET", false},
        {"POST", 301, "/done", "https://a.example/done", "GET", false},
        {"PUT", 302, "/done", "https://a.example/done", "PUT", true},
        {"POST", 307, "/again", "https://a.example/again", "POST", true},
        {"PUT", 308, "/again", "https://a.example/again", "PUT", true},
    };
    for (const auto& c : cases) {
        UrlRequest request = get("https://a.example/b/a.mp4");
        request.method = c.method;
        request.body = {'h', 'i'};
        request.headers.set("Content-Type", "text/plain");
        request.headers.set("Range", "bytes=0-9");
        const UrlRequest next = Http::redirectedRequest(request, c.status, c.location);
        const std::string label = c.method + " " + std::to_string(c.status) + " " + c.location;
        EXPECT_EQ(next.url, c.url) << label;
        EXPECT_EQ(next.method, c.nextMethod) << label;
        EXPECT_EQ(next.body.empty(), !c.keepsBody) << label;
        EXPECT_EQ(next.headers.get("Content-Type").has_value(), c.keepsBody) << label;
        EXPECT_EQ(next.headers.get("Range"), "bytes=0-9") << label;
        EXPECT_EQ(next.maxRedirects, request.maxRedirects) << label;
    }
}

TEST(UrlRedirect, LeavesTheAuthorizationBehindOnAnotherOrigin) {
    const struct {
        std::string location;
        bool sameOrigin;
    } cases[] = {
        {"/other", true},
        {"https://A.example/other", true},
        {"https://a.example:443/other", true},
        {"https://b.example/other", false},
        {"https://a.example:8443/other", false},
        {"https://sub.a.example/other", false},
    };
    for (const auto& c : cases) {
        UrlRequest request = get("https://a.example/f");
        request.headers.set("Authorization", "bearer secret");
        request.headers.set("Host", "a.example");
        request.headers.set("Accept", "*/*");
        const UrlRequest next = Http::redirectedRequest(request, 302, c.location);
        EXPECT_EQ(next.headers.get("Authorization").has_value(), c.sameOrigin) << c.location;
        EXPECT_EQ(next.headers.get("Host").has_value(), c.sameOrigin) << c.location;
        EXPECT_EQ(next.headers.get("Accept"), "*/*") << c.location;
    }
    // From http to https is another origin too.
    UrlRequest plain = get("http://a.example/f");
    plain.headers.set("Authorization", "bearer secret");
    EXPECT_FALSE(Http::redirectedRequest(plain, 301, "https://a.example/f").headers.get("Authorization"));
}

TEST(UrlRedirect, RefusesLocationsThatItCannotOrMayNotFollow) {
    const struct {
        std::string location;
        UrlError::Code code;
    } cases[] = {
        {"http://a.example/f", UrlError::Code::appTransportSecurityRequiresSecureConnection},
        {"http://cdn.example:443/f", UrlError::Code::appTransportSecurityRequiresSecureConnection},
        {"ftp://a.example/f", UrlError::Code::unsupportedURL},
        {"file:///etc/passwd", UrlError::Code::unsupportedURL},
        {"https://a b/", UrlError::Code::badURL},
        {"https:///nohost", UrlError::Code::badURL},
    };
    for (const auto& c : cases) {
        const UrlError error =
            urlErrorOf([&] { Http::redirectedRequest(get("https://a.example/f?sig=secret"), 302, c.location); });
        EXPECT_EQ(error.code(), c.code) << c.location << ": " << error.what();
        EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos)
            << "no address is named: " << error.what();
    }
}

TEST(UrlSessionRedirects, FollowHopsToAnotherHostAndAnswerWithTheLast) {
    TwoHosts hosts;
    const std::string body(300 * 1024 + 5, 'v');
    hosts.player.route("GET", "/download/7", [](const RecordedRequest&) { return redirect(302, "/progressive/7"); });
    hosts.player.route("GET", "/progressive/7", [](const RecordedRequest&) {
        return redirect(301, "https://cdn.example.test/vod/7/source.mp4?token=1");
    });
    hosts.cdn.route("GET", "/vod/7/source.mp4", [&](const RecordedRequest&) {
        return StandInResponse{200, {{"Content-Type", "video/mp4"}}, body};
    });
    auto session = UrlSession::make(hosts.options());

    UrlRequest request = get("https://player.example.test/download/7");
    request.headers.set("Authorization", "bearer token-1");
    const UrlResponse answer = runBlocking(session->send(request));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body.size(), body.size());
    EXPECT_EQ(answer.facts.remotePort, hosts.cdn.port());

    QuarloTest::TempDir folder;
    std::mutex mutex;
    std::vector<std::uint64_t> written;
    const UrlDownload download =
        runBlocking(session->download(request, folder / "f", [&](std::uint64_t n, std::int64_t expected) {
            std::lock_guard lock(mutex);
            written.push_back(n);
            EXPECT_EQ(expected, static_cast<std::int64_t>(body.size()));
        }));
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.bytesWritten, body.size());
    EXPECT_EQ(download.expectedLength, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(download.suggestedFileName, "source.mp4") << "named after the address that answered";
    EXPECT_EQ(readTextFile(folder / "f"), body) << "the bodies of the redirections are not written";
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), body.size());

    // The first host saw the token on both of its hops; the second never did.
    const auto player = hosts.player.requests();
    ASSERT_EQ(player.size(), 4u);
    for (const auto& received : player) EXPECT_EQ(received.header("Authorization"), "bearer token-1") << received.path;
    const auto cdn = hosts.cdn.requests();
    ASSERT_EQ(cdn.size(), 2u);
    for (const auto& received : cdn) {
        EXPECT_FALSE(received.header("Authorization")) << "the token reached the second host";
        EXPECT_EQ(received.header("Host"), "cdn.example.test");
        EXPECT_EQ(received.target, "/vod/7/source.mp4?token=1");
    }
}

TEST(UrlSessionRedirects, RefuseToLeaveHttpsForHttp) {
    TwoHosts hosts;
    StandInServer plain;
    plain.route("GET", ".*", [](const RecordedRequest&) { return StandInResponse{200, {}, "insecure"}; });
    hosts.player.route("GET", "/f", [&](const RecordedRequest&) { return redirect(302, plain.url("/f")); });
    auto session = UrlSession::make(hosts.options());

    QuarloTest::TempDir folder;
    const UrlError sent = urlErrorOf([&] { runBlocking(session->send(get("https://player.example.test/f"))); });
    EXPECT_EQ(sent.code(), UrlError::Code::appTransportSecurityRequiresSecureConnection);
    const UrlError downloaded =
        urlErrorOf([&] { runBlocking(session->download(get("https://player.example.test/f"), folder / "f")); });
    EXPECT_EQ(downloaded.code(), UrlError::Code::appTransportSecurityRequiresSecureConnection);
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_EQ(readTextFile(folder / "f"), "") << "nothing of the redirection is written";
}

TEST(UrlSessionRedirects, StopAfterTheHopsTheRequestAllows) {
    StandInServer server;
    std::atomic<int> hops{0};
    server.route("GET", "/loop/[0-9]+",
                 [&](const RecordedRequest&) { return redirect(307, "/loop/" + std::to_string(++hops)); });
    server.route("GET", "/nowhere", [](const RecordedRequest&) { return StandInResponse{302, {}, "no location"}; });
    auto session = UrlSession::make();

    const UrlError error = urlErrorOf([&] { runBlocking(session->send(get(server.url("/loop/0"), 3))); });
    EXPECT_EQ(error.code(), UrlError::Code::httpTooManyRedirects);
    EXPECT_EQ(server.requests().size(), 4u) << "the first request and three hops";

    // A request that asks for none gets the redirection itself, and so does one without a Location.
    const UrlResponse unfollowed = runBlocking(session->send(get(server.url("/loop/0"), 0)));
    EXPECT_EQ(unfollowed.status, 307);
    EXPECT_EQ(unfollowed.text(), "moved");
    const UrlResponse nowhere = runBlocking(session->send(get(server.url("/nowhere"))));
    EXPECT_EQ(nowhere.status, 302);
    EXPECT_EQ(nowhere.text(), "no location");
}
