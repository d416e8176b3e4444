// The upload of a built folder and the clean-up after a failure, against a stand-in of the
// storage API that records every request.
#include "foundation/quarlo_error.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/tasks.h"
#include "publishing_support.h"
#include "support/temp_dir.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace QuarloCore;
using namespace PublishingSupport;
using QuarloTest::RecordedRequest;
using QuarloTest::StandInResponse;
using QuarloTest::StandInServer;
using QuarloTest::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// The keys of a batch deletion's body, in order.
std::vector<std::string> deletedKeys(const std::string& body) {
    std::vector<std::string> keys;
    for (auto at = body.find("<Key>"); at != std::string::npos; at = body.find("<Key>", at + 1)) {
        const auto end = body.find("</Key>", at);
        keys.push_back(body.substr(at + 5, end - at - 5));
    }
    return keys;
}

std::string objectKey(const RecordedRequest& request) { return request.path.substr(3); } // after "/b/"

class PublisherUpload : public ::testing::Test {
protected:
    PublisherUpload() {
        server.route("PUT", "/b/.*", [this](const RecordedRequest& request) {
            const std::string key = objectKey(request);
            if (putFailure) {
                if (auto status = putFailure(key)) return StandInResponse{*status, {}, "<Error><Code>X</Code></Error>"};
            }
            std::lock_guard lock(storedMutex);
            stored[key] = request.body;
            return StandInResponse{200, {{"ETag", "\"e\""}}, ""};
        });
        // What was stored reads back, so that a clean-up finds its own claim.
        server.route("GET", "/b/.+", [this](const RecordedRequest& request) {
            std::lock_guard lock(storedMutex);
            const auto found = stored.find(objectKey(request));
            if (found == stored.end()) return StandInResponse{404, {}, "<Error><Code>NoSuchKey</Code></Error>"};
            return StandInResponse{200, {{"ETag", "\"e\""}}, found->second};
        });
        server.route("POST", "/b", [this](const RecordedRequest& request) {
            if (deleteFailure) {
                if (auto answer = deleteFailure(deletedKeys(request.body))) return *answer;
            }
            return StandInResponse{200, {{"Content-Type", "application/xml"}}, xml("<DeleteResult/>")};
        });
        server.route("GET", "/b", [](const RecordedRequest&) {
            return StandInResponse{200, {}, xml("<ListBucketResult><KeyCount>0</KeyCount></ListBucketResult>")};
        });
    }

    // A built folder of small files in a work directory of the test.
    std::shared_ptr<BuiltFolder> builtFolder(bool withPoster = true) {
        const WorkDirectory work = WorkDirectory::create("clip", root.path());
        const auto publish = work.url / "publish";
        Built built;
        built.media = {"v_360/001.mp4", "v_360/002.mp4", "a_stereo/001.mp4", "s_en.vtt"};
        built.manifests = {"s_en.m3u8", "v_360.m3u8", "a_stereo.m3u8", "master.m3u8", "manifest.mpd"};
        if (withPoster) built.poster = Poster{{0xFF, 0xD8, 0xFF, 0xD9}, "poster-0123abcd.jpg", 640, 360, 1.5};
        built.metadata.details = VideoDetails("A clip", "ref-1", "About it", VideoVisibility::unlisted);
        built.metadata.duration = 12.346;
        built.metadata.size = PixelSize{640, 360};
        built.metadata.created =
            VideoMetadata::timestampAt(std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)));
        built.metadata.updated = built.metadata.created;
        built.metadata.audio = VideoAudio::track(AudioLoudness::web);
        std::uint64_t bytes = 0;
        for (const auto& name : built.fileNames()) {
            const std::string content = "content of " + name;
            std::filesystem::create_directories((publish / name).parent_path());
            writeFileAtomically(publish / name, std::string_view(content));
            bytes += content.size();
        }
        return std::make_shared<BuiltFolder>(std::move(built), publish, bytes, work);
    }

    PublisherSettings settings() {
        return testPublisherSettings(Destination(standInBucket(server), "videos"), root.path());
    }
    Publisher publisher() { return Publisher(settings()); }

    Published upload(const std::shared_ptr<BuiltFolder>& folder, const std::string& name = "clip") {
        const Publisher pipeline = publisher();
        const PublishProgressHandler handler = [this](const PublishProgress& progress) {
            std::lock_guard lock(mutex);
            reports.push_back(progress);
        };
        return runBlocking(pipeline.upload(folder, name, journal, handler));
    }

    std::vector<std::string> putKeys() const {
        std::vector<std::string> keys;
        for (const auto& request : server.requests())
            if (request.method == "PUT") keys.push_back(objectKey(request));
        return keys;
    }
    std::vector<std::vector<std::string>> deletions() const {
        std::vector<std::vector<std::string>> batches;
        for (const auto& request : server.requests())
            if (request.method == "POST") batches.push_back(deletedKeys(request.body));
        return batches;
    }
    std::size_t journalLines(const std::string& text) const {
        std::size_t count = 0;
        for (const auto& line : journal->entries()) count += line.find(text) != std::string::npos;
        return count;
    }

    Log::Capture log;
    TempDir root;
    StandInServer server;
    std::function<std::optional<int>(const std::string& key)> putFailure;
    std::function<std::optional<StandInResponse>(const std::vector<std::string>& keys)> deleteFailure;
    std::mutex storedMutex;
    std::map<std::string, std::string> stored; // the bodies of the writes that were answered 200
    std::shared_ptr<UploadJournal> journal = std::make_shared<UploadJournal>();
    std::mutex mutex;
    std::vector<PublishProgress> reports;
};

// The position of each key in `keys`.
std::map<std::string, std::size_t> positions(const std::vector<std::string>& keys) {
    std::map<std::string, std::size_t> at;
    for (std::size_t i = 0; i < keys.size(); ++i) at[keys[i]] = i;
    return at;
}

} // namespace

TEST_F(PublisherUpload, ClaimsTheFolderThenUploadsGroupAfterGroup) {
    const auto folder = builtFolder();
    const Published published = upload(folder);

    const auto keys = putKeys();
    ASSERT_EQ(keys.size(), 13u); // the claim and 12 files
    EXPECT_EQ(keys.front(), "videos/clip/video.json");
    EXPECT_EQ(keys.back(), "videos/clip/master.m3u8");
    // Groups are barriers: every file of a group is stored before the next group starts.
    const std::vector<std::vector<std::string>> groups{
        {"v_360/001.mp4", "v_360/002.mp4", "a_stereo/001.mp4", "s_en.vtt"},
        {"poster-0123abcd.jpg", "poster.jpg"},
        {"video.json"},
        {"s_en.m3u8", "v_360.m3u8", "a_stereo.m3u8"},
        {"manifest.mpd"},
        {"master.m3u8"}};
    const std::vector<std::string> files(keys.begin() + 1, keys.end());
    auto at = positions(files);
    std::size_t next = 0;
    for (const auto& group : groups) {
        std::set<std::size_t> places;
        for (const auto& name : group) {
            ASSERT_TRUE(at.contains("videos/clip/" + name)) << name;
            places.insert(at["videos/clip/" + name]);
        }
        EXPECT_EQ(*places.begin(), next);
        EXPECT_EQ(*places.rbegin(), next + group.size() - 1);
        next += group.size();
    }

    const RecordedRequest claim = server.requests().front();
    EXPECT_EQ(claim.header("content-type"), "application/json");
    EXPECT_EQ(claim.header("cache-control"), "no-cache");
    EXPECT_TRUE(claim.header("content-md5"));
    EXPECT_FALSE(claim.header("if-match"));
    EXPECT_EQ(claim.header("if-none-match"), "*"); // a new video's folder is claimed only while free
    for (const auto& request : server.requests())
        if (objectKey(request) != "videos/clip/video.json")
            EXPECT_FALSE(request.header("if-none-match")) << request.path;
    VideoMetadata minimal = folder->built.metadata;
    minimal.poster.reset();
    minimal.duration.reset();
    minimal.size.reset();
    minimal.audio.reset();
    const Bytes expectedClaim = minimal.jsonData();
    EXPECT_EQ(claim.body, std::string(expectedClaim.begin(), expectedClaim.end()));

    EXPECT_EQ(published.folderPrefix, "videos/clip/");
    EXPECT_EQ(published.hlsKey, "videos/clip/master.m3u8");
    EXPECT_EQ(published.dashKey, "videos/clip/manifest.mpd");
    EXPECT_EQ(published.fileCount, 12);
    EXPECT_EQ(published.uploadedBytes, folder->byteCount);
    ASSERT_TRUE(published.uploadRate);
    EXPECT_GT(*published.uploadRate, 0);
    EXPECT_EQ(published.poster, folder->built.poster);
    EXPECT_EQ(published.metadata, folder->built.metadata);
    EXPECT_EQ(folder->leftovers(), std::nullopt);

    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front(), (PublishProgress{.stage = PublishProgress::Stage::uploading,
                                                .stageFraction = 0,
                                                .uploadTotalBytes = folder->byteCount}));
    EXPECT_EQ(reports.back(), (PublishProgress{.stage = PublishProgress::Stage::uploading,
                                               .stageFraction = 1,
                                               .stageETA = 0.0,
                                               .totalETA = 0.0,
                                               .uploadedBytes = folder->byteCount,
                                               .uploadTotalBytes = folder->byteCount,
                                               .uploadRate = published.uploadRate}));
    EXPECT_EQ(journalLines("upload started: 12 files, " + std::to_string(folder->byteCount) +
                           " bytes, 4 requests at a time, parts of 5242880 bytes, limit 0 bytes/s"),
              1u);
    EXPECT_EQ(journalLines("upload ended: " + std::to_string(folder->byteCount) + " bytes in "), 1u);
    EXPECT_THAT(log.texts("upload"), ::testing::Contains(StartsWith("upload started: 12 files")));
}

TEST_F(PublisherUpload, LeavesOutThePostersOfABuildWithout) {
    const auto folder = builtFolder(false);
    const Published published = upload(folder);
    EXPECT_EQ(published.fileCount, 10);
    EXPECT_EQ(published.poster, std::nullopt);
    EXPECT_EQ(putKeys().size(), 11u);
    for (const auto& key : putKeys()) EXPECT_THAT(key, ::testing::Not(HasSubstr("poster")));
}

TEST_F(PublisherUpload, ReportsProgressWhileALimitedUploadRuns) {
    const auto folder = builtFolder();
    PublisherSettings limited = settings();
    limited.limiter = std::make_shared<RateLimiter>(200); // bytes per second: about 1 s for the folder
    const Publisher pipeline(std::move(limited));
    std::vector<PublishProgress> seen;
    std::mutex lock;
    const PublishProgressHandler handler = [&](const PublishProgress& progress) {
        std::lock_guard guard(lock);
        seen.push_back(progress);
    };
    runBlocking(pipeline.upload(folder, "clip", journal, handler));
    ASSERT_GE(seen.size(), 4u); // start, ticks, end
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].uploadedBytes, seen[i - 1].uploadedBytes);
        EXPECT_EQ(seen[i].stage, PublishProgress::Stage::uploading);
    }
    EXPECT_EQ(journalLines("limit 200 bytes/s"), 1u);
    EXPECT_GE(journalLines("upload progress: "), 1u);
    EXPECT_EQ(journalLines("rate not known"), journalLines("upload progress: ")); // under 2 s: no rate yet
}

TEST_F(PublisherUpload, ProgressBoundToTheCallersExecutorArrivesThereBeforeTheResult) {
    static asio::io_context delivery; // a pool thread may still be inside its last post after run() ends
    const auto folder = builtFolder();
    PublisherSettings limited = settings();
    limited.limiter = std::make_shared<RateLimiter>(200); // bytes per second: about 1 s, with ticks
    const Publisher pipeline(std::move(limited));
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<PublishProgress> seen;
    bool elsewhere = false;
    std::optional<std::size_t> seenBeforeResult;
    const PublishProgressHandler handler =
        deliveredOn(delivery.get_executor(), PublishProgressHandler([&](const PublishProgress& progress) {
                        elsewhere = elsewhere || std::this_thread::get_id() != caller;
                        seen.push_back(progress);
                    }));
    std::optional<Published> published;
    spawn<Published>(
        pipeline.upload(folder, "clip", journal, handler),
        [&](Outcome<Published> outcome) {
            elsewhere = elsewhere || std::this_thread::get_id() != caller;
            seenBeforeResult = seen.size();
            published = outcome.get();
            delivery.stop();
        },
        delivery.get_executor());
    auto guard = asio::make_work_guard(delivery);
    delivery.run();
    ASSERT_TRUE(published);
    EXPECT_FALSE(elsewhere);
    ASSERT_GE(seen.size(), 4u); // start, ticks, end
    EXPECT_EQ(seenBeforeResult, seen.size());
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].uploadedBytes, seen[i - 1].uploadedBytes);
    EXPECT_EQ(seen.back().uploadedBytes, published->uploadedBytes);
    EXPECT_EQ(seen.back().stageFraction, 1);
}

TEST_F(PublisherUpload, RetriesATransientClaimFailure) {
    std::atomic<int> claims = 0;
    putFailure = [&](const std::string& key) -> std::optional<int> {
        if (key == "videos/clip/video.json" && claims++ == 0) return 503;
        return std::nullopt;
    };
    upload(builtFolder());
    EXPECT_EQ(putKeys()[0], "videos/clip/video.json");
    EXPECT_EQ(putKeys()[1], "videos/clip/video.json");
    EXPECT_TRUE(deletions().empty());
}

// A claim whose first attempt seems to fail (503) but was stored, so that the retry is refused
// (412): the record found decides whether the folder is this upload's own.
TEST_F(PublisherUpload, ARefusedRetryOfTheClaimLooksAtTheRecordFound) {
    struct Case {
        const char* name;
        bool foundIsOwn;
        const char* expectedFolder;
    };
    for (const Case& c : {Case{"own record", true, "clip"}, Case{"another's record", false, "clip-1"}}) {
        SCOPED_TRACE(c.name);
        StandInServer bucket;
        std::atomic<int> claims = 0;
        bucket.route("PUT", "/b/.*", [&](const RecordedRequest& request) {
            if (objectKey(request) == "videos/clip/video.json" && request.header("if-none-match")) {
                if (claims++ == 0) return StandInResponse{503, {}, "<Error><Code>X</Code></Error>"};
                return StandInResponse{412, {}, "<Error><Code>PreconditionFailed</Code></Error>"};
            }
            return StandInResponse{200, {{"ETag", "\"e\""}}, ""};
        });
        bucket.route("GET", "/b/videos/clip/video.json", [&](const RecordedRequest&) {
            std::string stored = R"({"title":"Another video"})";
            if (c.foundIsOwn)
                for (const auto& request : bucket.requests())
                    if (request.method == "PUT") {
                        stored = request.body;
                        break;
                    }
            return StandInResponse{200, {{"ETag", "\"s\""}}, stored};
        });
        bucket.route("GET", "/b", [](const RecordedRequest&) {
            return StandInResponse{200, {}, xml("<ListBucketResult><KeyCount>0</KeyCount></ListBucketResult>")};
        });
        PublisherSettings own = settings();
        own.destination = Destination(standInBucket(bucket), "videos");
        const Publisher pipeline(std::move(own));
        const Published published = runBlocking(pipeline.upload(builtFolder(), "clip", journal, {}));
        EXPECT_EQ(published.folderName, c.expectedFolder);
        EXPECT_EQ(published.folderPrefix, "videos/" + std::string(c.expectedFolder) + "/");
        std::size_t deletions = 0;
        for (const auto& request : bucket.requests()) deletions += request.method == "POST";
        EXPECT_EQ(deletions, 0u); // nothing of the folder found is deleted
    }
}

TEST_F(PublisherUpload, FirstAbortsTheRecordedUploadsOfARunThatEnded) {
    std::atomic<int> aborts = 0;
    server.route("DELETE", "/b/videos/old/v_360/001.mp4", [&](const RecordedRequest& request) {
        aborts += request.query.count("uploadId") == 1 && request.query.find("uploadId")->second == "u-1";
        return StandInResponse{204, {}, ""};
    });
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const auto file = root / "site" / OpenUploadRecord::fileName;
    std::filesystem::create_directories(file.parent_path());
    writeFileAtomically(
        file, std::string_view(R"({"uploads":[{"account":"acct","bucket":"b","key":"videos/old/v_360/001.mp4",)"
                               R"("process":)" +
                               std::to_string(ended) + R"(,"processStart":5,"uploadID":"u-1"}]})"));
    PublisherSettings recorded = settings();
    recorded.openUploads = std::make_shared<const OpenUploadRecord>(file);
    const Publisher pipeline(std::move(recorded));
    runBlocking(pipeline.upload(builtFolder(), "clip", journal, {}));
    EXPECT_EQ(aborts, 1);
    EXPECT_TRUE(pipeline.settings().openUploads->uploads().empty());
}

TEST_F(PublisherUpload, ARefusedClaimDeletesNothing) {
    putFailure = [](const std::string&) -> std::optional<int> { return 403; };
    const auto folder = builtFolder();
    const auto error = thrownQuarloError([&] { upload(folder); });
    ASSERT_TRUE(error && error->as<QuarloError::Status>());
    EXPECT_EQ(error->as<QuarloError::Status>()->code, 403);
    EXPECT_EQ(putKeys(), std::vector<std::string>{"videos/clip/video.json"}); // not retried
    // The folder was never this upload's: whatever it holds is another's.
    EXPECT_TRUE(deletions().empty());
    EXPECT_EQ(folder->leftovers(), std::nullopt);
    EXPECT_EQ(journalLines("upload stopped: 0 requests stored, "), 1u);
    EXPECT_EQ(journalLines("the cleanup did not delete every file"), 0u);
}

TEST_F(PublisherUpload, RemembersAFolderTheCleanupCouldNotEmpty) {
    putFailure = [](const std::string& key) -> std::optional<int> {
        if (key.ends_with("master.m3u8")) return 403;
        return std::nullopt;
    };
    deleteFailure = [](const std::vector<std::string>&) -> std::optional<StandInResponse> {
        return StandInResponse{200,
                               {},
                               xml("<DeleteResult><Error><Key>videos/clip/v_360/001.mp4</Key>"
                                   "<Code>AccessDenied</Code><Message>Access Denied</Message></Error>"
                                   "</DeleteResult>")};
    };
    const auto folder = builtFolder();
    ::testing::internal::CaptureStderr();
    thrownQuarloError([&] { upload(folder); });
    const std::string standardError = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(standardError,
              "quarlo: cleanup delete of videos/clip/v_360/001.mp4 failed: AccessDenied Access Denied\n");
    EXPECT_EQ(folder->leftovers(), (UploadLeftovers{BucketLocation{"acct", "b"}, "videos/clip/", "clip"}));
    EXPECT_EQ(journalLines("the cleanup did not delete every file"), 1u);
    EXPECT_THAT(log.texts("upload"), ::testing::Contains(StartsWith("the cleanup did not delete every file")));

    // Uploaded again: into the same folder, although it is not free; afterwards nothing is left over.
    const Publisher pipeline = publisher();
    EXPECT_EQ(runBlocking(pipeline.reuploadFolderName(folder, "other")), "clip");
    PublisherSettings films = settings();
    films.destination = Destination(standInBucket(server), "films");
    const Publisher elsewhere(std::move(films));
    EXPECT_EQ(runBlocking(elsewhere.reuploadFolderName(folder, "other")), "other");
    putFailure = nullptr;
    const std::size_t before = server.requests().size();
    upload(folder, "clip");
    EXPECT_EQ(folder->leftovers(), std::nullopt);
    const RecordedRequest claim = server.requests()[before];
    EXPECT_EQ(objectKey(claim), "videos/clip/video.json");
    EXPECT_FALSE(claim.header("if-none-match")); // the leftover folder is written over
}

TEST_F(PublisherUpload, WritesNothingWhenCancelledBeforeItStarts) {
    const auto folder = builtFolder();
    const Publisher pipeline = publisher();
    const PublishProgressHandler handler;
    EXPECT_THROW(runBlocking([&]() -> Async<Published> {
                     // A task cancelled before it starts the upload.
                     asio::cancellation_signal signal;
                     co_return co_await asio::co_spawn(
                         co_await asio::this_coro::executor,
                         [&]() -> Async<Published> {
                             co_await asio::this_coro::throw_if_cancelled(false);
                             signal.emit(asio::cancellation_type::terminal);
                             // The cancellation reaches the task through its executor.
                             auto executor = co_await asio::this_coro::executor;
                             co_await asio::post(executor, asio::use_awaitable);
                             co_return co_await pipeline.upload(folder, "clip", journal, handler);
                         },
                         asio::bind_cancellation_slot(signal.slot(), asio::use_awaitable));
                 }),
                 CancellationError);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(journal->entries().empty());
}

class DeleteObjects : public PublisherUpload {
protected:
    bool remove(std::size_t count) {
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < count; ++i) keys.push_back("videos/clip/" + std::to_string(i));
        const Publisher pipeline = publisher();
        return runBlocking(pipeline.deleteObjects(keys));
    }
};

TEST_F(DeleteObjects, SendsBatchesOfAThousandInOrder) {
    EXPECT_TRUE(remove(2500));
    const auto batches = deletions();
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].size(), 1000u);
    EXPECT_EQ(batches[1].size(), 1000u);
    EXPECT_EQ(batches[2].size(), 500u);
    EXPECT_EQ(batches[0].front(), "videos/clip/0");
    EXPECT_EQ(batches[2].back(), "videos/clip/2499");
}

TEST_F(DeleteObjects, StartsAgainFromTheFirstBatchAfterATransientFailure) {
    std::atomic<int> thirdBatches = 0;
    deleteFailure = [&](const std::vector<std::string>& keys) -> std::optional<StandInResponse> {
        if (keys.front() == "videos/clip/2000" && thirdBatches++ == 0) return StandInResponse{503, {}, "<Error/>"};
        return std::nullopt;
    };
    EXPECT_TRUE(remove(2500));
    const auto batches = deletions();
    ASSERT_EQ(batches.size(), 6u);
    EXPECT_EQ(batches[3].front(), "videos/clip/0");
}

TEST_F(DeleteObjects, StopsAtAPermanentFailure) {
    deleteFailure = [](const std::vector<std::string>&) -> std::optional<StandInResponse> {
        return StandInResponse{403, {}, "<Error><Code>AccessDenied</Code></Error>"};
    };
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(remove(2500));
    const std::string standardError = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(deletions().size(), 1u);
    EXPECT_THAT(standardError, StartsWith("quarlo: cleanup delete failed: "));
    EXPECT_EQ(std::count(standardError.begin(), standardError.end(), '\n'), 1);
}

TEST_F(DeleteObjects, SendsNothingForNoKeys) {
    EXPECT_TRUE(remove(0));
    EXPECT_TRUE(server.requests().empty());
}
