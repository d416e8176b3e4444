// Reading a library from moto's S3 server: folder states, the cache, progress, the log line,
// the parallel listing and the retry rule.
#include "foundation/quarlo_error.h"
#include "library_on_moto.h"
#include "platform/log.h"
#include "platform/task_group.h"

#include <regex>

using namespace LibraryTest;

namespace {

std::vector<std::string> folders(const std::vector<LibraryVideo>& videos) {
    std::vector<std::string> names;
    for (const auto& video : videos) names.push_back(video.folder);
    return names;
}

std::size_t countRequests(const std::vector<RecordedRequest>& requests, const std::string& method,
                          std::string_view suffix) {
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [&](const RecordedRequest& r) {
        return r.method == method && r.path.ends_with(suffix);
    }));
}

} // namespace

TEST_F(LibraryOnMoto, GivesEveryVideoFolderItsState) {
    putVideo("complete", record("Complete"));
    putRecord("incomplete", record("Incomplete"));
    put("videos/unreadable/video.json", "{not json", ObjectHeaders::noCacheJSON());
    put("videos/unreadable/master.m3u8", "#EXTM3U\n");
    put("videos/newer/video.json", R"({"version": 2, "title": "From the future"})", ObjectHeaders::noCacheJSON());
    put("videos/newer/master.m3u8", "#EXTM3U\n");
    putVideo("missing", std::nullopt);
    put("videos/chunks-only/v_240/c_0.mp4", "chunk");
    for (const char* key :
         {"videos/Upper/master.m3u8", "videos/-lead/master.m3u8", "videos/trail-/master.m3u8",
          "videos/dou--ble/master.m3u8", "videos/dot.ted/master.m3u8", "videos/under_score/master.m3u8",
          "videos/caf\u00E9/master.m3u8", "videos/loose.txt", "_quarlo/catalog.json", "other/clip/master.m3u8"})
        put(key, "x");

    Log::Capture log;
    std::vector<LibraryReadProgress> progress;
    const auto videos = read(&progress);

    ASSERT_EQ(folders(videos),
              (std::vector<std::string>{"chunks-only", "complete", "incomplete", "missing", "newer", "unreadable"}));
    EXPECT_FALSE(videos[0].isComplete);
    EXPECT_TRUE(videos[0].metadataFile.isMissing());
    EXPECT_TRUE(videos[1].isComplete);
    EXPECT_EQ(videos[1].metadataFile, LibraryVideo::MetadataFile::valid(record("Complete")));
    EXPECT_EQ(videos[1].prefix, "videos/complete/");
    EXPECT_FALSE(videos[2].isComplete);
    EXPECT_EQ(videos[2].metadata()->details.title, "Incomplete");
    EXPECT_TRUE(videos[3].isComplete);
    EXPECT_TRUE(videos[3].metadataFile.isMissing());
    EXPECT_EQ(
        videos[4].metadataFile,
        LibraryVideo::MetadataFile::unreadable(
            "video.json has version 2, from a newer version of Quarlo. This app reads version 1. Update the app."));
    EXPECT_TRUE(videos[5].metadataFile.isUnreadable());
    EXPECT_TRUE(videos[5].isComplete);

    ASSERT_EQ(progress.size(), 6u);
    EXPECT_EQ(progress[0], LibraryReadProgress::listing(6));
    EXPECT_EQ(progress[1], LibraryReadProgress::reading(0, 4));
    for (std::int64_t i = 1; i <= 4; ++i)
        EXPECT_EQ(progress[static_cast<std::size_t>(i) + 1], LibraryReadProgress::reading(i, 4));

    const auto lines = log.texts("library");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        lines[0],
        std::regex(R"(Read 6 folders: 1 list pages in 1 ranges in \d+\.\d s, 4 video\.json files in \d+\.\d s)")))
        << lines[0];

    // readVideo sees the same as the full read.
    for (const auto& video : videos) EXPECT_EQ(readVideo(video.folder), video) << video.folder;
}

TEST_F(LibraryOnMoto, ARecordFileLargerThanAnyRecordIsRefusedInWordsUnparsed) {
    // A record of exactly the largest size reads; one byte more of title does not.
    VideoMetadata largest = record("");
    largest.details.title.assign(VideoMetadata::maxFileBytes - largest.jsonData().size(), 'a');
    ASSERT_EQ(largest.jsonData().size(), VideoMetadata::maxFileBytes);
    VideoMetadata larger = largest;
    larger.details.title += 'a';
    putVideo("largest", largest);
    putVideo("larger", larger);
    const auto refused = LibraryVideo::MetadataFile::unreadable(
        "video.json holds more than 8,388,608 bytes, more than a video's details can hold, so Quarlo did not read it.");

    for (int pass = 0; pass < 2; ++pass) { // the second with the cache the first one stored
        const auto videos = read();
        ASSERT_EQ(folders(videos), (std::vector<std::string>{"larger", "largest"}));
        EXPECT_EQ(videos[0].metadataFile, refused) << pass;
        EXPECT_TRUE(videos[0].isComplete);
        EXPECT_EQ(videos[1].metadataFile, LibraryVideo::MetadataFile::valid(largest)) << pass;
    }
    const LibraryVideo video = readVideo("larger");
    EXPECT_EQ(video.metadataFile, refused);
    EXPECT_EQ(
        QuarloTest::thrownText([&] { Library::requireChangeable(video); }),
        "cannot change \u201Clarger\u201D: video.json holds more than 8,388,608 bytes, more than a video's details "
        "can hold, so Quarlo did not read it.");
    EXPECT_EQ(LibraryVideo::MetadataFile::fromBytes(std::span<const std::uint8_t>(larger.jsonData())), refused);
}

TEST_F(LibraryOnMoto, FetchesOnlyTheRecordsWhoseEntityTagsChanged) {
    for (const char* folder : {"one", "two", "three"}) putVideo(folder, record(folder));
    const auto first = read();
    ASSERT_EQ(first.size(), 3u);

    Log::Capture log;
    std::vector<LibraryReadProgress> progress;
    auto start = proxy.requests().size();
    EXPECT_EQ(read(&progress), first);
    EXPECT_EQ(countRequests(requestsSince(start), "GET", "/video.json"), 0u);
    EXPECT_EQ(progress, (std::vector<LibraryReadProgress>{LibraryReadProgress::listing(3)}));

    auto changed = record("Two, changed", VideoVisibility::unlisted);
    putRecord("two", changed);
    start = proxy.requests().size();
    const auto second = read(&progress);
    EXPECT_EQ(countRequests(requestsSince(start), "GET", "/two/video.json"), 1u);
    EXPECT_EQ(countRequests(requestsSince(start), "GET", "/video.json"), 1u);
    EXPECT_EQ(second[2].folder, "two");
    EXPECT_EQ(second[2].metadataFile, LibraryVideo::MetadataFile::valid(changed));
    EXPECT_EQ(second[0], first[0]);

    const auto lines = log.texts("library");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_search(lines[0], std::regex(R"(, 0 video\.json files in )"))) << lines[0];
    EXPECT_TRUE(std::regex_search(lines[1], std::regex(R"(, 1 video\.json files in )"))) << lines[1];

    // What a fresh cache object finds on disk is the list of the last read.
    auto reopened = std::make_shared<LibraryCache>(*cache->file(), *cache->thumbnailFolder());
    EXPECT_EQ(reopened->cachedVideos(*bucket, "videos/"), second);
    // A changed record that no longer reads is fetched and shown as unreadable.
    put("videos/one/video.json", "{}", ObjectHeaders::noCacheJSON());
    EXPECT_TRUE(read()[0].metadataFile.isUnreadable());
}

TEST_F(LibraryOnMoto, ReadsAnEmptyDestination) {
    Log::Capture log;
    std::vector<LibraryReadProgress> progress;
    EXPECT_TRUE(read(&progress).empty());
    EXPECT_EQ(progress, (std::vector<LibraryReadProgress>{LibraryReadProgress::listing(0)}));
    const auto lines = log.texts("library");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        lines[0],
        std::regex(R"(Read 0 folders: 1 list pages in 1 ranges in \d+\.\d s, 0 video\.json files in \d+\.\d s)")))
        << lines[0];
}

TEST_F(LibraryOnMoto, ListsALargeLibraryInRangesSplitAtCachedNames) {
    constexpr std::size_t count = 120;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) names.push_back("clip-" + std::to_string(1000 + i));
    const auto json = text(record("Clip").jsonData());
    runBlocking(runBounded(16, count, [&](std::size_t i) -> Async<void> {
        co_await direct->putObject("videos/" + names[i] + "/video.json", RequestBody::fromText(json),
                                   ObjectHeaders::noCacheJSON());
        co_await direct->putObject("videos/" + names[i] + "/master.m3u8", RequestBody::fromText("#EXTM3U\n"),
                                   ObjectHeaders::forMediaFile("master.m3u8"));
    }));
    Log::Capture log;
    const auto first = read();
    ASSERT_EQ(first.size(), count);
    auto start = proxy.requests().size();
    const auto second = read();
    EXPECT_EQ(second, first);
    // Two ranges (one per 50 cached folders): the second starts after the name at index 60.
    std::size_t startAfter = 0;
    for (const auto& request : requestsSince(start))
        if (request.query.count("start-after") && request.query.find("start-after")->second == "videos/clip-1060/")
            ++startAfter;
    EXPECT_EQ(startAfter, 1u);
    const auto lines = log.texts("library");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("in 1 ranges"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("in 2 ranges"), std::string::npos) << lines[1];

    library.options.readConcurrency = 1;
    EXPECT_EQ(read(), first);
    EXPECT_NE(log.texts("library").back().find("in 1 ranges"), std::string::npos);
}

TEST_F(LibraryOnMoto, RetriesTransientFailuresOfARecordFetch) {
    putVideo("clip", record("Clip"));
    const auto fetches = proxy.answerInstead(
        [](const RecordedRequest& request) {
            return request.method == "GET" && request.path.ends_with("/clip/video.json");
        },
        slowDown(), 3);
    const auto started = std::chrono::steady_clock::now();
    const auto videos = read();
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(videos.size(), 1u);
    EXPECT_EQ(videos[0].metadata()->details.title, "Clip");
    EXPECT_EQ(fetches->load(), 4); // three refusals, then the object
    EXPECT_GE(elapsed, std::chrono::milliseconds(10 * (2 + 4 + 8)));

    cache->clear();
    proxy.answerInstead(
        [](const RecordedRequest& request) { return request.method == "GET" && request.path.ends_with("/video.json"); },
        accessDenied());
    const auto start = proxy.requests().size();
    const auto error = quarloErrorOf([&] { read(); });
    ASSERT_TRUE(error);
    ASSERT_TRUE(error->as<QuarloError::Status>());
    EXPECT_EQ(error->as<QuarloError::Status>()->code, 403);
    EXPECT_EQ(countRequests(requestsSince(start), "GET", "/video.json"), 1u);
    EXPECT_EQ(cache->cachedVideos(*bucket, "videos/"), std::nullopt); // nothing stored after a failed read
}

TEST_F(LibraryOnMoto, ListsTheBucketRootWithoutTheSiteFolders) {
    Library root(Destination(bucket, ""), fastOptions(), nullptr);
    put("_quarlo/catalog.json", "{}");
    put("_fonts/a.woff2", "font");
    put("clip/master.m3u8", "#EXTM3U\n");
    const auto videos = runBlocking(
        [&]() -> Async<std::vector<LibraryVideo>> { co_return co_await root.read([](const LibraryReadProgress&) {}); });
    ASSERT_EQ(videos.size(), 1u);
    EXPECT_EQ(videos[0].prefix, "clip/");
}

TEST_F(LibraryOnMoto, EndsACancelledReadWithTheCancellationAndStoresNothing) {
    for (const char* folder : {"one", "two", "three", "four"}) putVideo(folder, record(folder));
    proxy.setRule([](const RecordedRequest& request) {
        ProxyAction action;
        if (request.method == "GET" && request.path.ends_with("/video.json"))
            action.delayAfterForwarding = std::chrono::milliseconds(300);
        return action;
    });
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<Outcome<std::vector<LibraryVideo>>> outcome;
    auto task = spawnTask([this]() -> Async<std::vector<LibraryVideo>> { co_return co_await library.read({}); },
                          [&](Outcome<std::vector<LibraryVideo>> result) {
                              std::lock_guard lock(mutex);
                              outcome = std::move(result);
                              ended.notify_one();
                          });
    for (int i = 0; i < 500 && countRequests(proxy.requests(), "GET", "/video.json") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    task.cancel();
    std::unique_lock lock(mutex);
    ASSERT_TRUE(ended.wait_for(lock, std::chrono::seconds(5), [&] { return outcome.has_value(); }));
    EXPECT_TRUE(outcome->cancelled());
    EXPECT_EQ(cache->cachedVideos(*bucket, "videos/"), std::nullopt);
}
