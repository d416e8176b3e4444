#include "platform/task_group.h"
#include "platform/url_session.h"
#include "support/raw_server.h"
#include "support/stand_in_server.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sstream>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace QuarloCore;
using namespace std::chrono_literals;
using QuarloTest::RawConnection;
using QuarloTest::RawServer;
using QuarloTest::RecordedRequest;
using QuarloTest::StandInResponse;
using QuarloTest::StandInServer;

namespace {

std::size_t contentLength(const std::string& head) {
    std::smatch match;
    if (!std::regex_search(head, match, std::regex("content-length: *([0-9]+)", std::regex::icase))) return 0;
    return std::stoul(match[1]);
}

std::string answer(int status, std::string_view reason, std::string_view body, std::string_view extra = "") {
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + std::string(extra) + "\r\n" +
           std::string(body);
}

// ---------------------------------------------------------------------------------------

std::uint8_t patternByte(std::uint64_t index) { return static_cast<std::uint8_t>((index * 31 + 7) % 251); }

Bytes pattern(std::size_t count, std::uint64_t offset = 0) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = patternByte(offset + i);
    return bytes;
}

bool isPattern(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (static_cast<std::uint8_t>(bytes[i]) != patternByte(i)) return false;
    return true;
}

// What a body producer went through.
struct ProducerLog {
    std::atomic<std::uint64_t> accepted{0};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> readerClosed{false};
    std::atomic<bool> ended{false};
};

// Writes `total` pattern bytes in pieces of the given sizes, in turn.
BodyProducer patternProducer(std::uint64_t total, std::shared_ptr<ProducerLog> log,
                             std::vector<std::size_t> pieces = {256 * 1024}) {
    return [total, log, pieces](BodyWriter& writer) -> Async<void> {
        struct Ended {
            ProducerLog& log;
            ~Ended() { log.ended = true; }
        } ended{*log};
        std::uint64_t offset = 0;
        try {
            for (std::size_t i = 0; offset < total; ++i) {
                auto size =
                    static_cast<std::size_t>(std::min<std::uint64_t>(pieces[i % pieces.size()], total - offset));
                Bytes piece = pattern(size, offset);
                co_await writer.write(piece);
                offset += size;
                log->accepted = offset;
            }
        } catch (const CancellationError&) {
            log->cancelled = true;
            throw;
        } catch (const BodyReaderClosed&) {
            log->readerClosed = true;
        }
    };
}

UrlRequest request(std::string method, std::string url) {
    UrlRequest result;
    result.method = std::move(method);
    result.url = std::move(url);
    return result;
}

template <class F>
std::optional<UrlError> urlErrorOf(F&& f) {
    try {
        f();
    } catch (const UrlError& error) {
        return error;
    }
    return std::nullopt;
}

double secondsSince(ContinuousClock::time_point start) {
    return std::chrono::duration<double>(ContinuousClock::now() - start).count();
}

// Spawns `op` and returns a future of its outcome.
template <class T>
std::future<Outcome<T>> start(Async<T> op, TaskHandle& handle) {
    auto promise = std::make_shared<std::promise<Outcome<T>>>();
    auto future = promise->get_future();
    handle = spawn<T>(std::move(op), [promise](Outcome<T> outcome) { promise->set_value(std::move(outcome)); });
    return future;
}

constexpr std::uint64_t MiB = 1024 * 1024;

// Uploads `total` pattern bytes; an answer outside 200 to 299 is a failure.
Async<void> uploadOrThrow(std::shared_ptr<UrlSession> session, std::string url, std::uint64_t total,
                          std::shared_ptr<ProducerLog> log) {
    UrlRequest put = request("PUT", url);
    BodyProducer producer = patternProducer(total, log);
    auto response = co_await session->send(std::move(put), total, std::move(producer));
    if (response.status < 200 || response.status > 299) {
        std::string message = "HTTP " + std::to_string(response.status);
        throw std::runtime_error(message);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------

TEST(UrlError, DescriptionNamesTheCodeAndItsNumber) {
    EXPECT_STREQ(UrlError(UrlError::Code::timedOut).what(), "timedOut (-1001)");
    UrlError refused(UrlError::Code::cannotConnectToHost, "Connection refused");
    EXPECT_EQ(refused.description(), "cannotConnectToHost (-1004): Connection refused");
    EXPECT_EQ(refused.detail(), "Connection refused");
    EXPECT_STREQ(toString(UrlError::Code::requestBodyStreamExhausted), "requestBodyStreamExhausted");
}

TEST(HttpHeaders, ComparesNamesCaseInsensitivelyAndKeepsOrder) {
    HttpHeaders headers;
    headers.add("Accept", "a");
    headers.add("X-Multi", "1");
    headers.add("x-multi", "2");
    EXPECT_EQ(headers.get("x-MULTI"), "1");
    EXPECT_EQ(headers.get("missing"), std::nullopt);
    headers.set("X-MULTI", "3");
    EXPECT_EQ(headers.fields, (std::vector<std::pair<std::string, std::string>>{{"Accept", "a"}, {"X-MULTI", "3"}}));
    headers.set("New", "n");
    EXPECT_EQ(headers.fields.back(), (std::pair<std::string, std::string>{"New", "n"}));
}

TEST(UrlSession, SendsAMemoryBodyAndReturnsTheAnswerWithItsFacts) {
    StandInServer server;
    server.route("POST", "/items", [](const RecordedRequest&) {
        return StandInResponse{201, {{"X-Reply", "yes"}, {"Content-Type", "application/json"}}, R"({"ok":true})"};
    });
    auto session = UrlSession::make();
    auto sent = request("POST", server.url("/items?a=1&b=x%20y"));
    sent.headers.add("X-Custom", "value");
    sent.headers.add("Authorization", "Bearer token");
    sent.body = Bytes{'h', 'e', 'l', 'l', 'o'};

    UrlResponse response = runBlocking(session->send(sent));

    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.header("x-reply"), "yes");
    EXPECT_EQ(response.header("content-type"), "application/json");
    EXPECT_EQ(response.text(), R"({"ok":true})");
    const ConnectionFacts& facts = response.facts;
    EXPECT_EQ(facts.protocolName, "http/1.1");
    EXPECT_FALSE(facts.isReusedConnection);
    EXPECT_FALSE(facts.isProxyConnection);
    EXPECT_EQ(facts.remoteAddress, "127.0.0.1");
    EXPECT_EQ(facts.remotePort, server.port());
    EXPECT_EQ(facts.requestBodyBytesSent, 5);
    EXPECT_GT(facts.requestHeaderBytesSent, 40);
    EXPECT_GT(facts.responseHeaderBytesReceived, 40);
    EXPECT_EQ(facts.responseBodyBytesReceived, 11);
    EXPECT_GT(facts.connectDuration.count(), 0);
    EXPECT_GE(facts.totalDuration, facts.connectDuration);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& received = requests[0];
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.path, "/items");
    EXPECT_EQ(received.target, "/items?a=1&b=x%20y");
    EXPECT_EQ(received.query, (std::multimap<std::string, std::string>{{"a", "1"}, {"b", "x y"}}));
    EXPECT_EQ(received.header("x-custom"), "value");
    EXPECT_EQ(received.header("authorization"), "Bearer token");
    EXPECT_EQ(received.header("host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(received.header("content-length"), "5");
    EXPECT_EQ(received.body, "hello");
}

TEST(UrlSession, ReturnsEveryStatusAndReadsNoBodyForHead) {
    StandInServer server;
    server.route("GET", "/missing", [](const RecordedRequest&) { return StandInResponse{404, {}, "not here"}; });
    server.route("GET", "/file", [](const RecordedRequest&) { return StandInResponse{200, {}, "0123456789"}; });
    server.route("GET", "/moved", [](const RecordedRequest&) {
        return StandInResponse{302, {{"Location", "/file"}}, ""};
    });
    auto session = UrlSession::make();

    auto missing = runBlocking(session->send(request("GET", server.url("/missing"))));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.text(), "not here");

    auto moved = runBlocking(session->send(request("GET", server.url("/moved"))));
    EXPECT_EQ(moved.status, 302);
    EXPECT_EQ(moved.header("location"), "/file");

    auto head = runBlocking(session->send(request("HEAD", server.url("/file"))));
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), "10");
    EXPECT_TRUE(head.body.empty());
    // The connection is still in step: the next answer on it is read whole.
    auto file = runBlocking(session->send(request("GET", server.url("/file"))));
    EXPECT_TRUE(file.facts.isReusedConnection);
    EXPECT_EQ(file.text(), "0123456789");
}

TEST(UrlSession, ReusesKeptAliveConnectionsAndDropsClosedOnes) {
    StandInServer server;
    server.route("GET", "/a", [](const RecordedRequest&) { return StandInResponse{200, {}, "a"}; });
    server.route("GET", "/close", [](const RecordedRequest&) {
        return StandInResponse{200, {{"Connection", "close"}}, "bye"};
    });
    auto session = UrlSession::make();

    auto first = runBlocking(session->send(request("GET", server.url("/a"))));
    auto second = runBlocking(session->send(request("GET", server.url("/a"))));
    EXPECT_FALSE(first.facts.isReusedConnection);
    EXPECT_TRUE(second.facts.isReusedConnection);
    EXPECT_EQ(second.facts.connectDuration.count(), 0);
    EXPECT_EQ(second.facts.remotePort, server.port());
    EXPECT_EQ(session->openConnectionCount(), 1u);

    session->invalidate();
    EXPECT_EQ(session->openConnectionCount(), 0u);
    auto afterInvalidate = runBlocking(session->send(request("GET", server.url("/a"))));
    EXPECT_FALSE(afterInvalidate.facts.isReusedConnection);

    auto closing = runBlocking(session->send(request("GET", server.url("/close"))));
    EXPECT_TRUE(closing.facts.isReusedConnection);
    EXPECT_EQ(closing.text(), "bye");
    EXPECT_EQ(session->openConnectionCount(), 0u);
    auto afterClose = runBlocking(session->send(request("GET", server.url("/a"))));
    EXPECT_FALSE(afterClose.facts.isReusedConnection);
}

TEST(UrlSession, DoesNotUseAnIdleConnectionThatTheServerClosed) {
    // Answers one request per connection without saying so, then closes.
    RawServer server([](RawConnection& connection) {
        if (connection.readHead()) connection.send(answer(200, "OK", "once"));
    });
    auto session = UrlSession::make();
    EXPECT_EQ(runBlocking(session->send(request("GET", server.url("/1")))).text(), "once");
    ASSERT_TRUE(server.waitForFinished(1));
    std::this_thread::sleep_for(50ms);
    auto second = runBlocking(session->send(request("GET", server.url("/2"))));
    EXPECT_EQ(second.text(), "once");
    EXPECT_FALSE(second.facts.isReusedConnection);
    EXPECT_EQ(server.accepted(), 2);
}

TEST(UrlSession, SendsAgainWhenAKeptAliveConnectionClosesBeforeAnswering) {
    // The first connection answers one request and drops the next one unanswered.
    std::atomic<int> connections{0};
    RawServer server([&](RawConnection& connection) {
        int number = ++connections;
        int served = 0;
        while (auto head = connection.readHead()) {
            if (number == 1 && served == 1) return;
            connection.read(contentLength(*head));
            connection.send(answer(200, "OK", "connection " + std::to_string(number)));
            ++served;
        }
    });
    auto session = UrlSession::make();
    EXPECT_EQ(runBlocking(session->send(request("GET", server.url("/1")))).text(), "connection 1");
    auto post = request("POST", server.url("/2"));
    post.body = Bytes{'x'};
    auto second = runBlocking(session->send(post));
    EXPECT_EQ(second.text(), "connection 2");
    EXPECT_FALSE(second.facts.isReusedConnection);
    EXPECT_EQ(server.accepted(), 2);
}

TEST(UrlSession, KeepsAtMostTheLimitOfConnectionsToOneHost) {
    RawServer server([](RawConnection& connection) {
        while (auto head = connection.readHead()) {
            connection.read(contentLength(*head));
            std::this_thread::sleep_for(150ms);
            connection.send(answer(200, "OK", "ok"));
        }
    });
    UrlSessionOptions options;
    options.maxConnectionsPerHost = 3;
    auto session = UrlSession::make(options);
    std::atomic<int> answered{0};
    std::atomic<std::size_t> mostOpenSeen{0};
    std::vector<Task> tasks;
    for (int i = 0; i < 8; ++i) {
        tasks.push_back([&, i]() -> Async<void> {
            UrlRequest get = request("GET", server.url("/slow/" + std::to_string(i)));
            auto response = co_await session->send(std::move(get));
            if (response.status == 200) ++answered;
            std::size_t open = session->openConnectionCount();
            std::size_t seen = mostOpenSeen;
            while (open > seen && !mostOpenSeen.compare_exchange_weak(seen, open)) {}
        });
    }
    runBlocking(runAll(std::move(tasks)));
    EXPECT_EQ(answered, 8);
    EXPECT_EQ(server.mostOpenAtOnce(), 3);
    EXPECT_EQ(server.accepted(), 3);
    EXPECT_LE(mostOpenSeen.load(), 3u);
    EXPECT_EQ(session->openConnectionCount(), 3u);
}

TEST(UrlSession, StreamsABodyWithBackpressureAndExactBytes) {
    const std::uint64_t total = 32 * MiB;
    auto log = std::make_shared<ProducerLog>();
    std::atomic<std::uint64_t> acceptedWhileServerWaited{0};
    RawServer server([&](RawConnection& connection) {
        auto head = connection.readHead();
        if (!head) return;
        std::this_thread::sleep_for(500ms);
        acceptedWhileServerWaited = log->accepted.load();
        std::string body = connection.read(contentLength(*head));
        bool exact = body.size() == total && isPattern(body);
        connection.send(answer(200, "OK", exact ? "exact" : "wrong: " + std::to_string(body.size())));
        connection.drainUntilClosed();
    });
    auto session = UrlSession::make();
    // Odd piece sizes as well as whole chunks.
    auto response = runBlocking(session->send(request("PUT", server.url("/object")), total,
                                              patternProducer(total, log, {1, 100000, 256 * 1024, 7, 3 * MiB})));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.text(), "exact");
    EXPECT_EQ(response.facts.requestBodyBytesSent, static_cast<std::int64_t>(total));
    // While the server read nothing, the producer was held back.
    EXPECT_LT(acceptedWhileServerWaited.load(), total);
    EXPECT_EQ(log->accepted, total);
    EXPECT_FALSE(log->cancelled);
    // A whole body leaves the connection fit for the next request.
    EXPECT_EQ(session->openConnectionCount(), 1u);
}

TEST(UrlSession, FailsABodyThatDoesNotMatchItsLength) {
    struct Case {
        const char* name;
        std::vector<std::size_t> writes;
    };
    const Case cases[] = {{"short", {500}}, {"long in one write", {1500}}, {"long in the second write", {600, 600}}};
    for (const auto& c : cases) {
        std::atomic<std::uint64_t> bodyBytes{0};
        RawServer server([&](RawConnection& connection) {
            auto head = connection.readHead();
            if (!head) return;
            std::uint64_t headBytes = connection.received();
            connection.drainUntilClosed();
            bodyBytes = connection.received() - headBytes;
        });
        auto session = UrlSession::make();
        auto writes = c.writes;
        BodyProducer producer = [writes](BodyWriter& writer) -> Async<void> {
            for (std::size_t size : writes) {
                Bytes piece = pattern(size);
                co_await writer.write(piece);
            }
        };
        auto error = urlErrorOf([&] { runBlocking(session->send(request("PUT", server.url("/x")), 1000, producer)); });
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->code(), UrlError::Code::requestBodyStreamExhausted) << c.name;
        // The server saw the connection close before a whole body arrived.
        EXPECT_TRUE(server.waitForFinished(1)) << c.name;
        EXPECT_LT(bodyBytes.load(), 1000u) << c.name;
        EXPECT_EQ(session->openConnectionCount(), 0u) << c.name;
    }
}

TEST(UrlSession, AnAnswerBeforeTheBodyEndsDecidesAndCancelsTheProducer) {
    const std::uint64_t total = 64 * MiB;
    std::atomic<std::uint64_t> received{0};
    RawServer server([&](RawConnection& connection) {
        if (!connection.readHead()) return;
        connection.send(answer(400, "Bad Request", "rejected"));
        connection.drainUntilClosed();
        received = connection.received();
    });
    auto session = UrlSession::make();
    auto log = std::make_shared<ProducerLog>();
    auto response = runBlocking(session->send(request("PUT", server.url("/big")), total, patternProducer(total, log)));
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(response.text(), "rejected");
    EXPECT_TRUE(log->ended);
    EXPECT_TRUE(log->cancelled);
    EXPECT_LT(log->accepted.load(), total);
    EXPECT_LT(response.facts.requestBodyBytesSent, static_cast<std::int64_t>(total));
    EXPECT_EQ(session->openConnectionCount(), 0u);
    EXPECT_TRUE(server.waitForFinished(1));
    EXPECT_LT(received.load(), total);
}

TEST(UrlSession, AProducerFailureBeforeAnyAnswerFailsTheSend) {
    RawServer server([](RawConnection& connection) {
        if (connection.readHead()) connection.drainUntilClosed();
    });
    auto session = UrlSession::make();
    BodyProducer failing = [](BodyWriter& writer) -> Async<void> {
        Bytes piece = pattern(MiB);
        co_await writer.write(piece);
        throw std::runtime_error("the file went away");
    };
    try {
        runBlocking(session->send(request("PUT", server.url("/x")), 4 * MiB, failing));
        ADD_FAILURE() << "the send succeeded";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "the file went away");
    }
    EXPECT_TRUE(server.waitForFinished(1));
    EXPECT_EQ(session->openConnectionCount(), 0u);
}

TEST(UrlSession, CancellingAnUploadEndsItPromptlyAndClosesTheConnection) {
    const std::uint64_t total = 256 * MiB;
    std::atomic<std::uint64_t> received{0};
    RawServer server([&](RawConnection& connection) {
        if (!connection.readHead()) return;
        connection.drainUntilClosed(50ms, 64 * 1024); // about 1.3 MB/s
        received = connection.received();
    });
    auto session = UrlSession::make();
    auto log = std::make_shared<ProducerLog>();
    TaskHandle handle;
    auto outcome =
        start(session->send(request("PUT", server.url("/slow")), total, patternProducer(total, log)), handle);
    std::this_thread::sleep_for(300ms);
    auto cancelled = ContinuousClock::now();
    handle.cancel();
    ASSERT_EQ(outcome.wait_for(10s), std::future_status::ready);
    EXPECT_LT(secondsSince(cancelled), 5.0);
    EXPECT_TRUE(outcome.get().cancelled());
    EXPECT_TRUE(log->ended);
    EXPECT_TRUE(server.waitForFinished(1));
    EXPECT_LT(received.load(), total);
    EXPECT_EQ(session->openConnectionCount(), 0u);
}

TEST(UrlSession, OneFailedUploadOfEightCancelsTheOthersPromptly) {
    const std::uint64_t total = 256 * MiB;
    RawServer server([](RawConnection& connection) {
        auto head = connection.readHead();
        if (!head) return;
        if (head->find("/fail") != std::string::npos) {
            std::this_thread::sleep_for(200ms);
            connection.send(answer(500, "Internal Server Error", "boom"));
            connection.drainUntilClosed();
        } else {
            connection.drainUntilClosed(50ms, 64 * 1024);
        }
    });
    UrlSessionOptions options;
    options.maxConnectionsPerHost = 8;
    auto session = UrlSession::make(options);
    std::vector<std::shared_ptr<ProducerLog>> logs;
    std::vector<Task> tasks;
    for (int i = 0; i < 8; ++i) {
        auto log = logs.emplace_back(std::make_shared<ProducerLog>());
        std::string path = i == 3 ? "/fail" : "/upload/" + std::to_string(i);
        tasks.push_back([session, url = server.url(path), log] { return uploadOrThrow(session, url, total, log); });
    }
    auto started = ContinuousClock::now();
    try {
        runBlocking(runAll(std::move(tasks)));
        ADD_FAILURE() << "the uploads succeeded";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "HTTP 500");
    }
    EXPECT_LT(secondsSince(started), 5.0);
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(logs[i]->ended) << i;
        EXPECT_TRUE(logs[i]->cancelled) << i;
        EXPECT_LT(logs[i]->accepted.load(), total) << i;
    }
    EXPECT_TRUE(server.waitForFinished(8));
    EXPECT_EQ(session->openConnectionCount(), 0u);
}

TEST(UrlSession, ARequestCancelledAsItStartsEndsCleanly) {
    // A sibling that fails at once cancels requests that have only just begun.
    RawServer server([](RawConnection& connection) { connection.drainUntilClosed(); });
    auto session = UrlSession::make();
    for (int round = 0; round < 30; ++round) {
        std::vector<Task> tasks;
        for (int i = 0; i < 4; ++i)
            tasks.push_back([session, url = server.url("/never")]() -> Async<void> {
                auto request = UrlRequest{};
                request.url = url;
                co_await session->send(std::move(request));
            });
        tasks.push_back([]() -> Async<void> { throw std::runtime_error("sibling failed"); });
        EXPECT_THROW(runBlocking(runAll(std::move(tasks))), std::runtime_error);
    }
}

TEST(UrlSession, VerifiesTheServerCertificateAndItsName) {
    QuarloTest::TestCA ca;
    struct Case {
        const char* name;
        std::vector<std::string> certificateNames;
        std::string host;
        bool trustTestCA;
        std::optional<UrlError::Code> failure;
    };
    const Case cases[] = {
        {"address in the certificate", {"127.0.0.1"}, "127.0.0.1", true, std::nullopt},
        {"name in the certificate", {"localhost"}, "localhost", true, std::nullopt},
        {"certificate of another name",
         {"other.example"},
         "127.0.0.1",
         true,
         UrlError::Code::serverCertificateUntrusted},
        {"address not in the certificate",
         {"localhost"},
         "127.0.0.1",
         true,
         UrlError::Code::serverCertificateUntrusted},
        {"authority not trusted", {"127.0.0.1"}, "127.0.0.1", false, UrlError::Code::serverCertificateUntrusted},
    };
    for (const auto& c : cases) {
        auto certificate = ca.issue(c.certificateNames);
        StandInServer server(certificate.certificate, certificate.privateKey);
        server.route("GET", "/hello", [](const RecordedRequest&) { return StandInResponse{200, {}, "secure hello"}; });
        UrlSessionOptions options;
        if (c.trustTestCA) options.caFile = ca.certificate();
        auto session = UrlSession::make(options);
        std::string url = "https://" + c.host + ":" + std::to_string(server.port()) + "/hello";
        if (!c.failure) {
            auto response = runBlocking(session->send(request("GET", url)));
            EXPECT_EQ(response.text(), "secure hello") << c.name;
            EXPECT_GT(response.facts.secureConnectionDuration.count(), 0) << c.name;
            auto again = runBlocking(session->send(request("GET", url)));
            EXPECT_TRUE(again.facts.isReusedConnection) << c.name;
            EXPECT_EQ(again.text(), "secure hello") << c.name;
        } else {
            auto error = urlErrorOf([&] { runBlocking(session->send(request("GET", url))); });
            ASSERT_TRUE(error) << c.name;
            EXPECT_EQ(error->code(), *c.failure) << c.name << ": " << error->what();
            EXPECT_TRUE(server.requests().empty()) << c.name;
        }
    }
}

// Counts the files opened in a folder (or the openings of one file) from when it is made; the
// folder itself opened for a listing does not count.
class Openings {
public:
    explicit Openings(const std::filesystem::path& watched) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) ::inotify_add_watch(fd_, std::filesystem::canonical(watched).c_str(), IN_OPEN);
    }
    ~Openings() { ::close(fd_); }
    Openings(const Openings&) = delete;
    Openings& operator=(const Openings&) = delete;
    // The openings so far; each is queued by the open call itself.
    int count() {
        alignas(inotify_event) char events[4096];
        for (ssize_t size; (size = ::read(fd_, events, sizeof events)) > 0;)
            for (ssize_t at = 0; at < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if ((event->mask & IN_OPEN) && !(event->mask & IN_ISDIR)) ++count_;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        return count_;
    }

private:
    int fd_;
    int count_ = 0;
};

TEST(UrlSession, SessionsTrustingOneCAFileShareOneContextThatReadsItOnce) {
    QuarloTest::TestCA ca;
    QuarloTest::TestCA other;
    QuarloTest::TempDir directory;
    const auto trusted = directory / "trusted.pem";
    std::filesystem::copy_file(ca.certificate(), trusted);
    auto certificate = ca.issue({"127.0.0.1"});
    StandInServer server(certificate.certificate, certificate.privateKey);
    server.route("GET", "/hello", [](const RecordedRequest&) { return StandInResponse{200, {}, "secure hello"}; });
    auto otherCertificate = other.issue({"127.0.0.1"});
    StandInServer otherServer(otherCertificate.certificate, otherCertificate.privateKey);
    otherServer.route("GET", "/hello", [](const RecordedRequest&) { return StandInResponse{200, {}, "other hello"}; });
    const auto hello = [](const StandInServer& at) {
        return "https://127.0.0.1:" + std::to_string(at.port()) + "/hello";
    };
    UrlSessionOptions options;
    options.caFile = trusted;

    Openings openings(trusted);
    // Opening a session reads nothing; each session's first connection verifies the server.
    std::vector<std::shared_ptr<UrlSession>> sessions;
    for (int i = 0; i < 20; ++i) sessions.push_back(UrlSession::make(options));
    EXPECT_EQ(openings.count(), 0);
    std::vector<Task> requests;
    for (const auto& session : sessions)
        requests.push_back([session, url = hello(server)]() -> Async<void> {
            auto response = co_await session->send(request("GET", url));
            EXPECT_EQ(response.text(), "secure hello");
        });
    runBlocking(runAll(std::move(requests)));
    EXPECT_EQ(openings.count(), 1);
    EXPECT_TRUE(urlErrorOf([&] { runBlocking(UrlSession::make(options)->send(request("GET", hello(otherServer)))); }));
    EXPECT_EQ(openings.count(), 1);

    // The file replaced by another authority's certificate is a context of its own.
    std::filesystem::copy_file(other.certificate(), directory / "next.pem");
    std::filesystem::rename(directory / "next.pem", trusted);
    Openings replaced(trusted);
    for (int i = 0; i < 5; ++i) {
        auto session = UrlSession::make(options);
        EXPECT_EQ(runBlocking(session->send(request("GET", hello(otherServer)))).text(), "other hello");
        const auto error = urlErrorOf([&] { runBlocking(session->send(request("GET", hello(server)))); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), UrlError::Code::serverCertificateUntrusted);
    }
    EXPECT_EQ(replaced.count(), 1);

    // A CA file that cannot be read fails the request, and is tried again by the next one.
    options.caFile = directory / "missing.pem";
    const auto missing =
        urlErrorOf([&] { runBlocking(UrlSession::make(options)->send(request("GET", hello(server)))); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->code(), UrlError::Code::cannotOpenFile);
    std::filesystem::copy_file(ca.certificate(), directory / "missing.pem");
    EXPECT_EQ(runBlocking(UrlSession::make(options)->send(request("GET", hello(server)))).text(), "secure hello");
}

TEST(UrlSession, TheSystemsAuthoritiesAreReadOncePerProcess) {
    const std::filesystem::path systemBundle = "/etc/ssl/certs/ca-certificates.crt";
    if (!std::filesystem::is_regular_file(systemBundle)) GTEST_SKIP() << "no system certificate bundle";
    QuarloTest::TestCA ca;
    auto certificate = ca.issue({"127.0.0.1"});
    // The system's authorities as OpenSSL finds them, in a folder of this test's own: other
    // processes open the system's folder at any time, and a watch cannot tell whose opening it saw.
    QuarloTest::TempDir bundles;
    std::filesystem::copy_file(systemBundle, bundles / "ca-certificates.crt");
    // In a process of its own, whose sessions have not read the bundle yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("SSL_CERT_FILE", (bundles / "ca-certificates.crt").c_str(), 1);
            ::setenv("SSL_CERT_DIR", bundles.path().c_str(), 1);
            StandInServer server(certificate.certificate, certificate.privateKey);
            server.route("GET", "/hello", [](const RecordedRequest&) { return StandInResponse{200, {}, "hello"}; });
            const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/hello";
            Openings openings(bundles.path());
            int refused = 0;
            for (int i = 0; i < 20; ++i) {
                const auto error = urlErrorOf([&] { runBlocking(UrlSession::make()->send(request("GET", url))); });
                if (error && error->code() == UrlError::Code::serverCertificateUntrusted) ++refused;
            }
            const int opened = openings.count();
            std::fprintf(stderr, "refused %d, bundle files opened %d\n", refused, opened);
            std::fflush(stderr);
            ::_exit(refused == 20 && opened == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "refused 20, bundle files opened 1");
}

TEST(UrlSession, DownloadsToAFileWithProgress) {
    const std::string content(300000, 'x');
    StandInServer server;
    server.route("GET", "/files/.*", [&](const RecordedRequest&) {
        return StandInResponse{200, {{"Content-Disposition", "attachment; filename=\"clip.mp4\""}}, content};
    });
    server.route("GET", "/media/.*", [](const RecordedRequest&) { return StandInResponse{200, {}, "text"}; });
    server.route("GET", "/gone", [](const RecordedRequest&) { return StandInResponse{404, {}, "missing"}; });
    auto session = UrlSession::make();
    QuarloTest::TempDir directory;
    auto readFile = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };

    std::vector<std::pair<std::uint64_t, std::int64_t>> progress;
    std::ofstream(directory / "clip") << "old content that is longer than nothing";
    auto download = runBlocking(session->download(
        request("GET", server.url("/files/123")), directory / "clip",
        [&](std::uint64_t written, std::int64_t expected) { progress.emplace_back(written, expected); }));
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.bytesWritten, content.size());
    EXPECT_EQ(download.expectedLength, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(download.suggestedFileName, "clip.mp4");
    EXPECT_EQ(download.facts.responseBodyBytesReceived, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(readFile(directory / "clip"), content);
    ASSERT_GT(progress.size(), 1u);
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].first, progress[i - 1].first);
    EXPECT_EQ(progress.back().first, content.size());
    for (const auto& [written, expected] : progress) EXPECT_EQ(expected, static_cast<std::int64_t>(content.size()));

    auto named = runBlocking(session->download(request("GET", server.url("/media/a%20b.txt")), directory / "named"));
    EXPECT_EQ(named.suggestedFileName, "a b.txt");

    auto missing = runBlocking(session->download(request("GET", server.url("/gone")), directory / "gone"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(readFile(directory / "gone"), "missing");

    auto error = urlErrorOf([&] {
        runBlocking(session->download(request("GET", server.url("/files/1")), directory / "no such folder" / "file"));
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), UrlError::Code::cannotCreateFile);
}

TEST(UrlSession, ReportsARefusedConnection) {
    // A bound socket that does not listen: connections to its port are refused.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    auto session = UrlSession::make();
    auto error = urlErrorOf([&] { runBlocking(session->send(request("GET", url))); });
    ::close(fd);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), UrlError::Code::cannotConnectToHost);
    EXPECT_EQ(session->openConnectionCount(), 0u);
}

TEST(UrlSession, TimesOutARequestWithoutProgress) {
    RawServer server([](RawConnection& connection) {
        if (connection.readHead()) connection.drainUntilClosed();
    });
    auto session = UrlSession::make();
    auto silent = request("GET", server.url("/silent"));
    silent.timeout = 300ms;
    auto started = ContinuousClock::now();
    auto error = urlErrorOf([&] { runBlocking(session->send(silent)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), UrlError::Code::timedOut);
    EXPECT_GE(secondsSince(started), 0.29);
    EXPECT_LT(secondsSince(started), 5.0);
    EXPECT_TRUE(server.waitForFinished(1));
    EXPECT_EQ(session->openConnectionCount(), 0u);
}

TEST(UrlSession, TheSessionsNoByteTimeoutBoundsALongerTimeoutOfTheRequest) {
    // Accepts, takes the request and never answers.
    RawServer server([](RawConnection& connection) {
        if (connection.readHead()) connection.drainUntilClosed();
    });
    EXPECT_EQ(UrlSessionOptions{}.noByteTimeout, 10s);
    auto session = UrlSession::make({.noByteTimeout = 300ms});
    for (const std::string method : {"GET", "PUT"}) {
        auto silent = request(method, server.url("/silent"));
        silent.timeout = 60s;
        if (method == "PUT") silent.body = pattern(100000);
        auto error = urlErrorOf([&] { runBlocking(session->send(silent)); });
        ASSERT_TRUE(error) << method;
        EXPECT_EQ(error->code(), UrlError::Code::timedOut) << method;
        ASSERT_TRUE(error->facts()) << method;
        EXPECT_LT(error->facts()->totalDuration, 30s) << method;
    }

    // A request whose answer takes the server's work waits for it as long as it asks.
    RawServer working([](RawConnection& connection) {
        if (!connection.readHead()) return;
        std::this_thread::sleep_for(1s);
        connection.send(answer(200, "OK", "assembled"));
    });
    auto assembling = request("POST", working.url("/assemble"));
    assembling.timeout = 30s;
    assembling.answerTakesLong = true;
    EXPECT_EQ(runBlocking(session->send(assembling)).text(), "assembled");
}

TEST(UrlSession, AnUploadWhoseBytesKeepFlowingOutlastsTheNoByteTimeout) {
    // Reads the body slowly, so that for most of the upload every byte is already written into
    // the connection and the session sees no write complete for many time-outs; then answers.
    constexpr std::size_t total = 8 * MiB;
    constexpr std::size_t piece = 64 * 1024;
    std::atomic<std::uint64_t> received = 0;
    RawServer server([&](RawConnection& connection) {
        if (!connection.readHead()) return;
        for (std::size_t read = 0; read < total; read += piece) {
            if (connection.read(piece).empty()) return;
            std::this_thread::sleep_for(25ms);
        }
        received = connection.received();
        connection.send(answer(200, "OK", ""));
        connection.drainUntilClosed();
    });
    auto session = UrlSession::make({.noByteTimeout = 500ms});
    auto log = std::make_shared<ProducerLog>();
    const auto response =
        runBlocking(session->send(request("PUT", server.url("/slow")), total, patternProducer(total, log)));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(log->accepted, total);
    EXPECT_GE(received, total);

    // A reader that stops for good still times the upload out.
    std::atomic<bool> done = false;
    RawServer stopped([&](RawConnection& connection) {
        if (!connection.readHead()) return;
        connection.read(64 * 1024);
        while (!done) std::this_thread::sleep_for(10ms);
    });
    auto error = urlErrorOf([&] {
        runBlocking(session->send(request("PUT", stopped.url("/stopped")), 64 * MiB, patternProducer(64 * MiB, log)));
    });
    done = true;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), UrlError::Code::timedOut) << error->what();
}

TEST(UrlSession, ReportsBrokenAnswersWithoutTheRequestsSecrets) {
    RawServer server([](RawConnection& connection) {
        auto head = connection.readHead();
        if (!head) return;
        if (head->find("/cut") != std::string::npos)
            connection.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
        if (head->find("/garbage") != std::string::npos) connection.send("SSH-2.0-OpenSSH_9.2\r\n\r\n");
        if (head->find("/status") != std::string::npos)
            connection.send("HTTP/1.1 021 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    });
    const std::pair<std::string, UrlError::Code> cases[] = {
        {"/closed", UrlError::Code::networkConnectionLost},
        {"/cut", UrlError::Code::networkConnectionLost},
        {"/garbage", UrlError::Code::badServerResponse},
        {"/status", UrlError::Code::badServerResponse},
    };
    auto session = UrlSession::make();
    for (const auto& [path, code] : cases) {
        auto sent = request("GET", server.url(path));
        sent.headers.add("Authorization", "Bearer very-secret-token");
        auto error = urlErrorOf([&] { runBlocking(session->send(sent)); });
        ASSERT_TRUE(error) << path;
        EXPECT_EQ(error->code(), code) << path << ": " << error->what();
        EXPECT_EQ(std::string(error->what()).find("very-secret"), std::string::npos) << path;
    }
    EXPECT_EQ(session->openConnectionCount(), 0u);
}

TEST(UrlSession, RejectsAddressesItCannotSend) {
    auto session = UrlSession::make();
    const std::pair<std::string, UrlError::Code> cases[] = {
        {"not a url", UrlError::Code::badURL},
        {"/relative/path", UrlError::Code::badURL},
        {"ftp://127.0.0.1/file", UrlError::Code::unsupportedURL},
    };
    for (const auto& [url, code] : cases) {
        auto error = urlErrorOf([&] { runBlocking(session->send(request("GET", url))); });
        ASSERT_TRUE(error) << url;
        EXPECT_EQ(error->code(), code) << url;
    }
}

TEST(UrlSession, ATransportFailureCarriesWhatIsKnownOfItsConnection) {
    // The server takes the head and a little of the body, then cuts the connection.
    RawServer cutting([](RawConnection& connection) {
        if (connection.readHead()) connection.read(1000);
    });
    auto session = UrlSession::make();
    auto log = std::make_shared<ProducerLog>();
    auto cut = urlErrorOf([&] {
        runBlocking(session->send(request("PUT", cutting.url("/cut")), 64 * MiB, patternProducer(64 * MiB, log)));
    });
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->code(), UrlError::Code::networkConnectionLost) << cut->what();
    ASSERT_TRUE(cut->facts());
    EXPECT_EQ(cut->facts()->protocolName, "http/1.1");
    EXPECT_FALSE(cut->facts()->isReusedConnection);
    EXPECT_EQ(cut->facts()->remoteAddress, "127.0.0.1");
    EXPECT_EQ(cut->facts()->remotePort, cutting.port());
    EXPECT_GE(cut->facts()->requestBodyBytesSent, 1000);
    EXPECT_LT(cut->facts()->requestBodyBytesSent, static_cast<std::int64_t>(64 * MiB));
    EXPECT_GT(cut->facts()->requestHeaderBytesSent, 0);

    // The server takes the whole body and never answers.
    RawServer stalling([](RawConnection& connection) {
        if (connection.readHead()) connection.drainUntilClosed();
    });
    auto stalled = request("POST", stalling.url("/stall"));
    stalled.body = pattern(5000);
    stalled.timeout = 300ms;
    auto silent = urlErrorOf([&] { runBlocking(session->send(stalled)); });
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->code(), UrlError::Code::timedOut);
    ASSERT_TRUE(silent->facts());
    EXPECT_EQ(silent->facts()->remotePort, stalling.port());
    EXPECT_EQ(silent->facts()->requestBodyBytesSent, 5000);
    EXPECT_GE(silent->facts()->totalDuration, 290ms);

    // A request that never reached a server has no address to tell.
    auto unsendable = urlErrorOf([&] { runBlocking(session->send(request("GET", "not a url"))); });
    ASSERT_TRUE(unsendable);
    EXPECT_FALSE(unsendable->facts());
}

TEST(UrlSession, AnswersReadIntoMemoryAreBoundedAndDownloadsAreNot) {
    const std::string body(10000, 'b');
    std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 10; ++i) chunked += "3e8\r\n" + body.substr(0, 1000) + "\r\n";
    chunked += "0\r\n\r\n";
    RawServer server([&](RawConnection& connection) {
        for (auto head = connection.readHead(); head; head = connection.readHead())
            connection.send(head->find("/chunked") != std::string::npos ? chunked : answer(200, "OK", body));
    });
    auto session = UrlSession::make();
    for (const std::string path : {"/length", "/chunked"}) {
        auto bounded = request("GET", server.url(path));
        bounded.maxResponseBytes = 9999;
        auto error = urlErrorOf([&] { runBlocking(session->send(bounded)); });
        ASSERT_TRUE(error) << path;
        EXPECT_EQ(error->code(), UrlError::Code::dataLengthExceedsMaximum) << path;
        EXPECT_STREQ(error->what(),
                     "dataLengthExceedsMaximum (-1103): The answer is longer than the 9999 bytes it may have.");
        bounded.maxResponseBytes = 10000;
        EXPECT_EQ(runBlocking(session->send(bounded)).text(), body) << path;
    }
    EXPECT_EQ(UrlRequest{}.maxResponseBytes, 64u * MiB);

    QuarloTest::TempDir directory;
    auto unbounded = request("GET", server.url("/chunked"));
    unbounded.maxResponseBytes = 10;
    EXPECT_EQ(runBlocking(session->download(unbounded, directory / "file")).bytesWritten, 10000u);
}
