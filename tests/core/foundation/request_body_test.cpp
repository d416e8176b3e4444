#include "foundation/request_body.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/tasks.h"
#include "support/stand_in_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace QuarloCore;
using namespace std::chrono_literals;
using QuarloTest::RecordedRequest;
using QuarloTest::StandInResponse;
using QuarloTest::StandInServer;
using QuarloTest::TempDir;

namespace {

Bytes patternBytes(std::size_t count) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7919 + i / 251) & 0xFF);
    return bytes;
}

std::string text(const Bytes& bytes, std::size_t from = 0, std::size_t to = std::string::npos) {
    to = std::min(to, bytes.size());
    return std::string(bytes.begin() + from, bytes.begin() + to);
}

// A PUT of `body` to the server's "/upload".
UrlRequest uploadRequest(const std::string& url, const RequestBody& body) {
    UrlRequest request;
    request.method = "PUT";
    request.url = url;
    request.headers.add("content-length", std::to_string(body.length()));
    return request;
}

// Records each onSend report with the limiter's reservations at that moment.
struct SendLog {
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, double>> reports;

    std::function<void(std::uint64_t)> callback(std::shared_ptr<RateLimiter> limiter) {
        return [this, limiter](std::uint64_t bytes) {
            std::lock_guard lock(mutex);
            reports.emplace_back(bytes, limiter ? limiter->state().reserved : 0);
        };
    }
    std::uint64_t total() {
        std::lock_guard lock(mutex);
        std::uint64_t sum = 0;
        for (const auto& report : reports) sum += report.first;
        return sum;
    }
};

class RequestBodySend : public ::testing::Test {
protected:
    RequestBodySend() {
        server.route("PUT", "/upload", [](const RecordedRequest&) { return StandInResponse{200, {}, "stored"}; });
    }

    std::filesystem::path writeFile(const Bytes& bytes, const char* name = "media.bin") {
        const auto file = directory / name;
        writeFileAtomically(file, bytes);
        return file;
    }

    UrlResponse send(const RequestBody& body) {
        return runBlocking([&]() -> Async<UrlResponse> {
            co_return co_await body.send(uploadRequest(server.url("/upload"), body), *session);
        });
    }

    TempDir directory;
    StandInServer server;
    std::shared_ptr<UrlSession> session = UrlSession::make();
};

// A server that answers as soon as it has read a request's head, then reads and drops the
// rest of the body until the client goes away.
class EarlyAnswerServer {
public:
    EarlyAnswerServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 4) != 0)
            throw std::runtime_error("cannot listen");
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~EarlyAnswerServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/upload"; }
    std::uint64_t bodyBytesRead() const { return bodyBytes_; }

private:
    void serve() {
        const int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0) return;
        std::string head;
        char buffer[65536];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const auto got = ::read(connection, buffer, sizeof buffer);
            if (got <= 0) break;
            head.append(buffer, static_cast<std::size_t>(got));
        }
        bodyBytes_ += head.size() - std::min(head.size(), head.find("\r\n\r\n") + 4);
        const std::string answer = "HTTP/1.1 403 Forbidden\r\nContent-Length: 5\r\nConnection: close\r\n\r\nearly";
        (void)!::write(connection, answer.data(), answer.size());
        for (;;) {
            const auto got = ::read(connection, buffer, sizeof buffer);
            if (got <= 0) break;
            bodyBytes_ += static_cast<std::uint64_t>(got);
        }
        ::close(connection);
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<std::uint64_t> bodyBytes_{0};
    std::thread thread_;
};

} // namespace

TEST(RequestBody, LengthIsKnownWithoutTheFile) {
    EXPECT_EQ(RequestBody::fromText("hello").length(), 5u);
    EXPECT_EQ(RequestBody("/no/such/file", 100, 600'100).length(), 600'000u);
    EXPECT_EQ(RequestBody("/no/such/file", 7, 7).length(), 0u);
    EXPECT_THROW(RequestBody("/no/such/file", 8, 7), std::invalid_argument);
}

TEST(RequestBody, DigestsTheBytesItSends) {
    TempDir directory;
    const auto bytes = patternBytes(700'000);
    const auto file = directory / "media.bin";
    writeFileAtomically(file, bytes);
    const auto slice = std::span(bytes).subspan(100, 600'000);
    EXPECT_EQ(runBlocking(RequestBody(file, 100, 600'100).md5Digest()), md5(slice));
    EXPECT_EQ(runBlocking(RequestBody(Bytes(slice.begin(), slice.end())).md5Digest()), md5(slice));
    // An empty range still opens the file.
    EXPECT_EQ(runBlocking(RequestBody(file, 5, 5).md5Digest()), md5(std::string_view()));
    EXPECT_THROW(runBlocking(RequestBody(directory / "missing", 5, 5).md5Digest()), std::filesystem::filesystem_error);
    EXPECT_THROW(runBlocking(RequestBody(file, 0, 800'000).md5Digest()), FileReadError);
}

TEST(RequestBody, FileChunksAreAtMostAPieceAndCoverTheRange) {
    TempDir directory;
    const auto bytes = patternBytes(600'000);
    const auto file = directory / "media.bin";
    writeFileAtomically(file, bytes);
    std::vector<std::size_t> sizes;
    Bytes seen;
    runBlocking(RequestBody::forEachFileChunk({file, 0, 600'000}, [&](std::span<const std::uint8_t> chunk) {
        sizes.push_back(chunk.size());
        seen.insert(seen.end(), chunk.begin(), chunk.end());
    }));
    EXPECT_EQ(sizes, (std::vector<std::size_t>{262'144, 262'144, 75'712}));
    EXPECT_EQ(seen, bytes);
}

TEST_F(RequestBodySend, StreamsAFileRangeChunkByChunkAfterTheLimiter) {
    const auto bytes = patternBytes(700'000);
    const auto file = writeFile(bytes);
    auto limiter = std::make_shared<RateLimiter>(1'000'000'000'000);
    SendLog log;
    RequestBody body(file, 100, 600'100, limiter, log.callback(limiter));
    std::vector<RequestTransport> transports;
    body.onTransport = [&](const RequestTransport& transport) { transports.push_back(transport); };

    const auto response = send(body);
    EXPECT_EQ(response.status, 200);
    // Each chunk was reserved with the limiter before onSend reported it.
    const std::vector<std::pair<std::uint64_t, double>> expected{
        {262'144, 262'144}, {262'144, 524'288}, {75'712, 600'000}};
    EXPECT_EQ(log.reports, expected);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Content-Length"), "600000");
    EXPECT_EQ(server.requests()[0].body, text(bytes, 100, 600'100));
    ASSERT_EQ(transports.size(), 1u);
    EXPECT_EQ(transports[0].remote, "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(transports[0].bodyBytesSent, 600'000);
    EXPECT_EQ(transports[0].protocolName, "http/1.1");
}

TEST_F(RequestBodySend, EverySendReadsTheRangeAgainFromItsStart) {
    const auto bytes = patternBytes(300'000);
    const auto file = writeFile(bytes);
    SendLog log;
    const RequestBody body(file, 0, 300'000, nullptr, log.callback(nullptr));
    send(body);
    send(body);
    EXPECT_EQ(log.total(), 600'000u);
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[0].body, text(bytes));
    EXPECT_EQ(server.requests()[1].body, text(bytes));
}

TEST_F(RequestBodySend, ADigestedRangeOfOnePieceIsSentFromTheReadOfItsDigest) {
    const auto bytes = patternBytes(300'000);
    const auto file = writeFile(bytes);
    auto limiter = std::make_shared<RateLimiter>(1'000'000'000'000);
    SendLog log;
    RequestBody body(file, 100, 100 + RequestBody::maxHeldBytes, limiter, log.callback(limiter));
    const Md5Digest digest = runBlocking(body.md5Digest());
    EXPECT_EQ(digest, md5(std::span(bytes).subspan(100, RequestBody::maxHeldBytes)));
    ASSERT_TRUE(body.holdsRange());
    // The file is gone: what goes out is what was digested, still after the limiter.
    std::filesystem::remove(file);
    EXPECT_EQ(send(body).status, 200);
    EXPECT_EQ(send(body).status, 200);
    const std::vector<std::pair<std::uint64_t, double>> expected{{262'144, 262'144}, {262'144, 524'288}};
    EXPECT_EQ(log.reports, expected);
    ASSERT_EQ(server.requests().size(), 2u);
    for (const auto& request : server.requests()) EXPECT_EQ(md5(request.body), digest);
}

TEST_F(RequestBodySend, ALongerRangeIsReadAgainBySend) {
    const auto bytes = patternBytes(RequestBody::maxHeldBytes + 1);
    const auto file = writeFile(bytes);
    RequestBody body(file, 0, bytes.size());
    EXPECT_EQ(runBlocking(body.md5Digest()), md5(bytes));
    EXPECT_FALSE(body.holdsRange());
    // What send reads is the file as it is now.
    const auto changed = patternBytes(RequestBody::maxHeldBytes + 2);
    writeFile(Bytes(changed.begin() + 1, changed.end()));
    EXPECT_EQ(send(body).status, 200);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].body, text(changed, 1));
}

TEST_F(RequestBodySend, AShortFileFailsTheSendWithItsPath) {
    const auto file = writeFile(patternBytes(300'000));
    SendLog log;
    const RequestBody body(file, 0, 600'000, nullptr, log.callback(nullptr));
    try {
        send(body);
        FAIL() << "the send succeeded";
    } catch (const FileReadError& error) {
        EXPECT_EQ(error.failureReason(), "The file is shorter than planned.");
        EXPECT_EQ(error.path(), file);
        EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos);
    }
    // A short read is a smaller chunk; only the read that finds nothing fails.
    const std::vector<std::pair<std::uint64_t, double>> expected{{262'144, 0}, {37'856, 0}};
    EXPECT_EQ(log.reports, expected);
}

TEST_F(RequestBodySend, MemoryBodiesAndEmptyRangesGoWholeWithoutTheLimiter) {
    auto slow = std::make_shared<RateLimiter>(1);
    SendLog log;
    RequestBody memory = RequestBody::fromText("{\"a\":1}");
    memory.limiter = slow;
    memory.onSend = log.callback(slow);
    const RequestBody empty(directory / "does-not-exist", 9, 9, slow, log.callback(slow));
    const auto started = ContinuousClock::now();
    EXPECT_EQ(send(memory).status, 200);
    EXPECT_EQ(send(empty).status, 200);
    EXPECT_LT(ContinuousClock::now() - started, 5s);
    EXPECT_TRUE(log.reports.empty());
    EXPECT_EQ(slow->state().reserved, 0);
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[0].body, "{\"a\":1}");
    EXPECT_EQ(server.requests()[1].body, "");
    EXPECT_EQ(server.requests()[1].header("Content-Length"), "0");
}

TEST(RequestBody, AnEarlyAnswerDecidesWhileTheBodyIsStillBeingWritten) {
    TempDir directory;
    const auto file = directory / "large.bin";
    writeFileAtomically(file, patternBytes(16 * 1024 * 1024));
    EarlyAnswerServer server;
    auto limiter = std::make_shared<RateLimiter>(1'000'000); // 16 s for the whole body
    SendLog log;
    const RequestBody body(file, 0, 16 * 1024 * 1024, limiter, log.callback(limiter));
    auto session = UrlSession::make();
    const auto started = ContinuousClock::now();
    const auto response = runBlocking(
        [&]() -> Async<UrlResponse> { co_return co_await body.send(uploadRequest(server.url(), body), *session); });
    EXPECT_LT(ContinuousClock::now() - started, 5s);
    EXPECT_EQ(response.status, 403);
    EXPECT_EQ(response.text(), "early");
    EXPECT_LT(log.total(), 8u * 1024 * 1024);
}

TEST_F(RequestBodySend, CancellingASendWaitingInTheLimiterGivesTheBytesBack) {
    const auto file = writeFile(patternBytes(2'000'000));
    auto limiter = std::make_shared<RateLimiter>(100'000); // 20 s for the whole body
    const RequestBody body(file, 0, 2'000'000, limiter);
    std::promise<Outcome<UrlResponse>> done;
    const auto handle = spawnTask(
        [&]() -> Async<UrlResponse> {
            co_return co_await body.send(uploadRequest(server.url("/upload"), body), *session);
        },
        [&](Outcome<UrlResponse> outcome) { done.set_value(std::move(outcome)); });
    std::this_thread::sleep_for(300ms);
    const auto cancelled = ContinuousClock::now();
    handle.cancel();
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    auto outcome = future.get();
    EXPECT_LT(ContinuousClock::now() - cancelled, 5s);
    EXPECT_TRUE(outcome.cancelled());
    EXPECT_THROW(outcome.get(), CancellationError);
    const auto state = limiter->state();
    EXPECT_GE(state.reserved, RequestBody::pieceSize); // the chunk that was waiting
    EXPECT_GE(state.allowed, state.reserved);
}
