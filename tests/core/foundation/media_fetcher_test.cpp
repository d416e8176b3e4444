#include "foundation/media_fetcher.h"
#include "foundation/quarlo_error.h"
#include "platform/tasks.h"
#include "support/raw_server.h"
#include "support/stand_in_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

using namespace QuarloCore;
using QuarloTest::RawServer;
using QuarloTest::StandInServer;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

std::string bodyOf(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>(i % 251);
    return body;
}

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

} // namespace

TEST(MediaFetcher, AcceptsTheAnswersThatHoldWhatWasAsked) {
    using Range = MediaFetcher::Range;
    const std::string whole = bodyOf(1000);
    const struct {
        std::optional<Range> range;
        int status;
        std::size_t bodySize;
        std::optional<std::string> result; // none: refused
        std::string message;               // of the refusal, after "GET " + address
    } cases[] = {
        {std::nullopt, 200, 1000, whole, ""},
        {std::nullopt, 206, 100, std::nullopt, " gave 100 bytes, not the requested range"},
        {std::nullopt, 404, 10, std::nullopt, ""},
        {Range{100, 200}, 206, 100, whole.substr(0, 100), ""},
        {Range{100, 200}, 206, 99, std::nullopt, " gave 99 bytes, not the requested range"},
        {Range{100, 200}, 200, 1000, whole.substr(100, 100), ""},
        {Range{100, 200}, 200, 200, whole.substr(100, 100), ""},
        {Range{100, 200}, 200, 150, std::nullopt, " gave 150 bytes, not the requested range"},
        {Range{100, 200}, 416, 0, std::nullopt, ""},
        {Range{0, 1}, 500, 5, std::nullopt, ""},
    };
    // A library server would answer ranges itself; this one answers as each case says.
    int status = 0;
    std::size_t size = 0;
    std::mutex mutex;
    RawServer server([&](int) {
        std::lock_guard lock(mutex);
        return RawServer::Answer{"HTTP/1.1 " + std::to_string(status) + " Answer\r\nContent-Length: " +
                                 std::to_string(size) + "\r\nConnection: close\r\n\r\n" + whole.substr(0, size)};
    });
    URLSessionMediaFetcher fetcher{UrlSessionOptions{}};
    const std::string address = server.url("/v/chunk-1.mp4");
    for (const auto& c : cases) {
        {
            std::lock_guard lock(mutex);
            status = c.status;
            size = c.bodySize;
        }
        const std::string label = std::to_string(c.status) + " with " + std::to_string(c.bodySize) + " bytes";
        try {
            const Bytes got = runBlocking(fetcher.data(boost::urls::url(address), c.range));
            ASSERT_TRUE(c.result) << label << " was accepted";
            EXPECT_EQ(got, bytes(*c.result)) << label;
        } catch (const QuarloError& e) {
            ASSERT_FALSE(c.result) << label << ": " << e.what();
            EXPECT_EQ(e, QuarloError::status(c.status, "GET " + address + c.message)) << label;
        }
    }
    const auto heads = server.heads();
    ASSERT_EQ(heads.size(), std::size(cases));
    EXPECT_THAT(heads[0], StartsWith("GET /v/chunk-1.mp4 HTTP/1.1\r\n"));
    EXPECT_THAT(heads[0], Not(HasSubstr("Range:")));
    EXPECT_THAT(heads[3], HasSubstr("\r\nRange: bytes=100-199\r\n"));
    EXPECT_THAT(heads[9], HasSubstr("\r\nRange: bytes=0-0\r\n"));
}

TEST(MediaFetcher, PassesTransportFailuresUnchanged) {
    int port;
    {
        StandInServer gone;
        port = gone.port();
    }
    URLSessionMediaFetcher fetcher{UrlSessionOptions{}};
    const boost::urls::url address("http://127.0.0.1:" + std::to_string(port) + "/a.m3u8");
    try {
        runBlocking(fetcher.data(address, std::nullopt));
        ADD_FAILURE() << "the fetch succeeded";
    } catch (const UrlError& e) {
        EXPECT_EQ(e.code(), UrlError::Code::cannotConnectToHost);
    }
}

TEST(MediaFetcher, FollowsRedirectionsWithTheRangeAndNamesTheAskedAddress) {
    const std::string whole = bodyOf(1000);
    StandInServer media;
    StandInServer origin;
    media.route("GET", "/v/chunk-1.mp4", [&](const QuarloTest::RecordedRequest&) {
        return QuarloTest::StandInResponse{302, {{"Location", origin.url("/store/chunk-1.mp4")}}, ""};
    });
    origin.route("GET", "/store/chunk-1.mp4", [&](const QuarloTest::RecordedRequest& request) {
        // The server library cuts the range from the whole body.
        if (request.header("Range") == "bytes=100-199") return QuarloTest::StandInResponse{206, {}, whole};
        return QuarloTest::StandInResponse{416, {}, ""};
    });
    URLSessionMediaFetcher fetcher{UrlSessionOptions{}};
    const std::string address = media.url("/v/chunk-1.mp4");
    EXPECT_EQ(runBlocking(fetcher.data(boost::urls::url(address), MediaFetcher::Range{100, 200})),
              bytes(whole.substr(100, 100)));
    try {
        runBlocking(fetcher.data(boost::urls::url(address), MediaFetcher::Range{0, 10}));
        ADD_FAILURE() << "the fetch succeeded";
    } catch (const QuarloError& e) {
        EXPECT_EQ(e, QuarloError::status(416, "GET " + address));
    }
}
