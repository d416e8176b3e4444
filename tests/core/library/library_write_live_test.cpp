// Conditional text writes, the site catalogue and poster thumbnails on moto's S3 server.
#include "foundation/quarlo_error.h"
#include "library/home_lists.h"
#include "library_on_moto.h"
#include "media/poster.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/tasks.h"

#include <future>
#include <map>

using namespace LibraryTest;

namespace {

bool isConflict(const std::optional<QuarloError>& error, const std::string& key) {
    return error && error->as<QuarloError::Conflict>() && error->as<QuarloError::Conflict>()->key == key;
}

std::size_t count(const std::vector<RecordedRequest>& requests, const std::string& method) {
    return static_cast<std::size_t>(
        std::count_if(requests.begin(), requests.end(), [&](const RecordedRequest& r) { return r.method == method; }));
}

} // namespace

TEST_F(LibraryOnMoto, WritesTextsWithTheHeadersOfTheirNames) {
    auto write = [&](std::string text, std::string name, std::string key, std::optional<WriteCondition> condition) {
        runBlocking([&]() -> Async<void> { co_await library.writeText(text, name, key, condition); });
    };
    write("#EXTM3U\n", "master.m3u8", "videos/clip/other.txt", std::nullopt);
    EXPECT_EQ(get("videos/clip/other.txt"), "#EXTM3U\n");
    EXPECT_EQ(storedHeaders("videos/clip/other.txt"),
              std::make_pair(std::string("application/vnd.apple.mpegurl"), std::string("public, max-age=300")));
    write("", "manifest.mpd", "videos/clip/manifest.mpd", std::nullopt);
    EXPECT_EQ(get("videos/clip/manifest.mpd"), "");
    EXPECT_EQ(storedHeaders("videos/clip/manifest.mpd").first, "application/dash+xml");
}

TEST_F(LibraryOnMoto, CountsARefusedWriteAsDoneWhenTheBucketHoldsItsBytes) {
    const std::string key = "videos/clip/manifest.mpd";
    auto write = [&](std::string text, std::optional<WriteCondition> condition) {
        return quarloErrorOf([&] {
            runBlocking([&]() -> Async<void> { co_await library.writeText(text, "manifest.mpd", key, condition); });
            throw QuarloError::config("written");
        });
    };
    put(key, "<MPD/>", ObjectHeaders::forMediaFile("manifest.mpd"));
    EXPECT_EQ(write("<MPD/>", WriteCondition::absent())->description(), "written");
    EXPECT_TRUE(isConflict(write("<MPD />", WriteCondition::absent()), key));
    EXPECT_TRUE(isConflict(write("<MPD/>\n", WriteCondition::absent()), key)); // bytes, not meaning

    // Another writer changed the object since its ETag was read.
    const auto tagged =
        runBlocking([&]() -> Async<std::optional<TaggedObject>> { co_return co_await direct->getTaggedObject(key); });
    put(key, "<MPD>other</MPD>");
    EXPECT_TRUE(isConflict(write("<MPD>mine</MPD>", WriteCondition::unchanged(tagged->etag)), key));
    EXPECT_EQ(get(key), "<MPD>other</MPD>");

    // The first attempt landed but its answer was lost; the retry is refused with 412 and the
    // read-back finds the bytes.
    const auto current =
        runBlocking([&]() -> Async<std::optional<TaggedObject>> { co_return co_await direct->getTaggedObject(key); });
    std::atomic<int> puts = 0;
    proxy.setRule([&](const RecordedRequest& request) {
        ProxyAction action;
        if (request.method == "PUT" && puts++ == 0)
            action.answerAfterForwarding = StandInResponse{500, {}, "<Error><Code>InternalError</Code></Error>"};
        return action;
    });
    const auto start = proxy.requests().size();
    EXPECT_EQ(write("<MPD>new</MPD>", WriteCondition::unchanged(current->etag))->description(), "written");
    EXPECT_EQ(puts.load(), 2);
    EXPECT_EQ(count(requestsSince(start), "GET"), 1u);
    EXPECT_EQ(get(key), "<MPD>new</MPD>");

    // A refusal whose object has gone is a conflict; a write without a condition never reads back.
    proxy.answerInstead([](const RecordedRequest& request) { return request.method == "PUT"; },
                        storageError(412, "PreconditionFailed"));
    const std::string gone = "videos/gone/manifest.mpd";
    EXPECT_TRUE(isConflict(quarloErrorOf([&] {
                               const std::optional<WriteCondition> condition = WriteCondition::unchanged("\"x\"");
                               runBlocking([&]() -> Async<void> {
                                   co_await library.writeText("<MPD/>", "manifest.mpd", gone, condition);
                               });
                           }),
                           gone));
    const auto unconditional = proxy.requests().size();
    const auto error = write("<MPD/>", std::nullopt);
    ASSERT_TRUE(error && error->as<QuarloError::Status>());
    EXPECT_EQ(error->as<QuarloError::Status>()->code, 412);
    EXPECT_EQ(count(requestsSince(unconditional), "GET"), 0u);
}

TEST_F(LibraryOnMoto, WritesTheCatalogueOfTheLibrary) {
    auto full = record("A film");
    full.details = VideoDetails("A film", "ref", "See https://example.com/a", VideoVisibility::public_);
    full.poster = PosterFile("poster-0a1b2c3d.jpg", {1920, 1080});
    putVideo("b-film", full);
    putVideo("a-secret", record("Secret", VideoVisibility::unlisted));
    putVideo("c-bare", std::nullopt);
    putVideo("d-half", record("Half"), false);
    put("videos/e-broken/video.json", "{", ObjectHeaders::noCacheJSON());
    put("videos/e-broken/master.m3u8", "#EXTM3U\n");

    const auto catalog = runBlocking([&]() -> Async<Catalog> { co_return co_await library.writeCatalog(); });
    std::vector<std::string> folders;
    for (const auto& entry : catalog.entries) folders.push_back(entry.folder);
    EXPECT_EQ(folders, (std::vector<std::string>{"a-secret", "b-film", "c-bare"}));
    EXPECT_EQ(catalog.entries[0].visibility, VideoVisibility::unlisted);
    EXPECT_EQ(get("_quarlo/catalog.json"), text(catalog.jsonData()));
    EXPECT_EQ(get("_quarlo/catalog.json"), R"({
  "version" : 2,
  "videos" : [
    {
      "created" : "2025-03-07T09:15:00Z",
      "duration" : 4,
      "folder" : "a-secret",
      "height" : 240,
      "title" : "Secret",
      "updated" : "2025-03-07T09:15:00Z",
      "visibility" : "unlisted",
      "width" : 320
    },
    {
      "created" : "2025-03-07T09:15:00Z",
      "description" : "See https://example.com/a",
      "duration" : 4,
      "folder" : "b-film",
      "height" : 240,
      "poster" : "poster-0a1b2c3d.jpg",
      "title" : "A film",
      "updated" : "2025-03-07T09:15:00Z",
      "visibility" : "public",
      "width" : 320
    },
    {
      "folder" : "c-bare",
      "title" : "c-bare",
      "visibility" : "public"
    }
  ]
})");
    EXPECT_EQ(storedHeaders("_quarlo/catalog.json"),
              std::make_pair(std::string("application/json"), std::string("no-cache")));
    // Beside it, the home page's list of each order, naming it by its ETag.
    const auto etag = runBlocking(
        [&]() -> Async<std::optional<std::string>> { co_return co_await direct->objectETag("_quarlo/catalog.json"); });
    ASSERT_TRUE(etag);
    for (const auto order : HomeLists::orders) {
        const auto key = HomeLists::key(order);
        EXPECT_EQ(get(key), text(HomeLists::data(catalog, order, *etag))) << key;
        EXPECT_EQ(storedHeaders(key),
                  std::make_pair(std::string("text/plain; charset=utf-8"), std::string("no-cache")));
    }
    EXPECT_TRUE(
        get("_quarlo/home/newest.txt")->starts_with("{\"catalog\":\"" + etag->substr(1, etag->size() - 2) + "\","));
}

TEST_F(LibraryOnMoto, RetriesTheCatalogueWriteOnlyForTransientFailures) {
    putVideo("clip", record("Clip"));
    const auto writes = proxy.answerInstead(
        [](const RecordedRequest& request) {
            return request.method == "PUT" && request.path.ends_with("/_quarlo/catalog.json");
        },
        slowDown(), 3);
    runBlocking([&]() -> Async<Catalog> { co_return co_await library.writeCatalog(); });
    EXPECT_EQ(writes->load(), 4);
    EXPECT_TRUE(get("_quarlo/catalog.json"));

    proxy.answerInstead([](const RecordedRequest& request) { return request.method == "PUT"; }, accessDenied());
    const auto start = proxy.requests().size();
    const auto error =
        quarloErrorOf([&] { runBlocking([&]() -> Async<Catalog> { co_return co_await library.writeCatalog(); }); });
    ASSERT_TRUE(error && error->as<QuarloError::Status>());
    EXPECT_EQ(error->as<QuarloError::Status>()->code, 403);
    EXPECT_EQ(count(requestsSince(start), "PUT"), 1u);
}

// Two computers rebuild at once; the write of one (this fixture's library, through the proxy)
// is held back until the other's rebuild has landed.
TEST_F(LibraryOnMoto, ARebuildHeldBackBehindANewerOneLandsOnlyFromAFreshRead) {
    const Library other(Destination(direct, "videos"), fastOptions(), nullptr);
    auto isCatalogWrite = [](const RecordedRequest& request) {
        return request.method == "PUT" && request.path.ends_with("/_quarlo/catalog.json");
    };
    auto visibilities = [&] {
        std::map<std::string, VideoVisibility> found;
        const auto stored = get("_quarlo/catalog.json");
        if (!stored) return found;
        const json::value document = parseJson(*stored);
        for (const json::value& entry : document.at("videos").as_array())
            found[std::string(entry.at("folder").as_string())] =
                entry.at("visibility").as_string() == "public" ? VideoVisibility::public_ : VideoVisibility::unlisted;
        return found;
    };
    // While this computer's first catalogue write is held, `meanwhile` runs on the other one.
    auto raceWith = [&](const std::function<void()>& meanwhile) {
        std::promise<void> arrived, release;
        auto go = release.get_future().share();
        auto held = std::make_shared<std::atomic<bool>>(false);
        proxy.setRule([&, go, held](const RecordedRequest& request) {
            if (isCatalogWrite(request) && !held->exchange(true)) {
                arrived.set_value();
                go.wait();
            }
            return ProxyAction{};
        });
        auto rebuild = std::async(std::launch::async, [&] {
            return runBlocking([&]() -> Async<Catalog> { co_return co_await library.writeCatalog(); });
        });
        arrived.get_future().wait();
        meanwhile();
        release.set_value();
        rebuild.get();
        proxy.setRule({});
    };
    putVideo("alpha", record("Alpha"));
    runBlocking([&]() -> Async<Catalog> { co_return co_await other.writeCatalog(); });

    // The other computer publishes "beta" and rebuilds while this one's older rebuild waits.
    raceWith([&] {
        putVideo("beta", record("Beta"));
        runBlocking([&]() -> Async<Catalog> { co_return co_await other.writeCatalog(); });
    });
    EXPECT_EQ(visibilities(), (std::map<std::string, VideoVisibility>{{"alpha", VideoVisibility::public_},
                                                                      {"beta", VideoVisibility::public_}}));

    // The other computer makes "alpha" unlisted and rebuilds.
    raceWith([&] {
        putRecord("alpha", record("Alpha", VideoVisibility::unlisted));
        runBlocking([&]() -> Async<Catalog> { co_return co_await other.writeCatalog(); });
    });
    EXPECT_EQ(visibilities(), (std::map<std::string, VideoVisibility>{{"alpha", VideoVisibility::unlisted},
                                                                      {"beta", VideoVisibility::public_}}));
    // Each held write was refused and followed by one from a fresh read.
    const auto requests = proxy.requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), isCatalogWrite), 4);
}

// Two computers rebuild at once; this one (through the proxy) is held back after its catalogue
// landed, while writing its lists, until the other's whole rebuild has landed: at the list's
// write, or at its look at the catalogue in place that follows the read of the list's ETag.
TEST_F(LibraryOnMoto, ListsHeldBackBehindANewerRebuildLeaveTheNewerOnesInPlace) {
    const Library other(Destination(direct, "videos"), fastOptions(), nullptr);
    const auto isList = [](const RecordedRequest& request) {
        return request.path.find("/_quarlo/home/") != std::string::npos;
    };
    const auto isCatalog = [](const RecordedRequest& request) {
        return request.path.ends_with("/_quarlo/catalog.json");
    };
    using Hold = std::function<bool(const RecordedRequest&, bool listSeen)>;
    const std::pair<std::string, Hold> holds[] = {
        {"the list's write", [&](const RecordedRequest& r, bool) { return r.method == "PUT" && isList(r); }},
        {"the look at the catalogue",
         [&](const RecordedRequest& r, bool listSeen) { return r.method == "HEAD" && isCatalog(r) && listSeen; }},
    };
    putVideo("alpha", record("Alpha"));
    int published = 0;
    for (const auto& [what, hold] : holds) {
        std::promise<void> arrived, release;
        auto go = release.get_future().share();
        auto held = std::make_shared<std::atomic<bool>>(false);
        auto listSeen = std::make_shared<std::atomic<bool>>(false);
        proxy.setRule([&, go, held, listSeen](const RecordedRequest& request) {
            if (hold(request, listSeen->load()) && !held->exchange(true)) {
                arrived.set_value();
                go.wait();
            }
            if (isList(request)) listSeen->store(true);
            return ProxyAction{};
        });
        auto rebuild = std::async(std::launch::async, [&] {
            return runBlocking([&]() -> Async<Catalog> { co_return co_await library.writeCatalog(); });
        });
        arrived.get_future().wait();
        const std::string folder = "beta-" + std::to_string(++published);
        putVideo(folder, record("Beta"));
        const Catalog newer = runBlocking([&]() -> Async<Catalog> { co_return co_await other.writeCatalog(); });
        release.set_value();
        rebuild.get();
        proxy.setRule({});

        const auto etag = runBlocking([&]() -> Async<std::optional<std::string>> {
            co_return co_await direct->objectETag("_quarlo/catalog.json");
        });
        ASSERT_TRUE(etag) << what;
        EXPECT_EQ(get("_quarlo/catalog.json"), text(newer.jsonData())) << what;
        for (const auto order : HomeLists::orders)
            EXPECT_EQ(get(HomeLists::key(order)), text(HomeLists::data(newer, order, *etag)))
                << what << ", " << HomeLists::key(order);
    }
}

TEST_F(LibraryOnMoto, ARebuildRefusedAgainAndAgainEndsInAConflict) {
    putVideo("clip", record("Clip"));
    proxy.answerInstead([](const RecordedRequest& request) { return request.method == "PUT"; },
                        storageError(412, "PreconditionFailed"));
    const auto error =
        quarloErrorOf([&] { runBlocking([&]() -> Async<Catalog> { co_return co_await library.writeCatalog(); }); });
    EXPECT_TRUE(isConflict(error, "_quarlo/catalog.json"));
    EXPECT_FALSE(get("_quarlo/catalog.json"));
}

TEST_F(LibraryOnMoto, MakesPosterThumbnailsAndKeepsThemInTheCache) {
    const auto poster = Poster::fromJPEG(jpegImage(800, 600));
    putVideo("clip", withPosterName(record("Clip"), poster.name));
    put("videos/clip/" + poster.name, text(poster.jpeg), ObjectHeaders::immutableJPEG());
    const auto video = readVideo("clip");
    auto thumbnail = [&](const LibraryVideo& v, int size, const Library& from) {
        return runBlocking([&]() -> Async<std::optional<Bytes>> { co_return co_await from.posterThumbnail(v, size); });
    };

    const auto large = thumbnail(video, 560, library);
    ASSERT_TRUE(large);
    EXPECT_EQ(JPEGCodec::header(*large), (JPEGCodec::Header{560, 420}));
    const auto stem = LibraryCache::thumbnailName("videos/clip/" + poster.name, *bucket);
    const auto file = dir / "site" / "poster-thumbnails" / (stem + "-560.jpg");
    EXPECT_EQ(readFile(file), *large);
    const auto small = thumbnail(video, 280, library);
    EXPECT_EQ(JPEGCodec::header(*small), (JPEGCodec::Header{280, 210}));
    EXPECT_TRUE(std::filesystem::exists(file.parent_path() / (stem + "-280.jpg")));

    // A kept thumbnail is read from its file without a request.
    auto start = proxy.requests().size();
    EXPECT_EQ(thumbnail(video, 560, library), large);
    EXPECT_EQ(proxy.requests().size(), start);
    // A poster smaller than the size is not enlarged.
    EXPECT_EQ(JPEGCodec::header(*thumbnail(video, 1000, library)), (JPEGCodec::Header{800, 600}));

    // The sweep of the next full read keeps them; a cleared cache writes no file made before it.
    read();
    EXPECT_TRUE(std::filesystem::exists(file));
    cache->clear();
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(LibraryOnMoto, FetchesThumbnailsWithoutStoringThemWhereNoFileMayBeKept) {
    const auto poster = Poster::fromJPEG(jpegImage(400, 400));
    putVideo("alias", withPosterName(record("Alias"), "poster.jpg"));
    put("videos/alias/poster.jpg", text(poster.jpeg), ObjectHeaders::posterJPEG());
    const auto alias = readVideo("alias");
    const auto made =
        runBlocking([&]() -> Async<std::optional<Bytes>> { co_return co_await library.posterThumbnail(alias, 100); });
    ASSERT_TRUE(made);
    EXPECT_EQ(JPEGCodec::header(*made), (JPEGCodec::Header{100, 100}));
    EXPECT_FALSE(std::filesystem::exists(dir / "site" / "poster-thumbnails"));

    Library uncached(library.destination, library.options, nullptr);
    putVideo("plain", withPosterName(record("Plain"), poster.name));
    put("videos/plain/" + poster.name, text(poster.jpeg));
    const auto plain = readVideo("plain");
    for (int round = 0; round < 2; ++round) {
        const auto start = proxy.requests().size();
        EXPECT_TRUE(runBlocking(
            [&]() -> Async<std::optional<Bytes>> { co_return co_await uncached.posterThumbnail(plain, 100); }));
        EXPECT_EQ(count(requestsSince(start), "GET"), 1u);
    }

    // Bytes that are no image come back unchanged; a poster that is not there, or no record, gives none.
    putVideo("odd", withPosterName(record("Odd"), "poster-99999999.jpg"));
    put("videos/odd/poster-99999999.jpg", "not a picture");
    EXPECT_EQ(runBlocking([&]() -> Async<std::optional<Bytes>> {
                  co_return co_await library.posterThumbnail(readVideo("odd"), 100);
              }),
              bytes("not a picture"));
    putVideo("lost", withPosterName(record("Lost"), "poster-88888888.jpg"));
    EXPECT_EQ(runBlocking([&]() -> Async<std::optional<Bytes>> {
                  co_return co_await library.posterThumbnail(readVideo("lost"), 100);
              }),
              std::nullopt);
    putVideo("none", std::nullopt);
    const auto start = proxy.requests().size();
    EXPECT_EQ(runBlocking([&]() -> Async<std::optional<Bytes>> {
                  co_return co_await library.posterThumbnail(readVideo("none"), 100);
              }),
              std::nullopt);
    EXPECT_EQ(count(requestsSince(start), "GET"), 1u); // the record read of readVideo only
}
