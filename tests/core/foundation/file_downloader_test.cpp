#include "foundation/file_downloader.h"
#include "foundation/quarlo_error.h"
#include "platform/files.h"
#include "platform/tasks.h"
#include "support/raw_server.h"
#include "support/stand_in_server.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace QuarloCore;
using QuarloTest::RawServer;
using QuarloTest::RecordedRequest;
using QuarloTest::StandInResponse;
using QuarloTest::StandInServer;
using QuarloTest::TempDir;

namespace {

std::string bodyOf(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 26);
    return body;
}

RetryPolicy quickRetries() {
    RetryPolicy policy;
    policy.maxRetries = 3;
    policy.delay = std::chrono::milliseconds(1);
    return policy;
}

class FileDownloaderTest : public ::testing::Test {
protected:
    DownloadedFile download(const std::string& url, std::optional<std::uint64_t> estimate = std::nullopt) {
        return runBlocking(
            downloader->download(boost::urls::url(url), destination, estimate, [this](std::optional<double> f) {
                std::lock_guard lock(mutex);
                fractions.push_back(f);
            }));
    }
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            names.push_back(entry.path().filename());
        return names;
    }

    TempDir folder;
    StandInServer server; // goes after the downloader, which closes its idle connections first
    std::filesystem::path destination = folder / "clip.mp4";
    std::shared_ptr<FileDownloader> downloader = std::make_shared<FileDownloader>(UrlSessionOptions{}, quickRetries());
    std::mutex mutex;
    std::vector<std::optional<double>> fractions;
};

QuarloError quarloError(const std::function<void()>& work) {
    try {
        work();
    } catch (const QuarloError& e) {
        return e;
    }
    throw std::runtime_error("no QuarloError was thrown");
}

} // namespace

TEST(FileDownloaderDelegate, ReportsTheFractionOfTheAnnouncedOrEstimatedTotal) {
    using Delegate = FileDownloader::Delegate;
    const struct {
        std::uint64_t written;
        std::int64_t expected;
        std::optional<std::uint64_t> estimate;
        std::optional<double> fraction;
    } cases[] = {
        {250, 1000, std::nullopt, 0.25},
        {1000, 1000, 9999, 1.0},
        {1000, -1, 4000, 0.25},
        {5000, -1, 4000, 1.0},
        {1, 0, 0, 1.0},
        {7, -1, 0, 1.0},
        {100, -1, std::nullopt, std::nullopt},
        {100, 0, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Delegate::progress(c.written, c.expected, c.estimate), c.fraction)
            << c.written << " of " << c.expected;
}

TEST(FileDownloaderDelegate, ChecksTheStatusAndTheAnnouncedLengthUnlessTheBodyWasEncoded) {
    using Delegate = FileDownloader::Delegate;
    TempDir folder;
    const auto destination = folder / "file.bin";
    const auto temporary = folder / "received";
    auto answer = [](int status, std::int64_t length, bool encoded) {
        UrlDownload download;
        download.status = status;
        download.expectedLength = length;
        download.suggestedFileName = "file.bin";
        if (encoded) download.headers.add("Content-Encoding", "gzip");
        return download;
    };

    writeFileAtomically(destination, std::string_view("earlier"));
    writeFileAtomically(temporary, bodyOf(90));
    EXPECT_EQ(quarloError([&] { Delegate::finish("h", answer(404, 90, false), temporary, destination); }),
              QuarloError::download("h", 404));
    EXPECT_EQ(readTextFile(destination), "earlier") << "a status failure leaves the earlier file";

    EXPECT_EQ(quarloError([&] { Delegate::finish("h", answer(200, 100, false), temporary, destination); }),
              QuarloError::incompleteDownload("h", 90, 100));
    EXPECT_FALSE(std::filesystem::exists(destination));

    writeFileAtomically(destination, std::string_view("earlier"));
    writeFileAtomically(temporary, bodyOf(90));
    EXPECT_EQ(Delegate::finish("h", answer(200, 100, true), temporary, destination),
              (DownloadedFile{destination, 90, "file.bin"}));
    EXPECT_EQ(readTextFile(destination), bodyOf(90));
    EXPECT_FALSE(std::filesystem::exists(temporary));

    writeFileAtomically(temporary, std::string_view());
    EXPECT_EQ(Delegate::finish("h", answer(200, 0, false), temporary, destination).byteCount, 0u);
}

TEST(FileDownloaderDelegate, NamesTheHostOfTheAddress) {
    EXPECT_EQ(FileDownloader::Delegate::host(boost::urls::url("https://vod.example.com:8443/a")), "vod.example.com");
    EXPECT_EQ(FileDownloader::Delegate::host(boost::urls::url("http://xn--caf-dma.example/a")), "xn--caf-dma.example");
    EXPECT_EQ(FileDownloader::Delegate::host(boost::urls::url("file:///a")), "the server");
}

TEST(FileDownloader, UsesTheDefaultRetryPolicy) {
    FileDownloader downloader{UrlSessionOptions{}};
    EXPECT_EQ(downloader.retryPolicy().maxRetries, 3);
    EXPECT_EQ(downloader.retryPolicy().delay, std::chrono::seconds(1));
}

TEST_F(FileDownloaderTest, StreamsTheBodyToTheDestinationWithProgress) {
    const std::string body = bodyOf(3 * 1024 * 1024 + 17);
    server.route("GET", "/files/clip.mp4", [&](const RecordedRequest&) { return StandInResponse{200, {}, body}; });
    writeFileAtomically(destination, std::string_view("earlier"));

    const DownloadedFile file = download(server.url("/files/clip.mp4"), body.size() * 10);
    EXPECT_EQ(file, (DownloadedFile{destination, body.size(), "clip.mp4"}));
    EXPECT_EQ(readTextFile(destination), body);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"clip.mp4"}) << "no temporary file is left";
    ASSERT_FALSE(fractions.empty());
    EXPECT_EQ(fractions.back(), 1.0) << "the announced length, not the estimate, is the total";
    for (std::size_t i = 1; i < fractions.size(); ++i) EXPECT_LE(*fractions[i - 1], *fractions[i]);
    EXPECT_EQ(server.requests().at(0).method, "GET");
}

TEST_F(FileDownloaderTest, WithoutAnAnnouncedLengthReportsAgainstTheEstimateOrNothing) {
    const std::string body = bodyOf(1000);
    RawServer server([&](int) {
        return RawServer::Answer{"HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nConnection: close\r\n\r\n" + body};
    });
    EXPECT_EQ(download(server.url("/v.mp4"), 4000).byteCount, 1000u);
    EXPECT_EQ(fractions.back(), 0.25);
    fractions.clear();
    EXPECT_EQ(download(server.url("/v.mp4")).byteCount, 1000u);
    ASSERT_FALSE(fractions.empty());
    for (const auto& fraction : fractions) EXPECT_FALSE(fraction);
}

TEST_F(FileDownloaderTest, RetriesServerErrorsAndFailsAtOnceOnOthers) {
    const struct {
        int status;
        int failures; // answers with `status` before a 200
        std::size_t requests;
        bool succeeds;
    } cases[] = {
        {503, 100, 4, false},
        {503, 2, 3, true},
        {429, 1, 2, true},
        {404, 100, 1, false},
    };
    for (const auto& c : cases) {
        StandInServer server;
        std::atomic<int> answered{0};
        server.route("GET", "/f", [&](const RecordedRequest&) {
            return answered++ < c.failures ? StandInResponse{c.status, {}, "busy"} : StandInResponse{200, {}, "done"};
        });
        writeFileAtomically(destination, std::string_view("earlier"));
        if (c.succeeds) {
            EXPECT_EQ(download(server.url("/f")).byteCount, 4u) << c.status;
            EXPECT_EQ(readTextFile(destination), "done");
        } else {
            EXPECT_EQ(quarloError([&] { download(server.url("/f")); }), QuarloError::download("127.0.0.1", c.status));
            EXPECT_EQ(readTextFile(destination), "earlier") << c.status;
        }
        EXPECT_EQ(server.requests().size(), c.requests) << c.status << " " << c.failures;
        EXPECT_EQ(folderEntries(), std::vector<std::string>{"clip.mp4"});
        // A new downloader for the next server; this one lets go of its connection now.
        downloader = std::make_shared<FileDownloader>(UrlSessionOptions{}, quickRetries());
    }
}

TEST_F(FileDownloaderTest, DownloadsATruncatedBodyAgain) {
    const std::string body = bodyOf(100);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n";
    RawServer server(
        [&](int connection) { return RawServer::Answer{head + (connection == 0 ? body.substr(0, 90) : body)}; });
    EXPECT_EQ(download(server.url("/v.mp4")).byteCount, 100u);
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(readTextFile(destination), body);
}

TEST_F(FileDownloaderTest, ABodyTruncatedEveryTimeFailsAfterTheRetriesAndLeavesNoFile) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n";
    RawServer server([&](int) { return RawServer::Answer{head + bodyOf(90)}; });
    try {
        download(server.url("/v.mp4"));
        ADD_FAILURE() << "the download succeeded";
    } catch (const UrlError& e) {
        EXPECT_EQ(e.code(), UrlError::Code::networkConnectionLost);
    }
    EXPECT_EQ(server.connections(), 4);
    EXPECT_TRUE(folderEntries().empty());
}

TEST_F(FileDownloaderTest, CancellingWhileTheBodyArrivesStopsWithoutAnotherAttempt) {
    RawServer server([&](int) {
        return RawServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + bodyOf(1000), true};
    });
    std::mutex done;
    std::condition_variable ended;
    std::atomic<bool> progressed{false};
    std::optional<Outcome<DownloadedFile>> result;
    auto task =
        spawn<DownloadedFile>(downloader->download(boost::urls::url(server.url("/v.mp4")), destination, std::nullopt,
                                                   [&](std::optional<double>) { progressed = true; }),
                              [&](Outcome<DownloadedFile> outcome) {
                                  std::lock_guard lock(done);
                                  result = std::move(outcome);
                                  ended.notify_one();
                              });
    while (!progressed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    task.cancel();
    std::unique_lock lock(done);
    ASSERT_TRUE(ended.wait_for(lock, std::chrono::seconds(5), [&] { return result.has_value(); }));
    EXPECT_TRUE(result->cancelled());
    EXPECT_EQ(server.connections(), 1);
    EXPECT_TRUE(folderEntries().empty());
}

TEST_F(FileDownloaderTest, FollowsRedirectionsToAnotherHostAndNamesTheFirstHostInItsErrors) {
    StandInServer cdn;
    UrlSessionOptions options;
    options.connectTo = {{"player.example.test:80", "127.0.0.1:" + std::to_string(server.port())},
                         {"cdn.example.test:80", "127.0.0.1:" + std::to_string(cdn.port())}};
    downloader = std::make_shared<FileDownloader>(options, quickRetries());
    const std::string body = bodyOf(2 * 1024 * 1024 + 3);
    const auto moved = [](std::string location) {
        return [location](const RecordedRequest&) { return StandInResponse{302, {{"Location", location}}, "moved"}; };
    };
    server.route("GET", "/download/1", moved("/progressive/1"));
    server.route("GET", "/progressive/1", moved("http://cdn.example.test/vod/1/clip.mp4?sig=ab"));
    server.route("GET", "/download/gone", moved("http://cdn.example.test/vod/gone.mp4"));
    server.route("GET", "/download/busy", moved("http://cdn.example.test/vod/busy.mp4"));
    cdn.route("GET", "/vod/1/clip.mp4", [&](const RecordedRequest&) { return StandInResponse{200, {}, body}; });
    cdn.route("GET", "/vod/busy.mp4", [](const RecordedRequest&) { return StandInResponse{503, {}, "busy"}; });

    const DownloadedFile file = download("http://player.example.test/download/1");
    EXPECT_EQ(file, (DownloadedFile{destination, body.size(), "clip.mp4"}));
    EXPECT_EQ(readTextFile(destination), body);
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"clip.mp4"});

    EXPECT_EQ(quarloError([&] { download("http://player.example.test/download/gone"); }),
              QuarloError::download("player.example.test", 404));
    EXPECT_EQ(quarloError([&] { download("http://player.example.test/download/busy"); }),
              QuarloError::download("player.example.test", 503));
    EXPECT_EQ(readTextFile(destination), body) << "a failed download leaves the earlier file";
    // Each of the four attempts at the busy file starts again from the first address.
    EXPECT_EQ(server.requests().size(), 2u + 1u + 4u);
    EXPECT_EQ(cdn.requests().size(), 1u + 1u + 4u);
    downloader.reset(); // its connection to the second host goes before that host does
}
