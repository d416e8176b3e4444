// The live Vimeo sync service against the Vimeo stand-in and a site on moto: a plan read,
// stored for its token and made again from the stored list for that token only, subtitles
// read into it, and local files matched.
#include "adapters/core_vimeo_sync_service.h"
#include "adapters/live_site_services.h"
#include "core/batch/batch_live_support.h"
#include "library/library_cache.h"
#include "media/video_encoder.h"
#include "services/batch_run_service.h"
#include "support/moto_server.h"
#include "support/temp_dir.h"
#include "support/thrown_error.h"
#include "support/vimeo_stand_in.h"
#include "vimeo/vimeo_error.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

namespace Core = QuarloCore;
namespace fs = std::filesystem;
using namespace Quarlo;
using QuarloTest::MotoServer;
using QuarloTest::VimeoStandIn;

class CoreVimeoSyncServiceTest : public ::testing::Test {
protected:
    CoreVimeoSyncServiceTest() : bucketName(MotoServer::shared().newBucket()) {
        vimeo.setAccount("4711", "Studio Films", "pro");
        QuarloTest::VimeoStandInVideo first;
        first.id = "101";
        first.title = "Harbour at Dawn";
        first.duration = 1;
        first.created = "2024-03-01T10:00:00+00:00";
        first.source = work.path() / "source.mp4";
        first.textTracks = {{"en"}, {"fr-x-autogen"}};
        first.folderName = "Travel";
        QuarloTest::VimeoStandInVideo second;
        second.id = "102";
        second.title = "Rough Cut";
        second.privacy = "nobody";
        second.transcodeStatus = "in_progress";
        second.created = "2024-04-01T10:00:00+00:00";
        BatchLiveSupport::makeClip(*first.source);
        vimeo.addVideo(first);
        vimeo.addVideo(second);
    }

    std::shared_ptr<CorePipeline> pipeline() {
        auto& moto = MotoServer::shared();
        LiveEndpoints endpoints;
        endpoints.storage = Core::StorageEndpoint{moto.scheme(), moto.host(), moto.port(), false};
        endpoints.vimeo = boost::urls::url(vimeo.baseURL());
        endpoints.session = vimeo.sessionOptions();
        auto pipeline = std::make_shared<CorePipeline>(endpoints);
        pipeline->workRoot = work.path() / "work";
        pipeline->toolsDirectory = PublishingSupport::locatedTools().packager.parent_path();
        pipeline->encoder = std::make_shared<Core::X26xEncoder>("ultrafast");
        return pipeline;
    }

    // A service as a new launch makes it: nothing kept, the list stored in the cache folder.
    std::unique_ptr<CoreVimeoSyncService> service() {
        auto made = std::make_unique<CoreVimeoSyncService>(
            pipeline(), std::make_shared<Core::VimeoVideoListStore>(listFile()),
            std::make_shared<Core::LibraryCache>(work.path() / "library.json", work.path() / "thumbnails"), "Studio");
        made->locale = "en_US";
        return made;
    }

    fs::path listFile() const { return work.path() / "cache" / "vimeo-videos.json"; }

    VimeoPlanRequest request(std::string token = QuarloTest::vimeoTestToken) const {
        auto& moto = MotoServer::shared();
        return VimeoPlanRequest{
            std::move(token),
            BucketAccess{SiteSettings{"acct",
                                      bucketName,
                                      "videos",
                                      *Hostname::parse("media.example.test"),
                                      *Hostname::parse("watch.example.test"),
                                      "",
                                      {},
                                      {},
                                      {},
                                      std::nullopt,
                                      AudioLoudness::broadcast},
                         R2Credentials{moto.accessKeyID(), moto.accessKeyID(), moto.secretAccessKey(), std::nullopt}},
            std::nullopt,
            {}};
    }

    std::size_t listings() const { return vimeo.requests("/users/4711/videos|/me/videos").size(); }

    QuarloTest::TempDir work;
    VimeoStandIn vimeo;
    std::string bucketName;
};

TEST_F(CoreVimeoSyncServiceTest, ReadsAPlanStoresItAndMakesItAgainOnlyForTheSameToken) {
    auto first = service();
    std::mutex mutex;
    std::vector<VimeoReadProgress> progress;
    const VimeoPlan plan = Core::runBlocking(first->rereadPlan(request(), [&](VimeoReadProgress read) {
        std::lock_guard lock(mutex);
        progress.push_back(read);
    }));
    // Nothing was known for the token, so the plan was read from Vimeo with its progress.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), (VimeoReadProgress{2, 2}));
    EXPECT_EQ(plan.accountID, "4711");
    EXPECT_EQ(plan.accountName, "Studio Films");
    EXPECT_EQ(plan.accountPlan, "pro");
    ASSERT_EQ(plan.entries.size(), 2u);
    const VimeoPlanEntry& harbour = plan.entries[0];
    EXPECT_EQ(harbour.id, "101");
    EXPECT_EQ(harbour.title, "Harbour at Dawn");
    EXPECT_EQ(harbour.privacy, "anybody");
    EXPECT_FALSE(harbour.limitsViewers);
    EXPECT_EQ(harbour.folder, "Travel");
    EXPECT_EQ(harbour.vimeoFile, VimeoSourceFile::original());
    EXPECT_EQ(harbour.subtitles, VimeoSubtitles::notRead());
    EXPECT_EQ(harbour.decision, VimeoPlanDecision::available(Visibility::public_));
    EXPECT_EQ(harbour.siteAudioLoudness, AudioLoudness::broadcast);
    const VimeoPlanEntry& cut = plan.entries[1];
    EXPECT_EQ(cut.privacy, "nobody");
    EXPECT_TRUE(cut.limitsViewers);
    EXPECT_EQ(cut.decision, VimeoPlanDecision::notReady());
    EXPECT_EQ(cut.vimeoFile, VimeoSourceFile::none());
    EXPECT_EQ(cut.subtitles, VimeoSubtitles::noTracks());

    // Stored for the token, never with the token in it.
    ASSERT_TRUE(fs::exists(listFile()));
    EXPECT_TRUE(Core::VimeoVideoListStore(listFile()).load(QuarloTest::vimeoTestToken));
    EXPECT_FALSE(Core::VimeoVideoListStore(listFile()).load("another-token"));

    // The subtitles are read into the kept plan and the stored list.
    std::vector<std::map<std::string, VimeoSubtitles>> batches;
    Core::runBlocking(first->readSubtitles(request("another-token"), [&](auto batch) { batches.push_back(batch); }));
    EXPECT_TRUE(batches.empty());
    Core::runBlocking(first->readSubtitles(request(), [&](auto batch) { batches.push_back(batch); }));
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0],
              (std::map<std::string, VimeoSubtitles>{{"101", VimeoSubtitles::madeByPerson({"English"}, true)}}));

    // A new launch makes the plan from the stored list, without listing the videos again.
    const std::size_t listed = listings();
    auto second = service();
    const VimeoPlan again = Core::runBlocking(second->rereadPlan(request(), {}));
    EXPECT_EQ(listings(), listed);
    EXPECT_LT(std::chrono::abs(again.readAt - plan.readAt), std::chrono::milliseconds(1));
    EXPECT_EQ(again.entries[0].subtitles, VimeoSubtitles::madeByPerson({"English"}, true));
    EXPECT_EQ(again.entries[1], plan.entries[1]);

    // Another token knows nothing: it goes to Vimeo, which refuses it.
    auto third = service();
    const std::size_t requests = vimeo.requests().size();
    const auto refused =
        QuarloTest::thrownBy<Core::VimeoError>([&] { return third->rereadPlan(request("another-token"), {}); });
    EXPECT_GT(vimeo.requests().size(), requests);
    EXPECT_FALSE(std::string(refused.what()).empty());

    // Forgetting deletes the stored list; the next plan is read from Vimeo again.
    second->forgetPlan();
    EXPECT_FALSE(fs::exists(listFile()));
    const std::size_t before = listings();
    Core::runBlocking(second->rereadPlan(request(), {}));
    EXPECT_GT(listings(), before);
}

TEST_F(CoreVimeoSyncServiceTest, MatchesLocalFilesOrSaysTheFolderIsGone) {
    auto sync = service();
    const VimeoPlan plan = Core::runBlocking(sync->readPlan(request(), {}));
    const fs::path downloads = work.path() / "Downloads";
    fs::create_directories(downloads);
    BatchLiveSupport::makeClip(downloads / "Harbour at Dawn.mp4");
    const auto matches = Core::runBlocking(sync->matchLocalFiles(downloads, plan.entries));
    ASSERT_TRUE(matches.contains("101"));
    const auto* matched = std::get_if<VimeoFileMatch::Matched>(&matches.at("101").value);
    ASSERT_TRUE(matched);
    EXPECT_EQ(matched->file.url, downloads / "Harbour at Dawn.mp4");
    ASSERT_TRUE(matched->file.duration);
    EXPECT_NEAR(*matched->file.duration, 1.0, 0.2);
    EXPECT_TRUE(matched->differences.empty());

    fs::remove_all(downloads);
    const auto gone =
        QuarloTest::thrownBy<Core::QuarloError>([&] { return sync->matchLocalFiles(downloads, plan.entries); });
    EXPECT_STREQ(gone.what(), "The folder “Downloads” is not there any more. Choose the folder again.");

    sync->setUploadLimit(UploadLimit::megabitsPerSecond(2));
}

TEST_F(CoreVimeoSyncServiceTest, ImportsTheChosenVideosAndReimportsThemOnlyWhenAsked) {
    auto sync = service();
    // Without a kept plan the run reads one for itself and keeps none.
    std::mutex mutex;
    std::vector<VimeoRunProgress> reports;
    const VimeoRunProgress result = Core::runBlocking(
        sync->runImport(request(), {"101", "102"}, {{"101", VimeoImportChoice{std::nullopt, Visibility::unlisted}}},
                        false, ReimportMode::skip, std::nullopt, [&](VimeoRunProgress progress) {
                            std::lock_guard lock(mutex);
                            reports.push_back(std::move(progress));
                        }));
    EXPECT_EQ(result.counts, (BulkCounts{0, 1, 0, 0, 0, 0}));
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0], (VimeoRunItem{0, "101", "Harbour at Dawn", 1.0, Visibility::unlisted, false}));
    const auto* published = std::get_if<BulkRowResult::Published>(&result.results.at(0).value);
    ASSERT_TRUE(published);
    // Unlisted, so the folder name gets a random ending.
    const std::string& folder = published->location.folder;
    EXPECT_TRUE(folder.starts_with("videos/harbour-at-dawn-")) << folder;
    EXPECT_EQ(published->location.pageURL.buffer(), "https://watch.example.test/" + folder.substr(7));
    EXPECT_TRUE(result.activeItems.empty());
    EXPECT_FALSE(result.eta);
    EXPECT_FALSE(fs::exists(listFile()));
    {
        std::lock_guard lock(mutex);
        ASSERT_FALSE(reports.empty());
        bool downloaded = false;
        for (const auto& report : reports)
            for (const auto& item : report.activeItems)
                if (item.phase == VimeoItemActivity::Phase::downloading) downloaded = true;
        EXPECT_TRUE(downloaded);
    }

    // The plan now finds the video in the site.
    const VimeoPlan plan = Core::runBlocking(sync->rereadPlan(request(), {}));
    ASSERT_TRUE(plan.entries[0].decision.isImported());
    EXPECT_EQ(std::get<VimeoPlanDecision::Imported>(plan.entries[0].decision.value).folder, published->location.folder);

    // An imported video is left out under skip, and re-imported in its folder when asked.
    const VimeoRunProgress skipped =
        Core::runBlocking(sync->runImport(request(), {"101"}, {}, false, ReimportMode::skip, std::nullopt, {}));
    EXPECT_TRUE(skipped.items.empty());
    EXPECT_EQ(skipped.counts.alreadyDone, 1);
    const VimeoRunProgress again =
        Core::runBlocking(sync->runImport(request(), {"101"}, {}, false, ReimportMode::audioOnly, std::nullopt, {}));
    ASSERT_EQ(again.items.size(), 1u);
    EXPECT_TRUE(again.items[0].isReimport);
    EXPECT_TRUE(std::holds_alternative<BulkRowResult::Replaced>(again.results.at(0).value));
}

TEST_F(CoreVimeoSyncServiceTest, TheSiteFactoryKeepsTheVimeoListInTheSitesCacheFolder) {
    LiveSiteOptions options;
    options.defaults = UserDefaults::standard();
    options.appCaches = work.path() / "caches";
    options.endpoints = pipeline()->endpoints();
    options.computerName = "Studio";
    options.toolsDirectory = PublishingSupport::locatedTools().packager.parent_path();
    const SiteID id = SiteID::make();
    const SiteServices services = makeLiveSiteServices(id, false, options);
    ASSERT_TRUE(services.bulk && services.vimeo && services.batchRuns);
    ASSERT_TRUE(services.cacheFolder);

    Core::runBlocking(services.vimeo->readPlan(request(), {}));
    EXPECT_TRUE(
        Core::VimeoVideoListStore(*services.cacheFolder / "vimeo-videos.json").load(QuarloTest::vimeoTestToken));
    EXPECT_EQ(Core::runBlocking(services.batchRuns->activeRun(request().access)), std::nullopt);
}

} // namespace
