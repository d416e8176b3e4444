// Changing, deleting and moving published videos on moto's S3 server.
#include "foundation/error_description.h"
#include "foundation/object_rewrite.h"
#include "foundation/quarlo_error.h"
#include "library_on_moto.h"
#include "media/poster.h"
#include "platform/json.h"
#include "platform/task_group.h"
#include "platform/tasks.h"

#include <future>

using namespace LibraryTest;

namespace {

// The writes (PUT, DELETE, batch deletes and copies) the proxy saw, as "METHOD path".
std::vector<std::string> writes(const std::vector<RecordedRequest>& requests) {
    std::vector<std::string> lines;
    for (const auto& request : requests) {
        if (request.method == "GET" || request.method == "HEAD") continue;
        std::string line = request.method + " " + request.path.substr(request.path.find('/', 1) + 1);
        if (auto source = request.header("x-amz-copy-source")) line = "COPY " + line;
        if (isDeleteBatch(request)) line = "BATCH " + std::to_string(deletedKeys(request).size());
        lines.push_back(line);
    }
    return lines;
}

StandInResponse deleteRefusal(const std::string& key) {
    return StandInResponse{
        200,
        {{"Content-Type", "application/xml"}},
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DeleteResult><Error><Key>" + key +
            "</Key><Code>AccessDenied</Code><Message>Access Denied</Message></Error></DeleteResult>"};
}

} // namespace

TEST_F(LibraryOnMoto, ChangesDetailsAndPosterInTheirWriteOrder) {
    putVideo("clip", withPosterName(record("Old"), "poster-11111111.jpg"));
    put("videos/clip/poster-11111111.jpg", "old poster", ObjectHeaders::immutableJPEG());
    put("videos/clip/poster.jpg", "old poster", ObjectHeaders::posterJPEG());
    const auto poster = Poster::fromJPEG(jpegImage(64, 48));
    const VideoDetails details("New title", "ref-9", "First line\nSecond", VideoVisibility::unlisted);

    const auto start = proxy.requests().size();
    const auto before = VideoMetadata::timestampNow();
    const auto changed = runBlocking([&]() -> Async<LibraryVideo> {
        co_return co_await library.change(LibraryVideo("clip", "", LibraryVideo::MetadataFile::missing(), false),
                                          details, poster);
    });
    EXPECT_EQ(writes(requestsSince(start)),
              (std::vector<std::string>{"PUT videos/clip/" + poster.name, "PUT videos/clip/poster.jpg",
                                        "PUT videos/clip/video.json", "DELETE videos/clip/poster-11111111.jpg"}));

    EXPECT_EQ(changed.prefix, "videos/clip/");
    EXPECT_TRUE(changed.isComplete);
    const auto* metadata = changed.metadata();
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->details, details);
    EXPECT_EQ(metadata->poster, PosterFile(poster.name, {64, 48}));
    EXPECT_EQ(metadata->created, at(1741338900));
    EXPECT_GE(metadata->updated, before);
    EXPECT_EQ(metadata->duration, 4.0);
    EXPECT_EQ(metadata->audio, VideoAudio::track(AudioLoudness::web));
    EXPECT_EQ(readVideo("clip"), changed);

    EXPECT_EQ(get("videos/clip/" + poster.name), text(poster.jpeg));
    EXPECT_EQ(get("videos/clip/poster.jpg"), text(poster.jpeg));
    EXPECT_EQ(get("videos/clip/poster-11111111.jpg"), std::nullopt);
    EXPECT_EQ(storedHeaders("videos/clip/" + poster.name),
              std::make_pair(std::string("image/jpeg"), std::string("public, max-age=31536000, immutable")));
    EXPECT_EQ(storedHeaders("videos/clip/poster.jpg"),
              std::make_pair(std::string("image/jpeg"), std::string("public, max-age=300, s-maxage=86400")));
    EXPECT_EQ(storedHeaders("videos/clip/video.json"),
              std::make_pair(std::string("application/json"), std::string("no-cache")));
}

TEST_F(LibraryOnMoto, ChangesWithoutDeletingPostersItDidNotName) {
    putVideo("plain", record("Plain"));
    const auto video = readVideo("plain");
    // Neither details nor poster: only the time of the change is new, and the record is rewritten.
    auto start = proxy.requests().size();
    const auto touched = runBlocking(
        [&]() -> Async<LibraryVideo> { co_return co_await library.change(video, std::nullopt, std::nullopt); });
    EXPECT_EQ(writes(requestsSince(start)), (std::vector<std::string>{"PUT videos/plain/video.json"}));
    EXPECT_EQ(touched.metadata()->details, record("Plain").details);

    // A poster named "cover.jpg" was not made by the system and stays; the same poster again deletes nothing.
    putVideo("covered", withPosterName(record("Covered"), "cover.jpg"));
    put("videos/covered/cover.jpg", "cover");
    const auto poster = Poster::fromJPEG(jpegImage(32, 32));
    for (int round = 0; round < 2; ++round) {
        start = proxy.requests().size();
        runBlocking([&]() -> Async<LibraryVideo> { co_return co_await library.change(readVideo("covered"), poster); });
        EXPECT_EQ(writes(requestsSince(start)).size(), 3u) << round;
    }
    EXPECT_EQ(get("videos/covered/cover.jpg"), "cover");

    // The old poster's deletion failing for good does not fail the change.
    putVideo("stuck", withPosterName(record("Stuck"), "poster-22222222.jpg"));
    put("videos/stuck/poster-22222222.jpg", "old");
    proxy.answerInstead([](const RecordedRequest& request) { return request.method == "DELETE"; }, accessDenied());
    const auto kept =
        runBlocking([&]() -> Async<LibraryVideo> { co_return co_await library.change(readVideo("stuck"), poster); });
    EXPECT_EQ(kept.metadata()->poster->name, poster.name);
    EXPECT_EQ(get("videos/stuck/poster-22222222.jpg"), "old");
}

TEST_F(LibraryOnMoto, KeepsTheEditsOfDifferentFieldsFromTwoComputers) {
    putVideo("clip", record("Old"));
    putVideo("trip", record("Trip"));
    for (const bool moving : {false, true}) {
        const std::string folder = moving ? "trip" : "clip";
        // A's window opens; then B saves a description; then A saves a title.
        const LibraryVideo openedByA = readVideo(folder);
        const LibraryVideo openedByB = readVideo(folder);
        VideoDetails byB = openedByB.metadata()->details;
        byB.description = "Written on B";
        runBlocking([&]() -> Async<LibraryVideo> { co_return co_await library.change(openedByB, byB, std::nullopt); });
        VideoDetails byA = openedByA.metadata()->details;
        byA.title = "Titled on A";
        LibraryVideo result = moving ? runBlocking([&]() -> Async<VideoMove> {
                                           co_return co_await library.move(openedByA, "trip-moved", byA);
                                       }).video
                                     : runBlocking([&]() -> Async<LibraryVideo> {
                                           co_return co_await library.change(openedByA, byA, std::nullopt);
                                       });
        const VideoDetails both("Titled on A", std::nullopt, "Written on B", VideoVisibility::public_);
        EXPECT_EQ(result.metadata()->details, both) << folder;
        EXPECT_EQ(readVideo(result.folder).metadata()->details, both) << folder;
    }
    // A field both changed: the last save holds.
    const LibraryVideo first = readVideo("clip");
    const LibraryVideo second = readVideo("clip");
    VideoDetails one = first.metadata()->details;
    one.title = "One";
    VideoDetails two = second.metadata()->details;
    two.title = "Two";
    runBlocking([&]() -> Async<LibraryVideo> { co_return co_await library.change(first, one, std::nullopt); });
    runBlocking([&]() -> Async<LibraryVideo> { co_return co_await library.change(second, two, std::nullopt); });
    EXPECT_EQ(readVideo("clip").metadata()->details.title, "Two");
    EXPECT_EQ(readVideo("clip").metadata()->details.description, "Written on B");
}

TEST_F(LibraryOnMoto, TwoComputersSavingDifferentFieldsAtOnceKeepBoth) {
    putVideo("clip", record("Old"));
    const auto computer = secondComputer("/video.json");
    const Library other = libraryOf(*computer);
    for (int round = 0; round < 20; ++round) {
        computer->meeting.reset();
        const int writesBefore = computer->writes();
        // Both windows show the same version; A saves a title and B a description, together.
        const LibraryVideo opened = readVideo("clip");
        VideoDetails byA = opened.metadata()->details;
        byA.title = "Title " + std::to_string(round);
        VideoDetails byB = opened.metadata()->details;
        byB.description = "Description " + std::to_string(round);
        runBlocking([&]() -> Async<void> {
            co_await runAll({
                [&]() -> Async<void> { co_await library.change(opened, byA, std::nullopt); },
                [&]() -> Async<void> { co_await other.change(opened, byB, std::nullopt); },
            });
        });
        const VideoDetails both("Title " + std::to_string(round), std::nullopt, "Description " + std::to_string(round),
                                VideoVisibility::public_);
        EXPECT_EQ(readVideo("clip").metadata()->details, both) << round;
        // The writes met: one was refused and made again on the record the other wrote.
        EXPECT_EQ(computer->writes() - writesBefore, 3) << round;
    }
}

TEST_F(LibraryOnMoto, ASaveThatCannotLandIsToldSoAndPutsThePosterBack) {
    const std::string oldPoster = text(jpegImage(32, 24));
    const auto poster = Poster::fromJPEG(jpegImage(64, 48));
    // Another computer writes the record before each of this save's writes; or the record's write
    // is refused for good.
    struct Case {
        std::string name;
        bool otherComputer;
        std::string description;
    };
    const Case cases[] = {
        {"busy", true,
         "Other computers changed “busy” each time Quarlo saved it, so the changes were not saved. Try again."},
        {"denied", false,
         "The storage refused access to the site\u2019s bucket. Check that this computer\u2019s R2 API Token is still "
         "valid, then try again."},
    };
    for (const auto& each : cases) {
        putVideo(each.name, withPosterName(record("Old"), "poster-11111111.jpg"));
        put("videos/" + each.name + "/poster-11111111.jpg", oldPoster, ObjectHeaders::immutableJPEG());
        put("videos/" + each.name + "/poster.jpg", oldPoster, ObjectHeaders::posterJPEG());
        const std::string recordKey = "videos/" + each.name + "/video.json";
        int otherWrites = 0;
        proxy.setRule([&](const RecordedRequest& request) {
            ProxyAction action;
            if (request.method != "PUT" || !request.path.ends_with(recordKey)) return action;
            if (!each.otherComputer) {
                action.answerInstead = accessDenied();
                return action;
            }
            auto theirs = withPosterName(record("Theirs " + std::to_string(++otherWrites)), "poster-11111111.jpg");
            putRecord(each.name, theirs);
            return action;
        });
        const LibraryVideo opened = readVideo(each.name);
        VideoDetails details = opened.metadata()->details;
        details.title = "Mine";
        const auto error = quarloErrorOf([&] {
            runBlocking([&]() -> Async<LibraryVideo> { co_return co_await library.change(opened, details, poster); });
        });
        proxy.setRule({});
        ASSERT_TRUE(error) << each.name;
        EXPECT_EQ(error->description(), each.description);
        const LibraryVideo stored = readVideo(each.name);
        EXPECT_EQ(stored.metadata()->details.title,
                  each.otherComputer ? "Theirs " + std::to_string(otherWrites) : "Old");
        if (each.otherComputer) EXPECT_EQ(otherWrites, ObjectRewrite::maxWrites);
        // The record still names the old poster, and the folder shows it.
        EXPECT_EQ(stored.metadata()->poster->name, "poster-11111111.jpg") << each.name;
        EXPECT_EQ(get("videos/" + each.name + "/poster.jpg"), oldPoster) << each.name;
        EXPECT_EQ(get("videos/" + each.name + "/poster-11111111.jpg"), oldPoster) << each.name;
        EXPECT_EQ(get("videos/" + each.name + "/" + poster.name), std::nullopt) << each.name;
    }
}

TEST_F(LibraryOnMoto, APosterChangeWhoseRecordLandedUnansweredKeepsTheFilesTheRecordNames) {
    const std::string oldPoster = text(jpegImage(32, 24));
    const auto poster = Poster::fromJPEG(jpegImage(64, 48));
    // The record's write lands but its answer is lost; every retry of it fails; and then, in the
    // second case, the record cannot be read back either.
    struct Case {
        std::string name;
        bool readable;
    };
    const Case cases[] = {{"readable", true}, {"unreadable", false}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const std::string prefix = "videos/" + each.name + "/";
        putVideo(each.name, withPosterName(record("Old"), "poster-11111111.jpg"));
        put(prefix + "poster-11111111.jpg", oldPoster, ObjectHeaders::immutableJPEG());
        put(prefix + "poster.jpg", oldPoster, ObjectHeaders::posterJPEG());
        auto landed = std::make_shared<std::atomic<bool>>(false);
        proxy.setRule([&, landed](const RecordedRequest& request) {
            ProxyAction action;
            if (!request.path.ends_with(prefix + "video.json")) return action;
            if (request.method == "PUT" && !landed->exchange(true))
                action.answerAfterForwarding = slowDown();
            else if (*landed && (request.method == "PUT" || !each.readable))
                action.answerInstead = slowDown();
            return action;
        });
        const LibraryVideo opened = readVideo(each.name);
        VideoDetails details = opened.metadata()->details;
        details.title = "Mine";
        const std::string said = QuarloTest::thrownText([&] {
            runBlocking([&]() -> Async<LibraryVideo> { co_return co_await library.change(opened, details, poster); });
        });
        proxy.setRule({});
        ASSERT_TRUE(*landed);
        // Told it saved only when the record read back says so; an error otherwise.
        if (each.readable)
            EXPECT_EQ(said, "no error");
        else
            EXPECT_NE(said, "no error");
        const LibraryVideo stored = readVideo(each.name);
        EXPECT_EQ(stored.metadata()->details.title, "Mine");
        EXPECT_EQ(stored.metadata()->poster->name, poster.name);
        // (Compared whole, so that a failure does not print the images.)
        EXPECT_TRUE(get(prefix + poster.name) == text(poster.jpeg));
        EXPECT_TRUE(get(prefix + "poster.jpg") == text(poster.jpeg));
    }
}

TEST_F(LibraryOnMoto, APosterChangeStoppedAfterAnyRequestLeavesTheRecordAndPosterJpgAgreeing) {
    const std::string oldPoster = text(jpegImage(32, 24));
    const auto poster = Poster::fromJPEG(jpegImage(64, 48));
    // The change is cancelled once its `step`th request has reached the storage, before the
    // answer comes back, for every step until one past its last request.
    bool ranToTheEnd = false;
    for (int step = 1; !ranToTheEnd && step < 30; ++step) {
        SCOPED_TRACE(step);
        const std::string folder = "clip-" + std::to_string(step);
        const std::string prefix = "videos/" + folder + "/";
        putVideo(folder, withPosterName(record("Old"), "poster-11111111.jpg"));
        put(prefix + "poster-11111111.jpg", oldPoster, ObjectHeaders::immutableJPEG());
        put(prefix + "poster.jpg", oldPoster, ObjectHeaders::posterJPEG());
        const LibraryVideo opened = readVideo(folder);
        VideoDetails details = opened.metadata()->details;
        details.title = "Mine";

        std::promise<TaskHandle*> started;
        const std::shared_future<TaskHandle*> handle = started.get_future().share();
        auto seen = std::make_shared<std::atomic<int>>(0);
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        proxy.setRule([=](const RecordedRequest&) {
            ProxyAction action;
            if (++*seen == step)
                action.afterForwarding = [=] {
                    cancelled->store(true);
                    handle.get()->cancel();
                };
            return action;
        });
        std::promise<Outcome<LibraryVideo>> ended;
        TaskHandle task =
            spawnTask([&]() -> Async<LibraryVideo> { co_return co_await library.change(opened, details, poster); },
                      [&](Outcome<LibraryVideo> outcome) { ended.set_value(std::move(outcome)); });
        started.set_value(&task);
        auto outcome = ended.get_future();
        ASSERT_EQ(outcome.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const Outcome<LibraryVideo> result = outcome.get();
        proxy.setRule({});
        ranToTheEnd = !cancelled->load();
        if (cancelled->load()) EXPECT_TRUE(result.cancelled() || result.succeeded());

        // The record names a poster file that is there; "poster.jpg" shows it; no other poster
        // file is left.
        const LibraryVideo stored = readVideo(folder);
        const std::string named = stored.metadata()->poster->name;
        const auto image = get(prefix + named);
        ASSERT_TRUE(image) << named;
        EXPECT_TRUE(get(prefix + "poster.jpg") == image);
        std::vector<std::string> posters;
        for (const auto& key : keys(prefix))
            if (key.find("/poster-") != std::string::npos) posters.push_back(key);
        EXPECT_EQ(posters, std::vector<std::string>{prefix + named});
        if (result.succeeded()) EXPECT_EQ(named, poster.name);
    }
    EXPECT_TRUE(ranToTheEnd);
}

TEST_F(LibraryOnMoto, ASaveWhoseAnswerWasLostIsNotMadeAgainOverALaterSaveOfTheSameField) {
    putVideo("clip", record("Old"));
    // Between A's write, which lands with its answer lost, and its retry, B saves another title
    // over it, without the proxy; B's record is there when A reads again after the refused retry.
    const Library other(Destination(direct, "videos"), fastOptions());
    std::atomic<int> puts = 0;
    std::string saidByB = "not run";
    proxy.setRule([&](const RecordedRequest& request) {
        ProxyAction action;
        if (request.method != "PUT" || !request.path.ends_with("/clip/video.json")) return action;
        const int put = ++puts;
        if (put == 1) action.answerAfterForwarding = slowDown();
        if (put == 2) {
            saidByB = QuarloTest::thrownText([&] {
                runBlocking([&]() -> Async<void> {
                    const LibraryVideo opened = co_await other.readVideo("clip");
                    VideoDetails details = opened.metadata()->details;
                    details.title = "Titled by B";
                    co_await other.change(opened, details, std::nullopt);
                });
            });
        }
        return action;
    });
    const LibraryVideo opened = readVideo("clip");
    VideoDetails byA = opened.metadata()->details;
    byA.title = "Titled by A";
    byA.description = "Described by A";
    const std::string saidByA = QuarloTest::thrownText([&] {
        runBlocking([&]() -> Async<LibraryVideo> { co_return co_await library.change(opened, byA, std::nullopt); });
    });
    proxy.setRule({});
    EXPECT_EQ(saidByA, "no error");
    EXPECT_EQ(saidByB, "no error");
    EXPECT_GE(puts.load(), 2);
    const VideoDetails stored = readVideo("clip").metadata()->details;
    EXPECT_EQ(stored.title, "Titled by B");
    EXPECT_EQ(stored.description, "Described by A");
    // The record as an older reader finds it: the write ids beside the fields it knows.
    const json::value written = parseJson(*get("videos/clip/video.json"));
    EXPECT_EQ(written.as_object().at("write_ids").as_array().size(), 2u);
    EXPECT_EQ(VideoMetadata::fromJSONData(bytes(*get("videos/clip/video.json"))).details, stored);
}

TEST_F(LibraryOnMoto, ChangesAFolderWithoutRecordAndRefusesFoldersWithoutVideo) {
    putVideo("bare", std::nullopt);
    const VideoDetails details("Named now", std::nullopt, std::nullopt, VideoVisibility::public_);
    const auto changed = runBlocking(
        [&]() -> Async<LibraryVideo> { co_return co_await library.change(readVideo("bare"), details, std::nullopt); });
    EXPECT_EQ(changed.metadata()->details, details);
    EXPECT_EQ(readVideo("bare").metadataFile, changed.metadataFile);

    put("videos/half/v_240/c_0.mp4", "chunk");
    put("videos/broken/video.json", "{", ObjectHeaders::noCacheJSON());
    put("videos/broken/master.m3u8", "#EXTM3U\n");
    const auto start = proxy.requests().size();
    auto error = quarloErrorOf([&] {
        runBlocking([&]() -> Async<LibraryVideo> {
            co_return co_await library.change(readVideo("half"), details, std::nullopt);
        });
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "“half” has no video: it has no video.json and no playlist");
    error = quarloErrorOf([&] {
        runBlocking([&]() -> Async<LibraryVideo> {
            co_return co_await library.change(readVideo("broken"), details, std::nullopt);
        });
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description().rfind("cannot change “broken”: ", 0), 0u) << error->description();
    EXPECT_TRUE(writes(requestsSince(start)).empty());
}

TEST_F(LibraryOnMoto, ListsThePublishedSubtitles) {
    putVideo("clip", record("Clip"));
    EXPECT_TRUE(runBlocking([&]() -> Async<std::vector<PublishedSubtitle>> {
                    co_return co_await library.publishedSubtitles(readVideo("clip"));
                }).empty());
    put("videos/clip/master.m3u8",
        "#EXTM3U\n#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subtitles\",NAME=\"English\",LANGUAGE=\"en\",URI=\"s_en.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subtitles\",NAME=\"Fran\xC3\xA7"
        "ais\",LANGUAGE=\"fr\",URI=\"r-k3x9a0b2/s_fr.m3u8\"\n");
    const auto tracks = runBlocking([&]() -> Async<std::vector<PublishedSubtitle>> {
        co_return co_await library.publishedSubtitles(readVideo("clip"));
    });
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].baseName, "s_en");
    EXPECT_EQ(tracks[1].baseName, "r-k3x9a0b2/s_fr");
    EXPECT_EQ(tracks[1].name, "Fran\u00E7ais");
    EXPECT_TRUE(runBlocking([&]() -> Async<std::vector<PublishedSubtitle>> {
                    co_return co_await library.publishedSubtitles(
                        LibraryVideo("gone", "videos/gone/", LibraryVideo::MetadataFile::missing(), false));
                }).empty());
}

TEST_F(LibraryOnMoto, DeletesAFolderInStages) {
    putVideo("clip", record("Clip"));
    put("videos/clip/r-abcd1234/master.m3u8", "#EXTM3U\n");
    put("videos/clip/poster-0a1b2c3d.jpg", "poster");
    const auto start = proxy.requests().size();
    runBlocking([&]() -> Async<void> { co_await library.deleteVideo(readVideo("clip")); });
    EXPECT_TRUE(keys("videos/clip/").empty());
    std::vector<std::vector<std::string>> batches;
    for (const auto& request : requestsSince(start))
        if (isDeleteBatch(request)) batches.push_back(deletedKeys(request));
    ASSERT_EQ(batches.size(), 4u);
    EXPECT_EQ(batches[0], (std::vector<std::string>{"videos/clip/master.m3u8"}));
    EXPECT_EQ(std::set<std::string>(batches[1].begin(), batches[1].end()),
              (std::set<std::string>{"videos/clip/manifest.mpd", "videos/clip/r-abcd1234/master.m3u8",
                                     "videos/clip/v_240.m3u8"}));
    EXPECT_EQ(std::set<std::string>(batches[2].begin(), batches[2].end()),
              (std::set<std::string>{"videos/clip/poster-0a1b2c3d.jpg", "videos/clip/v_240/c_0.mp4",
                                     "videos/clip/v_240/c_1.mp4"}));
    EXPECT_EQ(batches[3], (std::vector<std::string>{"videos/clip/video.json"}));

    // A folder already deleted: nothing to send.
    const auto again = proxy.requests().size();
    runBlocking([&]() -> Async<void> {
        co_await library.deleteVideo(
            LibraryVideo("clip", "videos/clip/", LibraryVideo::MetadataFile::missing(), false));
    });
    for (const auto& request : requestsSince(again)) EXPECT_FALSE(isDeleteBatch(request));
}

TEST_F(LibraryOnMoto, StopsDeletingAfterAStageWithRefusedKeys) {
    putVideo("clip", record("Clip"));
    proxy.answerInstead(
        [](const RecordedRequest& request) {
            return isDeleteBatch(request) && request.body.find("manifest.mpd") != std::string::npos;
        },
        deleteRefusal("videos/clip/manifest.mpd"));
    const auto error =
        quarloErrorOf([&] { runBlocking([&]() -> Async<void> { co_await library.deleteVideo(readVideo("clip")); }); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "The storage did not delete \u201Cvideos/clip/manifest.mpd\u201D.");
    const auto left = keys("videos/clip/");
    EXPECT_EQ(std::count(left.begin(), left.end(), "videos/clip/master.m3u8"), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), "videos/clip/video.json"), 1);
    EXPECT_EQ(std::count(left.begin(), left.end(), "videos/clip/v_240/c_0.mp4"), 1);
    // Now listed as an incomplete video with its record.
    const auto video = readVideo("clip");
    EXPECT_FALSE(video.isComplete);
    EXPECT_TRUE(video.metadata());
}

TEST_F(LibraryOnMoto, StartsAStageAgainAfterATransientBatchFailure) {
    std::vector<std::string> many;
    for (int i = 0; i < 2500; ++i) many.push_back("videos/big/c_" + std::to_string(i) + ".mp4");
    std::atomic<int> batch = 0;
    proxy.answerInstead([&](const RecordedRequest& request) { return isDeleteBatch(request) && ++batch == 2; },
                        slowDown());
    const auto start = proxy.requests().size();
    runBlocking([&]() -> Async<void> {
        co_await library.deleteKeys(many,
                                    LibraryVideo("big", "videos/big/", LibraryVideo::MetadataFile::missing(), false));
    });
    std::vector<std::size_t> sizes;
    std::vector<std::string> firsts;
    for (const auto& request : requestsSince(start))
        if (isDeleteBatch(request)) {
            sizes.push_back(deletedKeys(request).size());
            firsts.push_back(deletedKeys(request).front());
        }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1000, 1000, 1000, 1000, 500}));
    EXPECT_EQ(firsts[2], "videos/big/c_0.mp4"); // the stage starts again with its first batch
}

TEST_F(LibraryOnMoto, MovesAVideoToANewFolder) {
    // The folder as a replacement left it: the manifests name the files under "r-abcd1234/",
    // the old media at the root waits for its deletion, and nothing names "r-zzzz9999/".
    auto original = withPosterName(record("Old title"), "poster-0a1b2c3d.jpg");
    putVideo("old-name", original);
    put("videos/old-name/poster-0a1b2c3d.jpg", "poster", ObjectHeaders::immutableJPEG());
    put("videos/old-name/poster.jpg", "poster", ObjectHeaders::posterJPEG());
    put("videos/old-name/r-abcd1234/v_240.m3u8",
        "#EXTM3U\n#EXT-X-MAP:URI=\"v_240/c_0.mp4\"\n#EXTINF:4,\nv_240/c_1.mp4\n",
        ObjectHeaders::forMediaFile("v_240.m3u8"));
    put("videos/old-name/r-abcd1234/v_240/c_0.mp4", "new init");
    put("videos/old-name/r-abcd1234/v_240/c_1.mp4", "new chunk");
    put("videos/old-name/r-abcd1234/s_en.m3u8", "#EXTM3U\n#EXTINF:4,\ns_en.vtt\n",
        ObjectHeaders::forMediaFile("s_en.m3u8"));
    put("videos/old-name/r-abcd1234/s_en.vtt", "WEBVTT\n", ObjectHeaders::forMediaFile("s_en.vtt"));
    put("videos/old-name/r-abcd1234/a_stereo/c_0.mp4", "audio");
    put("videos/old-name/r-zzzz9999/a_stereo/c_0.mp4", "stray");
    const std::string master =
        "#EXTM3U\n#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English\",URI=\"r-abcd1234/s_en.m3u8\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=200000,SUBTITLES=\"subs\"\nr-abcd1234/v_240.m3u8\n";
    const std::string mpd = "<?xml version=\"1.0\"?>\n<MPD><Period><AdaptationSet><Representation><SegmentList>"
                            "<Initialization sourceURL=\"r-abcd1234/a_stereo/c_0.mp4\" range=\"0-9\"/>"
                            "<SegmentURL media=\"r-abcd1234/a_stereo/c_0.mp4\" mediaRange=\"10-99\"/>"
                            "</SegmentList></Representation></AdaptationSet><AdaptationSet><Representation>"
                            "<BaseURL>r-abcd1234/s_en.vtt</BaseURL></Representation></AdaptationSet></Period></MPD>\n";
    put("videos/old-name/master.m3u8", master, ObjectHeaders::forMediaFile("master.m3u8"));
    put("videos/old-name/manifest.mpd", mpd, ObjectHeaders::forMediaFile("manifest.mpd"));
    const VideoDetails details("New title", std::nullopt, std::nullopt, VideoVisibility::unlisted);

    const auto start = proxy.requests().size();
    const auto move = runBlocking([&]() -> Async<VideoMove> {
        co_return co_await library.move(LibraryVideo("old-name", "", LibraryVideo::MetadataFile::missing(), false),
                                        "new-name-k3x9a0b2", details);
    });
    EXPECT_FALSE(move.oldFolderFailure);
    EXPECT_EQ(move.video.folder, "new-name-k3x9a0b2");
    EXPECT_EQ(move.video.prefix, "videos/new-name-k3x9a0b2/");
    EXPECT_TRUE(move.video.isComplete);
    auto expected = original;
    expected.details = details;
    expected.updated = move.video.metadata()->updated;
    EXPECT_EQ(move.video.metadataFile, LibraryVideo::MetadataFile::valid(expected));
    EXPECT_EQ(readVideo("new-name-k3x9a0b2"), move.video);

    EXPECT_TRUE(keys("videos/old-name/").empty());
    const std::string to = "videos/new-name-k3x9a0b2/";
    EXPECT_EQ(keys(to), (std::vector<std::string>{to + "manifest.mpd", to + "master.m3u8", to + "poster-0a1b2c3d.jpg",
                                                  to + "poster.jpg", to + "r-abcd1234/a_stereo/c_0.mp4",
                                                  to + "r-abcd1234/s_en.m3u8", to + "r-abcd1234/s_en.vtt",
                                                  to + "r-abcd1234/v_240.m3u8", to + "r-abcd1234/v_240/c_0.mp4",
                                                  to + "r-abcd1234/v_240/c_1.mp4", to + "video.json"}));
    EXPECT_EQ(get(to + "r-abcd1234/v_240/c_1.mp4"), "new chunk");
    EXPECT_EQ(get(to + "master.m3u8"), master);
    EXPECT_EQ(get(to + "manifest.mpd"), mpd);
    EXPECT_EQ(storedHeaders(to + "master.m3u8").first, "application/vnd.apple.mpegurl");
    EXPECT_EQ(storedHeaders(to + "manifest.mpd").first, "application/dash+xml");
    EXPECT_EQ(storedHeaders(to + "poster-0a1b2c3d.jpg").second, "public, max-age=31536000, immutable");

    // The record first, media before playlists, the root master playlist last; then the old
    // record says where the video moved, the old manifests are closed (the DASH manifest first),
    // "poster.jpg" is written from the poster file, and the old folder goes.
    auto order = writes(requestsSince(start));
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order[0], "PUT " + to + "video.json");
    const auto ending = std::find(order.begin(), order.end(), "PUT videos/old-name/video.json");
    ASSERT_NE(ending, order.end());
    ASSERT_GE(order.end() - ending, 4);
    EXPECT_EQ(*(ending + 1), "PUT videos/old-name/manifest.mpd");
    EXPECT_EQ(*(ending + 2), "PUT videos/old-name/master.m3u8");
    EXPECT_EQ(*(ending + 3), "PUT " + to + "poster.jpg");
    std::vector<std::string> copies;
    for (auto line = order.begin(); line != ending; ++line)
        if (line->starts_with("COPY PUT ") || line->starts_with("PUT "))
            copies.push_back(line->substr(line->find("PUT ") + 4));
    ASSERT_EQ(copies.size(), 11u);
    EXPECT_EQ(copies.back(), to + "master.m3u8");
    const auto firstPlaylist = std::find_if(copies.begin() + 1, copies.end(), [](const std::string& key) {
        return key.ends_with(".m3u8") || key.ends_with(".mpd");
    });
    EXPECT_TRUE(std::all_of(firstPlaylist, copies.end(),
                            [](const std::string& key) { return key.ends_with(".m3u8") || key.ends_with(".mpd"); }));
    EXPECT_EQ(order.back(), "BATCH 1"); // the old video.json, last
}

TEST_F(LibraryOnMoto, MovesOnlyWhatTheManifestsNameWhileAnotherComputerUploadsAReplacement) {
    putVideo("clip", record("Clip"));
    const auto named = keys("videos/clip/");
    // The other computer's upload lands while the move lists the folder, and goes on during the copies.
    proxy.setRule([this](const RecordedRequest& request) {
        if (request.method == "GET" && request.target.find("list-type") != std::string::npos &&
            request.target.find("clip") != std::string::npos) {
            put("videos/clip/r-other123/a_stereo/001.mp4", "their audio");
            put("videos/clip/r-other123/v_240.m3u8", "#EXTM3U\n", ObjectHeaders::forMediaFile("v_240.m3u8"));
        }
        return ProxyAction{};
    });
    const auto move = runBlocking([&]() -> Async<VideoMove> {
        co_return co_await library.move(readVideo("clip"), "moved",
                                        VideoDetails("Moved", {}, {}, VideoVisibility::public_));
    });
    proxy.setRule({});
    EXPECT_TRUE(move.video.isComplete);
    std::vector<std::string> expected;
    for (const auto& key : named) expected.push_back("videos/moved/" + key.substr(std::string("videos/clip/").size()));
    EXPECT_EQ(keys("videos/moved/"), expected);
}

TEST_F(LibraryOnMoto, RefusesMovesBeforeWritingAnything) {
    putVideo("clip", record("Clip"));
    putRecord("half", record("Half"));
    put("videos/broken/video.json", "{", ObjectHeaders::noCacheJSON());
    put("videos/broken/master.m3u8", "#EXTM3U\n");
    putVideo("taken", record("Taken"));
    const VideoDetails details("T", std::nullopt, std::nullopt, VideoVisibility::public_);
    auto moveError = [&](const std::string& folder, const std::string& name) {
        return quarloErrorOf([&] {
            runBlocking([&]() -> Async<VideoMove> {
                co_return co_await library.move(LibraryVideo(folder, "", LibraryVideo::MetadataFile::missing(), false),
                                                name, details);
            });
        });
    };
    auto start = proxy.requests().size();
    for (const char* name : {"New Name", "-lead", "Clip"}) {
        const auto error = moveError("clip", name);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->as<QuarloError::Config>());
        EXPECT_EQ(error->description(), std::string("“") + name + "” is not a canonical folder name");
    }
    EXPECT_EQ(proxy.requests().size(), start);

    const std::pair<std::pair<std::string, std::string>, std::string> cases[] = {
        {{"clip", "clip"}, "the folder “clip” exists already"},
        {{"clip", "taken"}, "the folder “taken” exists already"},
        {{"half", "new"}, "cannot move “half”: it is not playable"},
    };
    for (const auto& [move, text] : cases) {
        const auto error = moveError(move.first, move.second);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->description(), text);
    }
    const auto broken = moveError("broken", "new");
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->description().rfind("cannot change “broken”: ", 0), 0u);
    EXPECT_TRUE(writes(requestsSince(start)).empty());
    EXPECT_TRUE(keys("videos/new/").empty());
}

TEST_F(LibraryOnMoto, AMoveKeepsTheDetailsAnotherComputerSavesWhileItCopies) {
    putVideo("clip", record("Clip"));
    const LibraryVideo opened = readVideo("clip");
    // B saves a description in the old folder while A's move copies.
    std::atomic<bool> saved = false;
    proxy.setRule([&](const RecordedRequest& request) {
        if (request.header("x-amz-copy-source") && !saved.exchange(true)) {
            auto theirs = record("Clip");
            theirs.details.description = "Written on B";
            putRecord("clip", theirs);
        }
        return ProxyAction{};
    });
    VideoDetails byA = opened.metadata()->details;
    byA.title = "Moved by A";
    const auto move = runBlocking([&]() -> Async<VideoMove> { co_return co_await library.move(opened, "moved", byA); });
    proxy.setRule({});
    ASSERT_TRUE(saved.load());
    const VideoDetails both("Moved by A", std::nullopt, "Written on B", VideoVisibility::public_);
    EXPECT_EQ(move.video.metadata()->details, both);
    EXPECT_EQ(readVideo("moved").metadata()->details, both);
    EXPECT_EQ(readVideo("moved").metadata()->duration, 4.0);
    EXPECT_TRUE(keys("videos/clip/").empty());
}

TEST_F(LibraryOnMoto, RemovesTheHalfMadeFolderWhenACopyFails) {
    putVideo("clip", record("Clip"));
    const auto before = keys("videos/clip/");
    const auto copyAttempts = proxy.answerInstead(
        [](const RecordedRequest& request) {
            return request.header("x-amz-copy-source") && request.path.ends_with("/c_1.mp4");
        },
        slowDown());
    const auto error = quarloErrorOf([&] {
        runBlocking([&]() -> Async<VideoMove> {
            co_return co_await library.move(readVideo("clip"), "moved",
                                            VideoDetails("Moved", {}, {}, VideoVisibility::public_));
        });
    });
    ASSERT_TRUE(error);
    ASSERT_TRUE(error->as<QuarloError::Status>());
    EXPECT_EQ(error->as<QuarloError::Status>()->code, 503);
    EXPECT_TRUE(keys("videos/moved/").empty());
    EXPECT_EQ(keys("videos/clip/"), before);
    EXPECT_EQ(copyAttempts->load(), 6); // five retries
}

TEST_F(LibraryOnMoto, CleansUpACancelledMoveBeforeReportingTheCancellation) {
    putVideo("clip", record("Clip"));
    const auto before = keys("videos/clip/");
    proxy.setRule([](const RecordedRequest& request) {
        ProxyAction action;
        if (request.header("x-amz-copy-source")) action.delayAfterForwarding = std::chrono::milliseconds(400);
        return action;
    });
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<Outcome<VideoMove>> outcome;
    auto task = spawnTask(
        [this]() -> Async<VideoMove> {
            co_return co_await library.move(LibraryVideo("clip", "", LibraryVideo::MetadataFile::missing(), false),
                                            "moved", VideoDetails("Moved", {}, {}, VideoVisibility::public_));
        },
        [&](Outcome<VideoMove> result) {
            std::lock_guard lock(mutex);
            outcome = std::move(result);
            ended.notify_one();
        });
    // Wait until the copies have begun.
    for (int i = 0; i < 500; ++i) {
        const auto requests = proxy.requests();
        if (std::any_of(requests.begin(), requests.end(),
                        [](const RecordedRequest& r) { return r.header("x-amz-copy-source").has_value(); }))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    task.cancel();
    std::unique_lock lock(mutex);
    ASSERT_TRUE(ended.wait_for(lock, std::chrono::seconds(20), [&] { return outcome.has_value(); }));
    EXPECT_TRUE(outcome->cancelled());
    EXPECT_TRUE(keys("videos/moved/").empty());
    EXPECT_EQ(keys("videos/clip/"), before);
}

TEST_F(LibraryOnMoto, ReportsAnOldFolderThatCouldNotBeDeleted) {
    putVideo("clip", record("Clip"));
    proxy.answerInstead(
        [](const RecordedRequest& request) {
            return isDeleteBatch(request) && request.body.find("videos/clip/master.m3u8") != std::string::npos;
        },
        deleteRefusal("videos/clip/master.m3u8"));
    const auto move = runBlocking([&]() -> Async<VideoMove> {
        co_return co_await library.move(readVideo("clip"), "moved",
                                        VideoDetails("Moved", {}, {}, VideoVisibility::public_));
    });
    ASSERT_TRUE(move.oldFolderFailure);
    EXPECT_EQ(errorDescription(move.oldFolderFailure),
              "The storage did not delete \u201Cvideos/clip/master.m3u8\u201D.");
    EXPECT_TRUE(readVideo("moved").isComplete);
    EXPECT_EQ(keys("videos/clip/").size(), 6u);
}
