// The deletion of a folder that looks interrupted, on moto: it is taken over on the ETag its
// record had when read, so that a publish writing the record meanwhile keeps the folder.
#include "batch/interrupted_folder.h"
#include "batch_live_support.h"
#include "foundation/bucket.h"
#include "support/fault_proxy.h"
#include "support/media_host.h"
#include "support/moto_server.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace QuarloCore;
using namespace std::chrono_literals;
using QuarloTest::MotoServer;

namespace {

class InterruptedFolderLive : public ::testing::Test {
protected:
    InterruptedFolderLive()
        : bucketName(MotoServer::shared().newBucket()), bucket(QuarloTest::bucketOnMoto(bucketName)) {
        const LiveFolderClaim claim;
        ended = claim.mark();
    }
    std::shared_ptr<Bucket> bucketThrough(const QuarloTest::FaultProxy& proxy) const {
        return BatchLiveSupport::bucketThrough(proxy, bucketName);
    }
    void put(const std::string& key, const std::string& text, const ObjectHeaders& headers) {
        runBlocking([&]() -> Async<void> { co_await bucket->putObject(key, RequestBody::fromText(text), headers); });
    }
    std::vector<std::string> keys(const std::string& prefix) {
        return runBlocking([&]() -> Async<std::vector<std::string>> { co_return co_await bucket->listKeys(prefix); });
    }
    static LibraryVideo video(const std::string& name) {
        VideoMetadata metadata;
        metadata.details = VideoDetails("T", std::string("R-1"), std::nullopt, VideoVisibility::public_);
        return LibraryVideo(name, "videos/" + name + "/", LibraryVideo::MetadataFile::valid(metadata), false);
    }
    InterruptedFolderDeletion deleteThrough(const std::shared_ptr<Bucket>& through, const std::string& name,
                                            std::chrono::seconds quiet = interruptedFolderQuiet) {
        const Library library(Destination(through, "videos"), UploadOptions{});
        return runBlocking([&]() -> Async<InterruptedFolderDeletion> {
            co_return co_await deleteInterruptedFolder(library, video(name), quiet);
        });
    }

    std::string bucketName;
    std::shared_ptr<Bucket> bucket;
    FolderClaimMark ended;
};

TEST_F(InterruptedFolderLive, ARecordWrittenAfterItWasReadKeepsTheFolder) {
    put("videos/race/video.json", "{\"claim\": 1}", ended.marking(ObjectHeaders::noCacheJSON()));
    put("videos/race/v_360/001.mp4", "segment", ObjectHeaders::forMediaFile("001.mp4"));
    // The take-over is held until the publish that owns the folder has written its record again.
    QuarloTest::FaultProxy proxy(MotoServer::shared().host(), MotoServer::shared().port());
    proxy.holdBack(
        [](const std::string& method, const std::string& target) {
            return method == "PUT" && target.find("/videos/race/video.json") != std::string::npos;
        },
        [](const std::string&, const std::string& target) { return target.find("rewritten") != std::string::npos; },
        60s);
    auto deletion = std::async(std::launch::async, [&] { return deleteThrough(bucketThrough(proxy), "race"); });
    ASSERT_TRUE(proxy.waitUntilHeld(60s));
    put("videos/race/video.json", "{\"claim\": 2}", ObjectHeaders::noCacheJSON());
    runBlocking([&]() -> Async<void> { co_await bucketThrough(proxy)->getObject("rewritten"); });
    EXPECT_EQ(deletion.get(), InterruptedFolderDeletion::underWay);
    EXPECT_EQ(keys("videos/race/"), (std::vector<std::string>{"videos/race/v_360/001.mp4", "videos/race/video.json"}));
    const auto record = runBlocking(
        [&]() -> Async<std::optional<Bytes>> { co_return co_await bucket->getObject("videos/race/video.json"); });
    EXPECT_EQ(std::string(record->begin(), record->end()), "{\"claim\": 2}");
}

TEST_F(InterruptedFolderLive, AFolderGoesWhenItsUploadEndedOrItWasQuietLongEnoughAndStaysOnceItHasItsMaster) {
    put("videos/left/video.json", "{}", ended.marking(ObjectHeaders::noCacheJSON()));
    put("videos/left/v_360/001.mp4", "segment", ObjectHeaders::forMediaFile("001.mp4"));
    EXPECT_EQ(deleteThrough(bucket, "left"), InterruptedFolderDeletion::deleted);
    EXPECT_TRUE(keys("videos/left/").empty());
    EXPECT_EQ(deleteThrough(bucket, "left"), InterruptedFolderDeletion::gone);

    // A claim without a mark waits for the storage's clock: with no quiet time asked, it goes.
    put("videos/unmarked/video.json", "{}", ObjectHeaders::noCacheJSON());
    put("videos/unmarked/v_360/001.mp4", "segment", ObjectHeaders::forMediaFile("001.mp4"));
    EXPECT_EQ(deleteThrough(bucket, "unmarked"), InterruptedFolderDeletion::underWay);
    EXPECT_EQ(keys("videos/unmarked/").size(), 2u);
    EXPECT_EQ(deleteThrough(bucket, "unmarked", std::chrono::seconds(0)), InterruptedFolderDeletion::deleted);
    EXPECT_TRUE(keys("videos/unmarked/").empty());

    put("videos/done/video.json", "{}", ended.marking(ObjectHeaders::noCacheJSON()));
    put("videos/done/master.m3u8", "#EXTM3U\n", ObjectHeaders::forMediaFile("master.m3u8"));
    EXPECT_EQ(deleteThrough(bucket, "done"), InterruptedFolderDeletion::underWay);
    EXPECT_EQ(keys("videos/done/").size(), 2u);
}

// A single large file uploading in parts writes no object until its last part: the parts it
// stores keep its folder from looking quiet, and the folder goes once they are quiet too.
TEST_F(InterruptedFolderLive, AFileUploadingInPartsKeepsItsFolderUntilItsPartsAreQuiet) {
    put("videos/large/video.json", "{}", ObjectHeaders::noCacheJSON());
    put("videos/large/v_360/001.mp4", "segment", ObjectHeaders::forMediaFile("001.mp4"));
    const auto quiet = std::chrono::seconds(2);
    // The storage's times are in whole seconds.
    std::this_thread::sleep_for(3s);
    const MultipartUpload upload = runBlocking([&]() -> Async<MultipartUpload> {
        MultipartUpload made =
            co_await bucket->createMultipart("videos/large/source.mov", ObjectHeaders::forMediaFile("source.mov"));
        co_await bucket->uploadPart(made, 1, RequestBody::fromText(std::string(5 * 1024 * 1024, 'x')));
        co_return made;
    });
    EXPECT_EQ(deleteThrough(bucket, "large", quiet), InterruptedFolderDeletion::underWay);
    EXPECT_EQ(keys("videos/large/").size(), 2u);
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(deleteThrough(bucket, "large", quiet), InterruptedFolderDeletion::deleted);
    EXPECT_TRUE(keys("videos/large/").empty());
    runBlocking([&]() -> Async<void> { co_await bucket->abortMultipart(upload); });
}

} // namespace
