// The media access check against a bucket on moto and a TLS stand-in for the media host, which
// the session reaches through a connection override.
#include "foundation/bucket.h"
#include "foundation/quarlo_error.h"
#include "platform/tasks.h"
#include "platform/url_session.h"
#include "setup/media_access_check.h"
#include "support/media_host.h"
#include "support/moto_server.h"
#include "support/stand_in_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

using namespace QuarloCore;
using namespace std::chrono_literals;
using QuarloTest::MotoServer;
using QuarloTest::RecordedRequest;
using QuarloTest::StandInResponse;
using QuarloTest::StandInServer;
using Result = MediaAccessCheck::Result;

namespace {

using QuarloTest::bucketOnMoto;
using QuarloTest::testSiteSettings;

constexpr const char* mediaHost = QuarloTest::testMediaHost;
constexpr const char* pageOrigin = "https://app.example.test";

class MediaAccessCheckTest : public ::testing::Test {
protected:
    MediaAccessCheckTest()
        : bucket(bucketOnMoto(MotoServer::shared().newBucket())),
          media(QuarloTest::mediaHostCertificate().certificate.certificate,
                QuarloTest::mediaHostCertificate().certificate.privateKey) {
        media.route("GET", ".*", [this](const RecordedRequest&) {
            std::function<StandInResponse(int)> answer;
            int number = 0;
            {
                std::lock_guard lock(mutex);
                answer = answerFor;
                number = ++answered;
            }
            return answer(number);
        });
        session = sessionTo(static_cast<std::uint16_t>(media.port()));
    }

    static std::shared_ptr<UrlSession> sessionTo(std::uint16_t port) {
        return QuarloTest::sessionReachingMediaHost(port);
    }

    // The media host's answer to its n-th request (from 1).
    void answer(std::function<StandInResponse(int)> f) {
        std::lock_guard lock(mutex);
        answerFor = std::move(f);
    }
    void answerAlways(StandInResponse response) {
        answer([response](int) { return response; });
    }

    void put(const std::string& key) {
        runBlocking([&]() -> Async<void> {
            co_await bucket->putObject(key, RequestBody::fromText("#EXTM3U\n"), ObjectHeaders::noCacheJSON());
        });
    }

    MediaAccessCheck check(std::string path, std::optional<WebOrigin> origin = WebOrigin::make(pageOrigin),
                           std::chrono::nanoseconds pollInterval = 1ms, std::chrono::nanoseconds timeout = 0s) {
        return MediaAccessCheck(bucket, testSiteSettings(std::move(path)), std::move(origin), session, pollInterval,
                                timeout);
    }

    Result run(const MediaAccessCheck& check) {
        std::function<void(const std::string&)> onWait = [this](const std::string& line) { lines.push_back(line); };
        return runBlocking([&]() -> Async<Result> { co_return co_await check.run(onWait); });
    }

    std::optional<std::string> findPlaylist(const MediaAccessCheck& check) {
        return runBlocking(
            [&]() -> Async<std::optional<std::string>> { co_return co_await check.findMasterPlaylist(); });
    }

    std::shared_ptr<Bucket> bucket;
    StandInServer media;
    std::shared_ptr<UrlSession> session;
    std::vector<std::string> lines;

    std::mutex mutex;
    std::function<StandInResponse(int)> answerFor = [](int) { return StandInResponse{200, {}, "#EXTM3U\n"}; };
    int answered = 0;
};

const std::string playlistURL = std::string("https://") + mediaHost + "/videos/intro/master.m3u8";

StandInResponse withAllowOrigin(std::string value, int status = 200) {
    return StandInResponse{status, {{"Access-Control-Allow-Origin", std::move(value)}}, "#EXTM3U\n"};
}

} // namespace

TEST_F(MediaAccessCheckTest, FindsOnlyAPlaylistDirectlyInsideAValidFolderUnderThePath) {
    const std::vector<std::string> decoys = {
        "videos/-intro/master.m3u8", "videos/intro-/master.m3u8", "videos/a--b/master.m3u8",
        "videos/Intro/master.m3u8",  "videos/in_tro/master.m3u8", "videos/a/b/master.m3u8",
        "videos/master.m3u8",        "videos//master.m3u8",       "videos/a/master.m3u8.old",
        "videos/a/video.json",       "other/intro/master.m3u8",   "videos-old/intro/master.m3u8",
    };
    for (const auto& key : decoys) put(key);
    answerAlways(withAllowOrigin("*"));

    EXPECT_EQ(findPlaylist(check("videos")), std::nullopt);
    EXPECT_EQ(run(check("videos")), Result::noVideo());
    EXPECT_EQ(run(check("nothing-here")), Result::noVideo());
    EXPECT_TRUE(media.requests().empty());
    EXPECT_TRUE(lines.empty());

    // With a valid folder beside the decoys, the first in the storage's order is the one.
    put("videos/zz-last/master.m3u8");
    put("videos/intro/master.m3u8");
    EXPECT_EQ(findPlaylist(check("videos")), "videos/intro/master.m3u8");
    EXPECT_EQ(findPlaylist(check(" /videos/ ")), "videos/intro/master.m3u8");
    EXPECT_EQ(run(check("videos")), Result::allowed());
    ASSERT_EQ(media.requests().size(), 1u);
    EXPECT_EQ(media.requests()[0].path, "/videos/intro/master.m3u8");
}

TEST_F(MediaAccessCheckTest, AnEmptyPathTakesTheFoldersFromTheBucketsRoot) {
    put("_quarlo/site.json");
    put("a/b/master.m3u8");
    put("intro/master.m3u8");
    EXPECT_EQ(findPlaylist(check("")), "intro/master.m3u8");
    EXPECT_EQ(findPlaylist(check(" / ")), "intro/master.m3u8");
    EXPECT_EQ(run(check("videos")), Result::noVideo());
    EXPECT_TRUE(media.requests().empty());
}

TEST_F(MediaAccessCheckTest, AllowsOnlyAStarOrExactlyTheOriginWhateverTheStatus) {
    put("videos/intro/master.m3u8");
    struct Case {
        const char* name;
        StandInResponse response;
        bool allowed;
    };
    const Case cases[] = {
        {"star", withAllowOrigin("*"), true},
        {"exact origin", withAllowOrigin(pageOrigin), true},
        {"404 with star", withAllowOrigin("*", 404), true},
        {"403 with the origin", withAllowOrigin(pageOrigin, 403), true},
        {"trailing slash", withAllowOrigin(std::string(pageOrigin) + "/"), false},
        {"other letter case", withAllowOrigin("https://App.example.test"), false},
        {"another origin", withAllowOrigin("https://other.example.test"), false},
        {"no header", StandInResponse{200, {}, "#EXTM3U\n"}, false},
        {"500 without header", StandInResponse{500, {}, "oops"}, false},
    };
    for (const auto& c : cases) {
        answerAlways(c.response);
        const std::size_t before = media.requests().size();
        lines.clear();
        const auto result = run(check("videos"));
        const std::size_t asked = media.requests().size() - before;
        if (c.allowed) {
            EXPECT_EQ(result, Result::allowed()) << c.name;
            EXPECT_EQ(asked, 1u) << c.name;
            EXPECT_TRUE(lines.empty()) << c.name;
        } else {
            EXPECT_EQ(result, Result::blocked(playlistURL)) << c.name;
            EXPECT_EQ(asked, 2u) << c.name;
        }
    }
}

TEST_F(MediaAccessCheckTest, FollowsARedirectionOfTheMediaHostWithTheOrigin) {
    put("videos/intro/master.m3u8");
    answer([](int n) {
        return n == 1 ? StandInResponse{302, {{"Location", "/moved/master.m3u8"}}, "moved"}
                      : withAllowOrigin(pageOrigin);
    });
    EXPECT_EQ(run(check("videos")), Result::allowed());
    EXPECT_TRUE(lines.empty());
    const auto requests = media.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/moved/master.m3u8");
    EXPECT_EQ(requests[1].header("Origin"), pageOrigin);
}

TEST_F(MediaAccessCheckTest, WithNoTimeLeftAsksTwiceWithOnePauseAndFreshQueries) {
    put("videos/intro/master.m3u8");
    answerAlways(withAllowOrigin("https://other.example.test"));

    const auto result = run(check("videos"));
    ASSERT_NE(result.blockedCase(), nullptr);
    EXPECT_EQ(result.blockedCase()->url, playlistURL);
    EXPECT_EQ(lines, std::vector<std::string>{"Waiting for media.example.test to allow https://app.example.test."});

    const auto requests = media.requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    std::set<std::string> checks;
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.path, "/videos/intro/master.m3u8");
        EXPECT_EQ(request.header("Origin"), pageOrigin);
        EXPECT_EQ(request.header("Host"), mediaHost);
        ASSERT_EQ(request.query.size(), 1u) << request.target;
        ASSERT_EQ(request.query.begin()->first, "quarlo-check");
        const std::string value = request.query.begin()->second;
        EXPECT_TRUE(std::regex_match(value, uuid)) << value;
        checks.insert(value);
    }
    EXPECT_EQ(checks.size(), 2u);
}

TEST_F(MediaAccessCheckTest, AsksAgainAfterEachPauseUntilTheOriginIsAllowed) {
    put("videos/intro/master.m3u8");
    answer([](int n) { return n < 4 ? StandInResponse{200, {}, "#EXTM3U\n"} : withAllowOrigin(pageOrigin); });

    EXPECT_EQ(run(check("videos", WebOrigin::make(pageOrigin), 2ms, 30s)), Result::allowed());
    EXPECT_EQ(media.requests().size(), 4u);
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines) EXPECT_EQ(line, "Waiting for media.example.test to allow https://app.example.test.");
}

TEST_F(MediaAccessCheckTest, GivesUpAfterTheTimeLimitWithOneLinePerPause) {
    put("videos/intro/master.m3u8");
    answerAlways(StandInResponse{200, {}, "#EXTM3U\n"});

    // Every pause lasts at least the poll interval, and the time left is tested after each
    // request, so 100 ms with pauses of 20 ms allow at most six requests.
    EXPECT_EQ(run(check("videos", WebOrigin::make(pageOrigin), 20ms, 100ms)), Result::blocked(playlistURL));
    const std::size_t asked = media.requests().size();
    EXPECT_GE(asked, 2u);
    EXPECT_LE(asked, 6u);
    EXPECT_EQ(lines.size(), asked - 1);

    // A second run starts afresh.
    lines.clear();
    EXPECT_EQ(run(check("videos")), Result::blocked(playlistURL));
    EXPECT_EQ(media.requests().size(), asked + 2);
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(MediaAccessCheckTest, WithoutAnOriginSendsThePageHostsOrigin) {
    put("videos/intro/master.m3u8");
    answerAlways(withAllowOrigin("https://watch.example.test"));

    const auto made = check("videos", std::nullopt);
    EXPECT_EQ(made.origin, "https://watch.example.test");
    EXPECT_EQ(run(made), Result::allowed());
    ASSERT_EQ(media.requests().size(), 1u);
    EXPECT_EQ(media.requests()[0].header("Origin"), "https://watch.example.test");
}

TEST_F(MediaAccessCheckTest, AFailedRequestEndsTheCheckWithItsError) {
    put("videos/intro/master.m3u8");
    std::uint16_t closedPort = 0;
    {
        StandInServer gone;
        closedPort = static_cast<std::uint16_t>(gone.port());
    }
    session = sessionTo(closedPort);
    try {
        run(check("videos", WebOrigin::make(pageOrigin), 1ms, 10s));
        ADD_FAILURE() << "the check did not fail";
    } catch (const UrlError& error) {
        EXPECT_EQ(error.code(), UrlError::Code::cannotConnectToHost) << error.what();
    }
    EXPECT_TRUE(lines.empty());
}

TEST_F(MediaAccessCheckTest, AFailedListingEndsTheCheckWithItsError) {
    bucket = bucketOnMoto("no-such-bucket-for-the-check");
    try {
        run(check("videos"));
        ADD_FAILURE() << "the check did not fail";
    } catch (const QuarloError& error) {
        EXPECT_EQ(error.description(), "The site\u2019s bucket does not exist in the storage.");
    }
    EXPECT_TRUE(media.requests().empty());
}

TEST_F(MediaAccessCheckTest, CancellingDuringAPauseOrARequestEndsPromptlyWithCancellation) {
    put("videos/intro/master.m3u8");
    struct Case {
        const char* name;
        std::chrono::milliseconds answerDelay;
    };
    const Case cases[] = {{"during a pause", 0ms}, {"during a request", 3000ms}};
    for (const auto& c : cases) {
        const auto delay = c.answerDelay;
        answer([delay](int) {
            std::this_thread::sleep_for(delay);
            return StandInResponse{200, {}, "#EXTM3U\n"};
        });
        const std::size_t before = media.requests().size();
        const auto made = check("videos", WebOrigin::make(pageOrigin), 60s, 60s);
        std::atomic<int> waits{0};
        std::function<void(const std::string&)> onWait = [&waits](const std::string&) { ++waits; };
        std::promise<Outcome<Result>> ended;
        auto task =
            spawn<Result>(made.run(onWait), [&ended](Outcome<Result> outcome) { ended.set_value(std::move(outcome)); });
        auto future = ended.get_future();

        // Cancel once the first request has arrived (and, for the pause, been answered).
        const auto started = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - started < 5s) {
            if (delay == 0ms ? waits.load() > 0 : media.requests().size() > before) break;
            std::this_thread::sleep_for(1ms);
        }
        const auto cancelled = std::chrono::steady_clock::now();
        task.cancel();
        ASSERT_EQ(future.wait_for(5s), std::future_status::ready) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 2s) << c.name;
        auto outcome = future.get();
        ASSERT_TRUE(outcome.error) << c.name;
        EXPECT_THROW(std::rethrow_exception(outcome.error), CancellationError) << c.name;
        EXPECT_EQ(waits.load(), delay == 0ms ? 1 : 0) << c.name;
    }
}
