#include "foundation/quarlo_error.h"
#include "platform/log.h"
#include "support/temp_dir.h"
#include "support/thrown_error.h"
#include "support/vimeo_stand_in.h"
#include "vimeo/vimeo_api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

using namespace QuarloCore;
using namespace QuarloTest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Seconds = std::chrono::seconds;

namespace {

// The waits a client asked for, instead of sleeping.
struct Waits {
    std::mutex mutex;
    std::vector<ContinuousClock::duration> list;

    std::vector<Seconds> inSeconds() {
        std::lock_guard lock(mutex);
        std::vector<Seconds> whole;
        for (auto wait : list) whole.push_back(std::chrono::round<Seconds>(wait));
        return whole;
    }
};

Async<void> recordWait(std::shared_ptr<Waits> waits, ContinuousClock::duration wait) {
    {
        std::lock_guard lock(waits->mutex);
        waits->list.push_back(wait);
    }
    co_await checkCancellation();
}

VimeoStandInVideo standInVideo(std::string id, std::string created, bool cold = false) {
    VimeoStandInVideo video;
    video.id = std::move(id);
    video.title = "Video " + video.id;
    video.created = std::move(created);
    video.inColdStorage = cold;
    return video;
}

std::string pageBody(const std::string& items, std::optional<int> total, bool next) {
    std::string body = "{";
    if (total) body += "\"total\":" + std::to_string(*total) + ",";
    body +=
        R"("paging":{"next":)" + std::string(next ? "\"/me/videos?page=2\"" : "null") + R"(},"data":[)" + items + "]}";
    return body;
}

StandInResponse jsonBody(int status, std::string body) {
    return {status, {{"Content-Type", "application/json"}}, body};
}

std::vector<std::string> ids(const std::vector<VimeoVideo>& videos) {
    std::vector<std::string> list;
    for (const auto& video : videos) list.push_back(video.id);
    return list;
}

// The query items of a request target in the order sent.
std::vector<std::string> queryNames(const std::string& target) {
    std::vector<std::string> names;
    const auto question = target.find('?');
    if (question == std::string::npos) return names;
    std::istringstream in(target.substr(question + 1));
    for (std::string item; std::getline(in, item, '&');) names.push_back(item.substr(0, item.find('=')));
    return names;
}

class VimeoClient : public ::testing::Test {
protected:
    VimeoStandIn standIn;
    std::shared_ptr<UrlSession> session = UrlSession::make({16});
    std::shared_ptr<Waits> waits = std::make_shared<Waits>();

    VimeoAPI api(std::string token = vimeoTestToken) const {
        auto recorded = waits;
        return VimeoAPI(std::move(token), session, boost::urls::url(standIn.baseURL()),
                        [recorded](ContinuousClock::duration wait) { return recordWait(recorded, wait); });
    }

    // Requests that the stand-in's checks refuse on purpose.
    std::size_t refusedOnPurpose = 0;

    void TearDown() override {
        EXPECT_EQ(standIn.problems().size(), refusedOnPurpose) << ::testing::PrintToString(standIn.problems());
    }
};

} // namespace

TEST_F(VimeoClient, ReadsTheAccountWithTheTokenAndTheFieldsItNeeds) {
    standIn.setAccount("7", "Ann", "pro");
    const VimeoAccount account = runBlocking(api().account());
    EXPECT_EQ(account.id, "7");
    EXPECT_EQ(account.name, "Ann");
    EXPECT_EQ(account.plan, "pro");
    EXPECT_EQ(account.link->buffer(), "https://vimeo.example/user7");

    const auto requests = standIn.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/me?fields=uri,name,link,account");
    EXPECT_EQ(requests[0].header("Authorization"), std::string("bearer ") + vimeoTestToken);
    EXPECT_EQ(requests[0].header("Accept"), "application/vnd.vimeo.*+json;version=3.4");
    EXPECT_TRUE(requests[0].body.empty());
}

TEST_F(VimeoClient, BuildsItsAddressesFromTheBaseURL) {
    const auto address = [this](const std::string& base) {
        return std::string(VimeoAPI("t", session, boost::urls::url(base))
                               .url({"videos", "12"}, {"uri", "name"}, {{"a", "1"}})
                               .buffer());
    };
    EXPECT_EQ(address("https://api.example/"), "https://api.example/videos/12?fields=uri,name&a=1");
    EXPECT_EQ(address("https://api.example"), "https://api.example/videos/12?fields=uri,name&a=1");
    EXPECT_EQ(address("https://api.example/v3.4/"), "https://api.example/v3.4/videos/12?fields=uri,name&a=1");
    EXPECT_EQ(address("https://api.example/v3.4?x=1#f"), "https://api.example/v3.4/videos/12?fields=uri,name&a=1");
    EXPECT_EQ(VimeoAPI::defaultBaseURL().buffer(), "https://api.vimeo.com");
    for (const char* bad : {"mailto:me@example.com", "/relative", "file:///tmp"}) {
        const VimeoAPI client("t", session, boost::urls::url(bad));
        const auto error = thrownBy<QuarloError>([&]() -> Async<void> { co_await client.account(); });
        EXPECT_EQ(error.description(), std::string("“") + bad + "” is not a valid API URL");
    }
    EXPECT_TRUE(standIn.requests().empty());
}

TEST_F(VimeoClient, NeverShowsTheToken) {
    Log::Capture log;
    const VimeoAPI client = api("secret-token-xyz");
    std::ostringstream text;
    text << client;
    EXPECT_EQ(text.str(), "VimeoAPI(" + standIn.baseURL() + ")");
    EXPECT_EQ(client.description(), text.str());
    const auto error = thrownBy<VimeoError>([&]() -> Async<void> { co_await client.account(); });
    EXPECT_EQ(error.status, 401);
    EXPECT_THAT(error.what(), Not(HasSubstr("secret-token-xyz")));
    for (const auto& line : log.lines()) EXPECT_THAT(line.text, Not(HasSubstr("secret-token-xyz")));
    refusedOnPurpose = 1; // the wrong token
}

TEST_F(VimeoClient, ListsEveryVideoOnceInDateOrderWithTheColdStorageOnes) {
    standIn.setPageSize(2);
    standIn.addVideo(standInVideo("300", "2024-01-03T00:00:00+00:00"));
    standIn.addVideo(standInVideo("100", "2024-01-01T00:00:00+00:00"));
    standIn.addVideo(standInVideo("50", "2024-01-02T00:00:00+00:00", /*cold=*/true));
    standIn.addVideo(standInVideo("200", "2024-01-02T00:00:00+00:00"));
    standIn.addVideo(standInVideo("7", "2024-01-05T00:00:00+00:00", /*cold=*/true));
    VimeoStandInVideo undated = standInVideo("999", "");
    undated.created.reset();
    standIn.addVideo(undated);

    std::vector<VimeoReadProgress> progress;
    const auto videos = runBlocking(api().videos([&](VimeoReadProgress p) { progress.push_back(p); }));
    EXPECT_THAT(ids(videos), ElementsAre("999", "100", "50", "200", "300", "7"));
    const VimeoVideo& cold = videos[2];
    EXPECT_TRUE(cold.isInColdStorage);
    EXPECT_EQ(cold.privacy, VimeoVideo::Privacy::Case::anybody);
    EXPECT_EQ(progress, (std::vector<VimeoReadProgress>{{2, std::nullopt}, {4, std::nullopt}, {6, 6}}));

    const auto listings = standIn.requests("/me/videos");
    ASSERT_EQ(listings.size(), 3u);
    EXPECT_THAT(queryNames(listings[2].target),
                ElementsAre("fields", "sort", "direction", "filter", "page", "per_page"));
    EXPECT_EQ(listings[2].query.find("filter")->second, "cold_storage");
    EXPECT_EQ(listings[2].query.find("page")->second, "1");
    EXPECT_EQ(listings[2].query.find("per_page")->second, "100");
    EXPECT_EQ(listings[1].query.find("page")->second, "2");
    EXPECT_THAT(queryNames(listings[0].target), ElementsAre("fields", "sort", "direction", "page", "per_page"));
    std::string fields;
    for (const auto& field : VimeoAPI::videoFields()) fields += (fields.empty() ? "" : ",") + field;
    EXPECT_EQ(listings[0].query.find("fields")->second, fields);
}

TEST_F(VimeoClient, KeepsTheUnfilteredEntryOfAVideoInBothListings) {
    standIn.addVideo(standInVideo("1", "2024-01-01T00:00:00+00:00"));
    standIn.answerNext(
        R"(/me/videos\?.*filter=cold_storage.*)", 1,
        jsonBody(200, pageBody(R"({"uri":"/videos/1","name":"Cold copy"},{"uri":"/videos/2"})", 2, false)));
    const auto videos = runBlocking(api().videos());
    ASSERT_EQ(videos.size(), 2u);
    EXPECT_EQ(videos[0].id, "2"); // no date: first
    EXPECT_EQ(videos[1].title, "Video 1");
}

TEST_F(VimeoClient, ReadsNoColdStorageVideoWhenVimeoRefusesTheFilterAndFailsOnAnyOtherError) {
    standIn.addVideo(standInVideo("1", "2024-01-01T00:00:00+00:00"));
    standIn.addVideo(standInVideo("2", "2024-01-02T00:00:00+00:00", /*cold=*/true));
    standIn.refuseColdStorageFilter();
    std::vector<VimeoReadProgress> progress;
    EXPECT_THAT(ids(runBlocking(api().videos([&](VimeoReadProgress p) { progress.push_back(p); }))), ElementsAre("1"));
    EXPECT_EQ(progress, (std::vector<VimeoReadProgress>{{1, std::nullopt}}));
    const auto listings = standIn.requests("/me/videos");
    ASSERT_EQ(listings.size(), 2u);
    EXPECT_EQ(listings[1].query.find("filter")->second, "cold_storage");

    const std::string invalid = R"({"error":"You have provided an invalid parameter.","error_code":)";
    const struct {
        StandInResponse answer;
        int status;
    } others[] = {
        {jsonBody(400, invalid + "2205}"), 400},
        {jsonBody(400, R"({"error":"Bad request."})"), 400},
        {jsonBody(403, invalid + "2204}"), 403},
        {jsonBody(404, invalid + "2204}"), 404},
    };
    for (const auto& other : others) {
        standIn.answerNext(R"(/me/videos\?.*filter=cold_storage.*)", 1, other.answer);
        const auto error = thrownBy<VimeoError>([&]() -> Async<void> { co_await api().videos(); });
        EXPECT_EQ(error.status, other.status) << other.answer.body;
        EXPECT_EQ(error.path, "me/videos");
    }
    // The unfiltered listing is not excused either.
    standIn.answerNext(R"(/me/videos\?.*page=1&.*)", 1, jsonBody(400, invalid + "2204}"));
    EXPECT_EQ(thrownBy<VimeoError>([&]() -> Async<void> { co_await api().videos(); }).code, 2204);
}

TEST_F(VimeoClient, ListsAgainWhileAListingFallsShort) {
    standIn.addVideo(standInVideo("1", "2024-01-01T00:00:00+00:00"));
    standIn.addVideo(standInVideo("2", "2024-01-02T00:00:00+00:00"));
    standIn.hideFromListings("2", 1);
    EXPECT_THAT(ids(runBlocking(api().videos())), ElementsAre("1", "2"));
    EXPECT_EQ(standIn.requests("/me/videos").size(), 3u); // twice unfiltered, once cold

    standIn.hideFromListings("2", 3);
    const auto error = thrownBy<QuarloError>([&]() -> Async<void> { co_await api().videos(); });
    EXPECT_EQ(error.description(), "Vimeo gave only 1 of the 2 videos of “me/videos”. Try again in a moment.");
    EXPECT_EQ(standIn.requests("/me/videos").size(), 6u);

    standIn.addVideo(standInVideo("3", "2024-01-03T00:00:00+00:00", /*cold=*/true));
    standIn.hideFromListings("3", 3);
    const auto cold = thrownBy<QuarloError>([&]() -> Async<void> { co_await api().videos(); });
    EXPECT_EQ(cold.description(),
              "Vimeo gave only 0 of the 1 videos of “me/videos?filter=cold_storage”. Try again in a moment.");
}

TEST_F(VimeoClient, CountsRepeatedVideosOnceAndAcceptsAListingWithoutTotal) {
    // Two entries of one video against a total of 2 fall short on every listing.
    standIn.answerNext(R"(/me/videos\?.*page=1&.*)", 3,
                       jsonBody(200, pageBody(R"({"uri":"/videos/5"},{"uri":"/videos/5"})", 2, false)));
    const auto error = thrownBy<QuarloError>([&]() -> Async<void> { co_await api().videos(); });
    EXPECT_EQ(error.description(), "Vimeo gave only 1 of the 2 videos of “me/videos”. Try again in a moment.");

    standIn.answerNext(R"(/me/videos\?.*page=1&.*)", 2,
                       jsonBody(200, pageBody(R"({"uri":"/videos/5"})", std::nullopt, false)));
    const std::size_t before = standIn.requests("/me/videos").size();
    EXPECT_THAT(ids(runBlocking(api().videos())), ElementsAre("5"));
    EXPECT_EQ(standIn.requests("/me/videos").size(), before + 2);
}

TEST_F(VimeoClient, StopsAtAnEmptyPageAndAfterAThousandPages) {
    standIn.answerNext("/me/videos", 1, jsonBody(200, pageBody("", std::nullopt, true)));
    standIn.answerNext("/me/videos", 1, jsonBody(200, pageBody("", std::nullopt, true)));
    EXPECT_TRUE(runBlocking(api().videos()).empty());
    EXPECT_EQ(standIn.requests("/me/videos").size(), 2u);

    standIn.answerNext("/me/videos", 1000, jsonBody(200, pageBody(R"({"uri":"/videos/1"})", std::nullopt, true)));
    const auto error = thrownBy<QuarloError>([&]() -> Async<void> { co_await api().videos(); });
    EXPECT_EQ(error.description(), "Vimeo gave more than 1000 pages of videos");
    EXPECT_EQ(standIn.requests("/me/videos").size(), 1002u);
}

TEST_F(VimeoClient, ReadsOneVideoWithItsDownloads) {
    VimeoStandInVideo video = standInVideo("77", "2024-01-01T00:00:00+00:00");
    video.textTracks.push_back({"en"});
    standIn.addVideo(video);
    const VimeoCurrentVideo current = runBlocking(api().video("77"));
    EXPECT_EQ(current.video.id, "77");
    EXPECT_EQ(current.video.textTrackCount, 1);
    EXPECT_TRUE(current.video.isReady);
    EXPECT_TRUE(current.downloads.empty());
    EXPECT_EQ(standIn.requests().back().path, "/videos/77");

    for (const char* bad : {"", "12a", "1/2", "+1"}) {
        const auto error = thrownBy<QuarloError>([&]() -> Async<void> { co_await api().video(bad); });
        EXPECT_EQ(error.description(), std::string("“") + bad + "” is not a Vimeo video ID");
        const auto tracks = thrownBy<QuarloError>([&]() -> Async<void> { co_await api().textTracks(bad); });
        EXPECT_EQ(tracks.description(), error.description());
    }
    EXPECT_EQ(standIn.requests().size(), 1u);

    const auto missing = thrownBy<VimeoError>([&]() -> Async<void> { co_await api().video("78"); });
    EXPECT_EQ(
        missing.description(),
        "Vimeo GET /videos/78: HTTP 404, The requested video couldn't be found.; The video does not exist.; code 5000");
    EXPECT_EQ(standIn.requests().size(), 2u);
}

TEST_F(VimeoClient, ReadsTheTextTracksOfTheFirstPage) {
    VimeoStandInVideo video = standInVideo("8", "2024-01-01T00:00:00+00:00");
    video.textTracks = {{"fr"}, {"en-x-autogen", "captions"}, {"de", "subtitles", false}};
    standIn.addVideo(video);
    const auto tracks = runBlocking(api().textTracks("8"));
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0].language, "fr");
    EXPECT_EQ(tracks[0].link->buffer(), "https://" + std::string(QuarloTest::vimeoPlayerHost) + "/texttrack/8/0.vtt");
    EXPECT_EQ(tracks[1].kind(), SubtitleTrack::Kind::autoGenerated);
    EXPECT_FALSE(tracks[2].isActive);
    EXPECT_EQ(standIn.requests().back().target, "/videos/8/texttracks?fields=language,type,active,link&per_page=100");
}

TEST_F(VimeoClient, DescribesErrorAnswers) {
    const struct {
        StandInResponse answer;
        std::string text;
    } cases[] = {
        {jsonBody(401, R"({"error":"Bad token."})"), "Vimeo GET /me: HTTP 401, Bad token."},
        {jsonBody(401, R"({"error":"Bad token.","developer_message":"Bad token."})"),
         "Vimeo GET /me: HTTP 401, Bad token."},
        {jsonBody(403, R"({"error":"No.","developer_message":"Scope missing","error_code":8003})"),
         "Vimeo GET /me: HTTP 403, No.; Scope missing; code 8003"},
        {jsonBody(400, R"({"error":5,"developer_message":"Only this","error_code":"x"})"),
         R"(Vimeo GET /me: HTTP 400, the response is not JSON: {"error":5,"developer_message":"Only this","error_code":"x"}; Only this)"},
        {{404, {}, " \n\t "}, "Vimeo GET /me: HTTP 404, the response has no body"},
        {{404, {}, ""}, "Vimeo GET /me: HTTP 404, the response has no body"},
        {{410, {}, "\n<html>" + std::string(300, 'x') + "</html>"},
         "Vimeo GET /me: HTTP 410, the response is not JSON: <html>" + std::string(193, 'x')},
        // A megabyte of message is quoted by its beginning.
        {jsonBody(400, R"({"error":")" + std::string(1 << 20, 'e') + R"(","developer_message":")" +
                           std::string(1 << 20, 'd') + "\"}"),
         "Vimeo GET /me: HTTP 400, " + std::string(200, 'e') + "…; " + std::string(200, 'd') + "…"},
    };
    for (const auto& c : cases) {
        standIn.answerNext("/me", 1, c.answer);
        const auto error = thrownBy<VimeoError>([&]() -> Async<void> { co_await api().account(); });
        EXPECT_EQ(error.description(), c.text);
        EXPECT_EQ(error.what(), c.text);
        EXPECT_EQ(error.status, c.answer.status);
        EXPECT_EQ(error.isAuthorizationFailure(), c.answer.status == 401 || c.answer.status == 403);
    }
    EXPECT_EQ(standIn.requests().size(), std::size(cases));
    EXPECT_TRUE(waits->inSeconds().empty());
}

TEST_F(VimeoClient, RefusesAnAnswerOfAnUnexpectedFormWithoutRetrying) {
    standIn.answerNext("/me/videos", 1, jsonBody(200, R"({"data":[{"uri":"/videos/1"},{"uri":"/users/2"}]})"));
    const auto error = thrownBy<VimeoError>([&]() -> Async<void> { co_await api().videos(); });
    EXPECT_EQ(error.status, 200);
    EXPECT_THAT(error.description(),
                ::testing::StartsWith("Vimeo GET /me/videos: HTTP 200, the response has an unexpected form: "));
    EXPECT_THAT(error.description(), HasSubstr("“/users/2” is not the URI of a video"));
    standIn.answerNext("/me", 1, jsonBody(200, "[1]"));
    EXPECT_THAT(thrownBy<VimeoError>([&]() -> Async<void> { co_await api().account(); }).message,
                ::testing::StartsWith("the response has an unexpected form: "));
    standIn.answerNext("/me", 1, jsonBody(201, "not json"));
    EXPECT_EQ(thrownBy<VimeoError>([&]() -> Async<void> { co_await api().account(); }).status, 201);
    EXPECT_EQ(standIn.requests().size(), 3u);
    EXPECT_TRUE(waits->inSeconds().empty());
}

TEST_F(VimeoClient, RetriesRateLimitsAndServerErrorsAsAsked) {
    // Retry-After of 30 s: one wait of 30 s, then the answer.
    standIn.answerNext("/me", 1, VimeoStandIn::rateLimited("30", std::nullopt));
    EXPECT_EQ(runBlocking(api().account()).id, "4711");
    EXPECT_THAT(waits->inSeconds(), ElementsAre(Seconds(30)));

    // 120 s is more than a retry may wait: thrown at once.
    standIn.answerNext("/me", 1, VimeoStandIn::rateLimited("120", std::nullopt));
    const auto long_ = thrownBy<VimeoError>([&]() -> Async<void> { co_await api().account(); });
    EXPECT_EQ(long_.retryAfter, Seconds(120));
    EXPECT_FALSE(long_.isRetryable());
    EXPECT_EQ(waits->inSeconds().size(), 1u);

    // Without either header: 1, 2, 4, 8 and 8 s, then the sixth answer is thrown.
    waits->list.clear();
    standIn.answerNext("/me", 6, VimeoStandIn::rateLimited(std::nullopt, std::nullopt));
    const std::size_t before = standIn.requests().size();
    const auto spent = thrownBy<VimeoError>([&]() -> Async<void> { co_await api().account(); });
    EXPECT_EQ(spent.status, 429);
    EXPECT_EQ(spent.code, 9000);
    EXPECT_TRUE(spent.isRetryable());
    EXPECT_THAT(waits->inSeconds(), ElementsAre(Seconds(1), Seconds(2), Seconds(4), Seconds(8), Seconds(8)));
    EXPECT_EQ(standIn.requests().size(), before + 6);

    // A reset date that has passed asks for nothing more than the backoff.
    waits->list.clear();
    standIn.answerNext("/me", 1, VimeoStandIn::rateLimited(std::nullopt, "2001-01-01T00:00:00+00:00"));
    standIn.answerNext("/me", 2, {503, {}, "busy"});
    EXPECT_EQ(runBlocking(api().account()).id, "4711");
    EXPECT_THAT(waits->inSeconds(), ElementsAre(Seconds(1), Seconds(2), Seconds(4)));
}

TEST(VimeoErrorAnswer, ReadsTheRetryDelayFromRetryAfterElseTheRateLimitReset) {
    using namespace std::chrono;
    const auto now = sys_days(year(2030) / 1 / 1) + milliseconds(500);
    const auto delay = [&](std::vector<std::pair<std::string, std::string>> headers) {
        UrlResponse response;
        response.status = 429;
        for (auto& [name, value] : headers) response.headers.add(name, value);
        return VimeoAPI::responseError(response, "me", now).retryAfter;
    };
    EXPECT_EQ(delay({{"X-RateLimit-Reset", "2030-01-01T00:00:10+00:00"}}), Seconds(10));
    EXPECT_EQ(delay({{"X-RateLimit-Reset", "2030-01-01T00:00:10Z"}}), Seconds(10));
    EXPECT_EQ(delay({{"X-RateLimit-Reset", "2029-12-31T23:00:00+00:00"}}), Seconds(0));
    EXPECT_EQ(delay({{"Retry-After", "7"}, {"X-RateLimit-Reset", "2030-01-01T00:00:10+00:00"}}), Seconds(7));
    EXPECT_EQ(delay({{"Retry-After", "soon"}, {"X-RateLimit-Reset", "2030-01-01T00:00:10+00:00"}}), Seconds(10));
    EXPECT_EQ(delay({{"Retry-After", "Tue, 01 Jan 2030 00:01:00 GMT"}}), Seconds(60));
    EXPECT_EQ(delay({{"X-RateLimit-Reset", "in a minute"}}), std::nullopt);
    // Dates the clock cannot hold are no dates.
    EXPECT_EQ(delay({{"X-RateLimit-Reset", "9999-03-07T09:15:00+00:00"}}), std::nullopt);
    EXPECT_EQ(delay({{"X-RateLimit-Reset", "2262-04-11T23:47:16.9-23:00"}}), std::nullopt);
    EXPECT_EQ(delay({}), std::nullopt);

    const VimeoError a("GET", "me", 429, "m", std::nullopt, std::nullopt, Seconds(60));
    EXPECT_TRUE(a.isRetryable());
    EXPECT_TRUE(isTransient(std::make_exception_ptr(a)));
    const VimeoError b("GET", "me", 503, "m", std::nullopt, std::nullopt, Seconds(61));
    EXPECT_FALSE(b.isRetryable());
    EXPECT_FALSE(isTransient(std::make_exception_ptr(b)));
    EXPECT_FALSE(isTransient(std::make_exception_ptr(VimeoError("GET", "me", 404, "m"))));
    EXPECT_EQ(suggestedRetryDelay(std::make_exception_ptr(a)), Seconds(60));
    EXPECT_EQ(std::hash<VimeoError>{}(a), std::hash<VimeoError>{}(VimeoError(a)));
    EXPECT_NE(a, b);
}

// ---- Subtitle summaries -----------------------------------------------------------------------

namespace {

class VimeoSummaries : public VimeoClient {
protected:
    std::vector<VimeoVideo> videos;
    std::vector<VimeoAPI::SummaryBatch> batches;

    // `count` videos with one track each, and one without tracks that needs no read.
    void addVideos(int count) {
        for (int i = 1; i <= count; ++i) {
            VimeoStandInVideo video = standInVideo(std::to_string(i), "2024-01-01T00:00:00+00:00");
            video.textTracks = {{"en"}, {"fr-x-autogen", "captions"}};
            standIn.addVideo(video);
            VimeoVideo listed;
            listed.id = video.id;
            listed.textTrackCount = 2;
            videos.push_back(listed);
        }
        VimeoVideo none;
        none.id = "900";
        videos.push_back(none);
        VimeoVideo known = videos.front();
        known.id = "901";
        known.subtitles = VimeoSubtitleSummary{};
        videos.push_back(known);
    }

    std::vector<std::size_t> batchSizes() const {
        std::vector<std::size_t> sizes;
        for (const auto& batch : batches) sizes.push_back(batch.size());
        return sizes;
    }

    Async<void> read(ContinuousClock::duration pause = VimeoAPI::rateLimitPause) {
        co_await api().subtitleSummaries(videos, pause,
                                         [this](VimeoAPI::SummaryBatch batch) { batches.push_back(std::move(batch)); });
    }
};

} // namespace

TEST_F(VimeoSummaries, HandsTheSummariesOverInBatchesOfTen) {
    addVideos(23);
    standIn.answerNext("/videos/7/texttracks", 1, jsonBody(404, R"({"error":"gone"})"));
    runBlocking(read());
    EXPECT_THAT(batchSizes(), ElementsAre(10, 10, 2));
    EXPECT_EQ(batches[0].at("1"), (VimeoSubtitleSummary{{"en"}, true}));
    EXPECT_FALSE(batches[0].contains("7"));
    EXPECT_EQ(standIn.requests(R"(/videos/\d+/texttracks)").size(), 23u);
    EXPECT_TRUE(standIn.requests("/videos/90[01]/texttracks").empty());
}

TEST_F(VimeoSummaries, HandsOverWhatWasReadBeforeAFailure) {
    addVideos(8);
    standIn.answerNext("/videos/5/texttracks", 1, jsonBody(401, R"({"error":"Token revoked."})"));
    const auto error = thrownBy<VimeoError>([&]() -> Async<void> { co_await read(); });
    EXPECT_EQ(error.status, 401);
    EXPECT_THAT(batchSizes(), ElementsAre(4));
    EXPECT_EQ(standIn.requests(R"(/videos/\d+/texttracks)").size(), 5u);

    // A 5xx that stays after the retries fails it too; other statuses only skip the video.
    batches.clear();
    standIn.answerNext("/videos/2/texttracks", 1, jsonBody(403, R"({"error":"Private."})"));
    standIn.answerNext("/videos/3/texttracks", 6, {502, {}, ""});
    EXPECT_EQ(thrownBy<VimeoError>([&]() -> Async<void> { co_await read(); }).status, 502);
    EXPECT_THAT(batchSizes(), ElementsAre(1));
    EXPECT_TRUE(batches[0].contains("1"));
}

TEST_F(VimeoSummaries, WaitsOutARateLimitAndReadsAgain) {
    addVideos(3);
    standIn.answerNext("/videos/2/texttracks", 2, VimeoStandIn::rateLimited("120", std::nullopt));
    runBlocking(read(Seconds(60)));
    EXPECT_THAT(waits->inSeconds(), ElementsAre(Seconds(120), Seconds(120)));
    EXPECT_THAT(batchSizes(), ElementsAre(3));

    // The pause is the least wait.
    waits->list.clear();
    batches.clear();
    standIn.answerNext("/videos/1/texttracks", 1, VimeoStandIn::rateLimited("90", std::nullopt));
    runBlocking(read(Seconds(100)));
    EXPECT_THAT(waits->inSeconds(), ElementsAre(Seconds(100)));
}

TEST_F(VimeoSummaries, CancellingDuringARateLimitWaitHandsOverTheBatch) {
    addVideos(6);
    standIn.answerNext("/videos/5/texttracks", 1, VimeoStandIn::rateLimited("120", std::nullopt));
    // A client that really sleeps.
    const VimeoAPI client(vimeoTestToken, session, boost::urls::url(standIn.baseURL()));
    std::mutex mutex;
    std::vector<VimeoAPI::SummaryBatch> handed;
    std::promise<Outcome<void>> ended;
    const TaskHandle task = spawn<void>(client.subtitleSummaries(videos, VimeoAPI::rateLimitPause,
                                                                 [&](VimeoAPI::SummaryBatch batch) {
                                                                     std::lock_guard lock(mutex);
                                                                     handed.push_back(std::move(batch));
                                                                 }),
                                        [&](Outcome<void> outcome) { ended.set_value(std::move(outcome)); });
    while (standIn.requests("/videos/5/texttracks").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    task.cancel();
    auto done = ended.get_future();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(done.get().cancelled());
    std::lock_guard lock(mutex);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].size(), 4u);
}

TEST_F(VimeoClient, FindsTheFilesBehindTheLinksOfAFreshVideo) {
    const TempDir temp;
    const std::filesystem::path& folder = temp.path();
    std::string media(5000, '\0');
    for (std::size_t i = 0; i < media.size(); ++i) media[i] = static_cast<char>(i % 251);
    {
        std::ofstream(folder / "source.mp4", std::ios::binary) << media;
        std::ofstream(folder / "poster.jpg", std::ios::binary) << "jpeg bytes";
    }
    VimeoStandInVideo video = standInVideo("31", "2024-01-01T00:00:00+00:00");
    video.width = 640;
    video.height = 360;
    video.source = folder / "source.mp4";
    video.thumbnail = folder / "poster.jpg";
    video.textTracks = {{"en"}};
    standIn.addVideo(video);

    const VimeoCurrentVideo current = runBlocking(api().video("31"));
    const auto chosen = VimeoDownload::preferred(current.downloads);
    ASSERT_EQ(current.downloads.size(), 2u);
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(chosen->isSource());
    EXPECT_EQ(chosen->file.byteCount, media.size());
    EXPECT_EQ(chosen->file.size, (PixelSize{640, 360}));
    ASSERT_TRUE(current.video.thumbnail);
    EXPECT_EQ(current.video.thumbnail->size, (PixelSize{640, 360}));

    const auto files = UrlSession::make(standIn.sessionOptions());
    const auto fetch = [&files](const boost::urls::url& link, std::optional<std::string> range,
                                int hops = UrlRequest::outsideRedirects) {
        UrlRequest request;
        request.url = std::string(link.buffer());
        request.maxRedirects = hops;
        if (range) request.headers.set("Range", *range);
        return runBlocking(files->send(request));
    };
    // Each link is on the player host, which redirects it to the file host.
    for (const auto& link : {chosen->link, current.video.thumbnail->link}) {
        EXPECT_EQ(link.host(), vimeoPlayerHost);
        const UrlResponse redirect = fetch(link, std::nullopt, 0);
        EXPECT_EQ(redirect.status, 302);
        EXPECT_THAT(redirect.header("Location").value_or(""), ::testing::StartsWith("https://vod.vimeocdn.test/"));
    }
    const UrlResponse whole = fetch(chosen->link, std::nullopt);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.text(), media);
    EXPECT_EQ(whole.header("Content-Length"), "5000");
    const UrlResponse part = fetch(chosen->link, "bytes=1000-1999");
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.text(), media.substr(1000, 1000));
    EXPECT_EQ(part.header("Content-Range"), "bytes 1000-1999/5000");
    EXPECT_EQ(fetch(current.video.thumbnail->link, std::nullopt).text(), "jpeg bytes");
    const auto tracks = runBlocking(api().textTracks("31"));
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_THAT(fetch(*tracks[0].link, std::nullopt).text(), ::testing::StartsWith("WEBVTT"));
}

TEST(VimeoClientTransport, RetriesAHostThatCannotBeReachedThenPassesTheErrorOn) {
    int port;
    {
        StandInServer gone;
        port = gone.port();
    }
    auto waits = std::make_shared<Waits>();
    const VimeoAPI client(vimeoTestToken, UrlSession::make(),
                          boost::urls::url("http://127.0.0.1:" + std::to_string(port)),
                          [waits](ContinuousClock::duration wait) { return recordWait(waits, wait); });
    const auto error = thrownBy<UrlError>([&]() -> Async<void> { co_await client.account(); });
    EXPECT_EQ(error.code(), UrlError::Code::cannotConnectToHost);
    EXPECT_THAT(waits->inSeconds(), ElementsAre(Seconds(1), Seconds(2), Seconds(4), Seconds(8), Seconds(8)));
}
