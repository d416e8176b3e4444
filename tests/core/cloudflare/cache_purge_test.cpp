#include "cloudflare/cache_purge.h"
#include "cloudflare_stand_in.h"
#include "library/fixed_poster_purge.h"
#include "platform/tasks.h"

using namespace QuarloCore;
using namespace QuarloTest;

class CachePurge : public CloudflareStandIn {};

TEST_F(CachePurge, SendsNothingForNoPrefixes) {
    runBlocking([&]() -> Async<void> { co_await api().purgeCache("z1", {}); });
    EXPECT_TRUE(requests().empty());
}

TEST_F(CachePurge, SendsThePrefixesInOneRequestAsGiven) {
    route("POST", "/zones/z1/purge_cache", answer(envelope(R"({"id":"z1"})")));
    const std::vector<std::string> prefixes{"media.example.com/videos/b/", "media.example.com/videos/a/",
                                            "media.example.com/videos/a/"};
    runBlocking([&]() -> Async<void> { co_await api().purgeCache("z1", prefixes); });
    const auto sent = onlyRequest();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(
        sent.body,
        R"({"prefixes":["media.example.com/videos/b/","media.example.com/videos/a/","media.example.com/videos/a/"]})");
}

TEST_F(CachePurge, RetriesAServerErrorAndFailsAtOnceOnARefusal) {
    std::atomic<int> calls{0};
    route("POST", "/zones/z1/purge_cache",
          [&](const RecordedRequest&) { return calls++ == 0 ? failure(500) : envelope("{}"); });
    route("POST", "/zones/z2/purge_cache",
          answer(failure(403, R"([{"code":10000,"message":"Authentication error"}])")));
    const std::vector<std::string> prefixes{"media.example.com"};
    runBlocking([&]() -> Async<void> { co_await api().purgeCache("z1", prefixes); });
    EXPECT_EQ(requests().size(), 2u);
    const auto error = thrownBy<CloudflareError>([&]() -> Async<void> { co_await api().purgeCache("z2", prefixes); });
    EXPECT_EQ(error.description(), "Cloudflare POST /zones/z2/purge_cache: HTTP 403, code 10000: Authentication error");
    EXPECT_EQ(requests().size(), 3u);
}

namespace {

LibraryVideo video(LibraryVideo::MetadataFile metadataFile) {
    return {"my-video", "videos/my-video/", std::move(metadataFile), true};
}

VideoMetadata record(bool withPoster) {
    VideoMetadata metadata;
    if (withPoster) metadata.poster = PosterFile("poster-1a2b.jpg", PixelSize{1280, 720});
    return metadata;
}

} // namespace

class MediaPurges : public CloudflareStandIn {
protected:
    void SetUp() override { route("POST", "/zones/z1/purge_cache", answer(envelope(R"({"id":"z1"})"))); }
    MediaCachePurge purge() const { return MediaCachePurge(api(), "z1", *Hostname::make("media.example.com")); }
};

TEST_F(MediaPurges, PurgesTheHostAFolderAndAPoster) {
    const LibraryVideo withPoster = video(LibraryVideo::MetadataFile::valid(record(true)));
    runBlocking([&]() -> Async<void> {
        co_await purge().purgeHostname();
        co_await purge().purge("videos/a b/");
        co_await purgeFixedPoster(purge(), withPoster);
    });
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].body, R"({"prefixes":["media.example.com"]})");
    EXPECT_EQ(sent[1].body, R"({"prefixes":["media.example.com/videos/a b/"]})");
    EXPECT_EQ(sent[2].body, R"({"prefixes":["media.example.com/videos/my-video/poster.jpg"]})");
    EXPECT_EQ(MediaCachePurge::prefix("videos/x/", *Hostname::make("media.example.com")),
              "media.example.com/videos/x/");
}

TEST_F(MediaPurges, PurgesNoPosterOfARecordWithoutOne) {
    const LibraryVideo videos[] = {
        video(LibraryVideo::MetadataFile::valid(record(false))),
        video(LibraryVideo::MetadataFile::unreadable("bad JSON")),
        video(LibraryVideo::MetadataFile::missing()),
    };
    for (const auto& v : videos) runBlocking([&]() -> Async<void> { co_await purgeFixedPoster(purge(), v); });
    EXPECT_TRUE(requests().empty());
}
