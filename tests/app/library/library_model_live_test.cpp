// The library model over the live library service on moto's S3 server: video folders written
// straight into the bucket are listed, their poster thumbnails are made from the bucket, and a
// read refused to other credentials keeps the locally cached list on screen.
#include "adapters/core_library_service.h"
#include "foundation/bucket.h"
#include "library/library_cache.h"
#include "library/library_model.h"
#include "library/video_metadata.h"
#include "simulation/placeholder_poster.h"
#include "stores/keychain_stores.h"
#include "support/app/event_loop.h"
#include "support/app/live_site.h"
#include "support/moto_server.h"
#include "support/raw_server.h"

#include <gtest/gtest.h>

using namespace Quarlo;
using namespace Quarlo::Testing;
namespace Core = QuarloCore;

namespace {

class LiveLibraryModel : public ::testing::Test {
protected:
    LiveLibraryModel() : bucketName(moto.newBucket()), access(Quarlo::Testing::liveSiteAccess(bucketName, moto)) {
        LiveEndpoints endpoints;
        endpoints.storage = Core::StorageEndpoint{"http", "127.0.0.1", moto.port(), false};
        service =
            std::make_shared<CoreLibraryService>(std::make_shared<CorePipeline>(endpoints),
                                                 std::make_shared<Core::LibraryCache>(std::nullopt, std::nullopt));
        model = std::make_unique<LibraryModel>(
            service, std::make_shared<InMemorySetupTokenStore>(), [this] { return access; }, [] {});
    }

    void put(const std::string& key, const Core::Bytes& data) {
        auto bucket = motoBucket(moto, bucketName);
        Core::runBlocking([&]() -> Core::Async<void> {
            co_await bucket->putObject(key, Core::RequestBody(data),
                                       Core::ObjectHeaders{"application/octet-stream", "no-cache", {}});
        });
    }
    // A complete video folder with its record and, when named, its poster.
    void putVideo(const std::string& folder, const std::string& title, std::optional<std::string> poster) {
        const auto now = Core::VideoMetadata::timestampNow();
        std::optional<Core::PosterFile> posterFile;
        if (poster) {
            posterFile = Core::PosterFile(*poster, Core::PixelSize{placeholderWidth, placeholderHeight});
            put("videos/" + folder + "/" + *poster, placeholderPosterJPEG(0.6));
        }
        const Core::VideoMetadata record(
            Core::VideoDetails(title, std::nullopt, std::nullopt, Core::VideoVisibility::public_), posterFile, 12.0,
            Core::PixelSize{640, 360}, now, now, std::nullopt);
        put("videos/" + folder + "/video.json", record.jsonData());
        const std::string playlist = "#EXTM3U\n";
        put("videos/" + folder + "/master.m3u8", Core::Bytes(playlist.begin(), playlist.end()));
    }
    void refreshAndWait() {
        bool ended = false;
        model->refresh([&] { ended = true; });
        ASSERT_TRUE(processUntil([&] { return ended; }));
    }

    QuarloTest::MotoServer& moto = QuarloTest::MotoServer::shared();
    std::string bucketName;
    BucketAccess access;
    std::shared_ptr<CoreLibraryService> service;
    std::unique_ptr<LibraryModel> model;
};

TEST_F(LiveLibraryModel, ListsTheBucketsFoldersAndMakesTheirThumbnails) {
    putVideo("harbour-walk", "Harbour walk", "poster-1.jpg");
    putVideo("quay", "Quay", std::nullopt);
    refreshAndWait();
    ASSERT_TRUE(model->listing());
    ASSERT_EQ(model->listing()->entries.size(), 2u);
    const auto entry = model->listing()->entries[0];
    EXPECT_EQ(entry.prefix, "videos/harbour-walk/");
    EXPECT_TRUE(entry.isComplete);
    EXPECT_EQ(entry.displayTitle(), "Harbour walk");
    EXPECT_EQ(model->refreshFailure(), std::nullopt);

    std::optional<std::optional<QImage>> thumbnail;
    model->thumbnail(entry, [&](auto image) { thumbnail = std::move(image); });
    ASSERT_TRUE(processUntil([&] { return thumbnail.has_value(); }));
    ASSERT_TRUE(*thumbnail);
    EXPECT_EQ((*thumbnail)->size(), QSize(560, 315));
    EXPECT_TRUE(model->storedThumbnail("videos/harbour-walk/poster-1.jpg"));

    // Refused credentials: the list this computer keeps for the bucket is shown under them,
    // and stays with the service's text when the read fails.
    const auto entries = model->listing()->entries;
    access.credentials.secretAccessKey = "wrong";
    refreshAndWait();
    ASSERT_TRUE(model->listing());
    EXPECT_EQ(model->listing()->access, access);
    EXPECT_EQ(model->listing()->entries, entries);
    ASSERT_TRUE(model->refreshFailure());
    EXPECT_FALSE(model->refreshFailure()->empty());
}

TEST_F(LiveLibraryModel, AStorageThatAcceptsAndNeverAnswersIsNamedAfterTwoTimeOuts) {
    QuarloTest::RawServer silent([](QuarloTest::RawConnection& connection) {
        if (connection.readHead()) connection.drainUntilClosed();
    });
    LiveEndpoints endpoints;
    endpoints.storage = Core::StorageEndpoint{"http", "127.0.0.1", silent.port(), false};
    // The setting the program leaves at its default of seconds, made short for the suite.
    endpoints.session.noByteTimeout = std::chrono::milliseconds(300);
    auto silentService = std::make_shared<CoreLibraryService>(
        std::make_shared<CorePipeline>(endpoints), std::make_shared<Core::LibraryCache>(std::nullopt, std::nullopt));
    LibraryModel silentModel(
        silentService, std::make_shared<InMemorySetupTokenStore>(), [this] { return access; }, [] {});

    // Two attempts and the wait between them take under 2 s, far within the bound whatever the
    // machine's load; the six attempts of other failures would take over 20 s.
    bool ended = false;
    silentModel.refresh([&] { ended = true; });
    ASSERT_TRUE(processUntil([&] { return ended; }, std::chrono::seconds(15)));
    ASSERT_TRUE(silentModel.refreshFailure());
    EXPECT_NE(silentModel.refreshFailure()->find("The request timed out."), std::string::npos)
        << *silentModel.refreshFailure();
    EXPECT_EQ(silent.accepted(), Core::maximumTimeoutsInARow);
}

} // namespace
