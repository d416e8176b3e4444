// The purge for a new media origin: the access check against a bucket on moto and a TLS
// stand-in for the media host, then the purge of the whole host at a Cloudflare stand-in.
#include "cloudflare/cache_purge.h"
#include "cloudflare_stand_in.h"
#include "foundation/bucket.h"
#include "platform/tasks.h"
#include "setup/new_origin_purge.h"
#include "site/site_settings.h"
#include "support/media_host.h"
#include "support/moto_server.h"

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

using namespace QuarloCore;
using namespace QuarloTest;
using namespace std::chrono_literals;

namespace {

constexpr const char* mediaHost = testMediaHost;

StandInResponse allowing(std::string origin) {
    return StandInResponse{200, {{"Access-Control-Allow-Origin", std::move(origin)}}, "#EXTM3U\n"};
}

} // namespace

class PurgeForNewOrigin : public ::testing::Test {
protected:
    PurgeForNewOrigin()
        : media(mediaHostCertificate().certificate.certificate, mediaHostCertificate().certificate.privateKey),
          bucket(bucketOnMoto(MotoServer::shared().newBucket())) {
        media.route("GET", ".*", [this](const RecordedRequest&) {
            std::lock_guard lock(mutex);
            return mediaAnswer;
        });
        cloudflare.route("POST", "/client/v4/zones/z1/purge_cache", [this](const RecordedRequest&) {
            std::lock_guard lock(mutex);
            return purgeAnswer;
        });
        session = sessionReachingMediaHost(static_cast<std::uint16_t>(media.port()));
    }

    MediaCachePurge purge() const {
        CloudflareAPI api(testToken, session, boost::urls::url(cloudflare.url("/client/v4")));
        api.setRetryPolicy({0, 1ms});
        return MediaCachePurge(api, "z1", *Hostname::make(mediaHost));
    }

    void publishAVideo() {
        runBlocking([&]() -> Async<void> {
            co_await bucket->putObject("videos/intro/master.m3u8", RequestBody::fromText("#EXTM3U\n"),
                                       ObjectHeaders::noCacheJSON());
        });
    }
    void answerMedia(StandInResponse response) {
        std::lock_guard lock(mutex);
        mediaAnswer = std::move(response);
    }

    Async<bool> purgeFor(std::shared_ptr<Bucket> on, std::chrono::nanoseconds pollInterval) {
        std::function<void(const std::string&)> onWait = [this](const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        };
        const MediaCachePurge purges = purge();
        co_return co_await purgeForNewOrigin(purges, origin, testSiteSettings("videos"), std::move(on), pollInterval,
                                             0s, onWait);
    }
    bool run(std::shared_ptr<Bucket> on) {
        return runBlocking([&]() -> Async<bool> { co_return co_await purgeFor(std::move(on), 1ms); });
    }
    std::size_t purgesSent() const { return cloudflare.requests().size(); }

    StandInServer cloudflare;
    StandInServer media;
    std::shared_ptr<Bucket> bucket;
    std::shared_ptr<UrlSession> session;
    const WebOrigin origin = *WebOrigin::make("https://embed.example.test");

    std::mutex mutex;
    StandInResponse mediaAnswer = StandInResponse{200, {}, "#EXTM3U\n"};
    StandInResponse purgeAnswer = envelope(R"({"id":"z1"})");
    std::vector<std::string> lines;
};

TEST_F(PurgeForNewOrigin, AnswersWhetherTheOriginIsAllowedAndPurgesTheHostEitherWay) {
    // No published video: nothing to ask the media host, counted as allowed.
    EXPECT_TRUE(run(bucket));
    EXPECT_TRUE(media.requests().empty());
    ASSERT_EQ(purgesSent(), 1u);
    EXPECT_EQ(cloudflare.requests().at(0).body, R"({"prefixes":["media.example.test"]})");

    publishAVideo();
    answerMedia(allowing("https://embed.example.test"));
    EXPECT_TRUE(run(bucket));
    EXPECT_EQ(media.requests().size(), 1u);
    EXPECT_EQ(media.requests().at(0).header("Origin"), "https://embed.example.test");
    EXPECT_EQ(purgesSent(), 2u);

    answerMedia(allowing("https://other.example.test"));
    EXPECT_FALSE(run(bucket));
    EXPECT_EQ(media.requests().size(), 3u); // a first refusal is always asked again
    EXPECT_EQ(lines, (std::vector<std::string>{"Waiting for media.example.test to allow https://embed.example.test."}));
    EXPECT_EQ(purgesSent(), 3u);
}

TEST_F(PurgeForNewOrigin, AFailedCheckCountsAsNotAllowedButAFailedPurgeIsThrown) {
    // A bucket that does not exist: the listing fails, the purge still goes out.
    EXPECT_FALSE(run(bucketOnMoto("no-such-bucket-here")));
    EXPECT_EQ(purgesSent(), 1u);

    {
        std::lock_guard lock(mutex);
        purgeAnswer = failure(403, R"([{"code":10000,"message":"Authentication error"}])");
    }
    answerMedia(allowing("*"));
    publishAVideo();
    const auto error = thrownBy<CloudflareError>([&]() -> Async<void> { co_await purgeFor(bucket, 1ms); });
    EXPECT_EQ(error.status, 403);
}

TEST_F(PurgeForNewOrigin, ACancelledCheckPurgesNothing) {
    publishAVideo();
    std::promise<Outcome<bool>> ended;
    auto task =
        spawn<bool>(purgeFor(bucket, 60s), [&ended](Outcome<bool> outcome) { ended.set_value(std::move(outcome)); });
    const auto started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - started < 5s) {
        {
            std::lock_guard lock(mutex);
            if (!lines.empty()) break;
        }
        std::this_thread::sleep_for(1ms);
    }
    task.cancel();
    auto future = ended.get_future();
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    auto outcome = future.get();
    ASSERT_TRUE(outcome.error);
    EXPECT_THROW(std::rethrow_exception(outcome.error), CancellationError);
    EXPECT_EQ(purgesSent(), 0u);
}
