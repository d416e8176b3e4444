// The workspace's models: made on first use and kept, wired to each other through callbacks
// that hold the workspace weakly.
#include "bulk/batch_run_watch.h"
#include "bulk/bulk_upload_model.h"
#include "library/catalog_model.h"
#include "library/library_model.h"
#include "settings/page_model.h"
#include "settings/site_model.h"
#include "settings/viewers_model.h"
#include "simulation/fake_batch_run_service.h"
#include "simulation/fake_bulk_service.h"
#include "simulation/fake_catalog_service.h"
#include "simulation/fake_library_service.h"
#include "simulation/fake_page_service.h"
#include "simulation/fake_publish_service.h"
#include "simulation/fake_viewer_service.h"
#include "simulation/fake_vimeo_sync_service.h"
#include "stores/keychain_stores.h"
#include "stores/vimeo_stores.h"
#include "support/app/app_fixtures.h"
#include "support/app/event_loop.h"
#include "support/app/workspace_fixture.h"
#include "vimeo/vimeo_sync_model.h"
#include "workspace/site_workspace.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Quarlo;
using namespace Quarlo::Testing;
using namespace std::chrono_literals;

namespace {

class SiteModels : public ::testing::Test {
protected:
    SiteModels() {
        macSettings.defaultUploadLimit = UploadLimit::megabitsPerSecond(40);
        macSettings.lastUploadRate = 2'500'000;
        macSettings.uploadTuning = UploadTuning{ParallelUploads::two, UploadPartSize::mib8};
        credentials->saveCredentials(WorkspaceFixture::credentials());
    }

    std::unique_ptr<SiteWorkspace> make() {
        SiteServices services;
        services.library = library;
        services.publish = std::make_shared<FakePublishService>(quickPublishing(5), library);
        services.catalog = catalogue;
        services.vimeoTokens = vimeoTokens;
        services.credentials = credentials;
        services.setupToken = setupTokens;
        QuarloTest::fillWithSimulation(services);
        SiteWorkspace::Host host{.computerName = "Studio",
                                 .appVersion = "2.0 (7)",
                                 .macSettings = [this] { return macSettings; },
                                 .save = [this](const LocalSite& site) { saved.push_back(site); }};
        return std::make_unique<SiteWorkspace>(local, services, nullptr, host, 5ms, 60s);
    }

    static VimeoPlan planWithLoudness(AudioLoudness loudness) {
        VimeoPlan plan{.accountID = "1", .accountName = "Studio"};
        for (const char* id : {"11", "12"})
            plan.entries.push_back(VimeoPlanEntry{.id = id, .title = id, .siteAudioLoudness = loudness});
        return plan;
    }

    LocalSite local{.id = SiteID::make(), .settings = WorkspaceFixture::site()};
    LocalSettings macSettings;
    std::shared_ptr<FakeLibraryService> library =
        std::make_shared<FakeLibraryService>(FakeLibraryService::Configuration{}, FakeLibraryService::State{});
    std::shared_ptr<FakeCatalogService> catalogue =
        std::make_shared<FakeCatalogService>(FakeCatalogService::Configuration{.latency = 1ms});
    std::shared_ptr<InMemoryVimeoTokenStore> vimeoTokens = std::make_shared<InMemoryVimeoTokenStore>();
    std::shared_ptr<InMemoryCredentialStore> credentials = std::make_shared<InMemoryCredentialStore>();
    std::shared_ptr<InMemorySetupTokenStore> setupTokens = std::make_shared<InMemorySetupTokenStore>();
    std::vector<LocalSite> saved;
};

TEST_F(SiteModels, EachModelIsMadeOnFirstUseAndKept) {
    auto site = make();
    EXPECT_EQ(site->madeLibrary(), nullptr);
    EXPECT_EQ(site->madeCatalog(), nullptr);
    EXPECT_EQ(site->madeSite(), nullptr);
    LibraryModel* library = site->library();
    EXPECT_EQ(site->library(), library);
    EXPECT_EQ(site->madeLibrary(), library);
    EXPECT_EQ(site->page(), site->page());
    EXPECT_EQ(site->viewers(), site->viewers());
    EXPECT_EQ(site->batchRunWatch(), site->batchRunWatch());
    EXPECT_EQ(site->batchRunWatch()->interval(), 30s);

    // The question of a running batch makes both batch models; the Vimeo one starts by what
    // the token store holds.
    EXPECT_FALSE(site->isBatchRunning());
    EXPECT_TRUE(site->vimeoSync()->phase().is<VimeoSyncModel::Phase::NeedsToken>());
    EXPECT_TRUE(site->bulkUpload()->phase().get<BulkUploadModel::Phase::Empty>());

    vimeoTokens->saveToken("vimeo-token");
    auto other = make();
    EXPECT_TRUE(other->vimeoSync()->phase().is<VimeoSyncModel::Phase::Planning>());
}

TEST_F(SiteModels, TheSiteModelStartsFromTheSiteOnThisComputer) {
    setupTokens->saveToken(SetupToken{"setup-token"});
    auto site = make();
    SiteModel* model = site->site();
    EXPECT_TRUE(model->hasSetupToken());
    EXPECT_EQ(model->saved(), sitePages(local.settings));
}

TEST_F(SiteModels, TheBatchCallbacksReachTheOtherModels) {
    auto site = make();
    site->flow()->setUploadLimit(UploadLimit::megabitsPerSecond(5));
    const BulkUploadModel::Host& host = site->bulkUpload()->host();

    EXPECT_EQ(host.access(), (BucketAccess{local.settings, WorkspaceFixture::credentials()}));
    EXPECT_EQ(host.expectedUploadRate(), 2'500'000);
    EXPECT_EQ(host.uploadTuning(), macSettings.uploadTuning);
    EXPECT_FALSE(host.isPublishing());
    EXPECT_FALSE(host.isOtherBatchRunning());
    EXPECT_EQ(host.activeRun(), std::nullopt);

    // A batch starts at this computer's default limit.
    host.willStart();
    EXPECT_EQ(site->flow()->uploadLimit(), UploadLimit::megabitsPerSecond(40));

    // The first published video rebuilds at once, the next waits out the interval, and the end
    // of the batch turns the waiting rebuild into one at once.
    host.didPublish();
    ASSERT_NE(site->madeCatalog(), nullptr);
    EXPECT_TRUE(processUntil([&] { return catalogue->rebuildCount() == 1 && !site->catalog()->isRebuilding(); }));
    host.didPublish();
    EXPECT_NE(site->catalog()->waitingRebuild(), nullptr);
    host.didEnd();
    EXPECT_EQ(site->catalog()->waitingRebuild(), nullptr);
    EXPECT_TRUE(processUntil([&] { return catalogue->rebuildCount() == 2; }));
    ASSERT_NE(site->madeLibrary(), nullptr);

    // With no rebuild waiting, the end starts none.
    host.didEnd();
    QTest::qWait(20);
    EXPECT_EQ(catalogue->rebuildCount(), 2);
}

TEST_F(SiteModels, TheCallbacksDoNothingOnceTheWorkspaceIsGone) {
    auto site = make();
    const BulkUploadModel::Host bulk = site->bulkUpload()->host();
    const VimeoSyncModel::Host vimeo = site->vimeoSync()->host();
    site.reset();

    try {
        bulk.access();
        ADD_FAILURE() << "the access of a gone workspace";
    } catch (const SettingsError& error) {
        EXPECT_EQ(error.value(), SettingsError::Case::notSetUp);
    }
    EXPECT_EQ(bulk.expectedUploadRate(), std::nullopt);
    EXPECT_EQ(bulk.uploadTuning(), (UploadTuning{ParallelUploads::eight, UploadPartSize::mib32}));
    EXPECT_FALSE(bulk.isPublishing());
    EXPECT_FALSE(bulk.isOtherBatchRunning());
    EXPECT_FALSE(vimeo.isOtherBatchRunning());
    EXPECT_EQ(vimeo.activeRun(), std::nullopt);
    bulk.willStart();
    bulk.didPublish();
    bulk.didReplace({"a"});
    bulk.replacementsChanged({"a"});
    bulk.didEnd();
}

TEST_F(SiteModels, ANewBucketMakesTheModelsForgetWhatTheyRead) {
    auto site = make();
    ViewersModel* viewers = site->viewers();
    viewers->setViewers({ViewerEntry{.id = "v1", .name = "Ada"}});
    viewers->setLoad(ViewersModel::Load::loaded());
    const auto generation = viewers->readGeneration();
    const auto catalogGeneration = site->catalog()->generation();

    // A renewed token of the same bucket resets nothing.
    awaitTask(SiteWorkspace::storeDailyToken(site.get(),
                                             BucketAccess{local.settings, WorkspaceFixture::credentials("token-2")}));
    EXPECT_EQ(viewers->readGeneration(), generation);

    awaitTask(SiteWorkspace::storeDailyToken(
        site.get(), BucketAccess{WorkspaceFixture::site("account-1", "other"), WorkspaceFixture::credentials()}));
    EXPECT_EQ(viewers->readGeneration(), generation + 1);
    EXPECT_TRUE(viewers->viewers().empty());
    EXPECT_EQ(viewers->load(), ViewersModel::Load::notLoaded());
    EXPECT_EQ(site->catalog()->generation(), catalogGeneration + 1);
}

TEST_F(SiteModels, NewSiteSettingsReachAShownVimeoPlan) {
    auto site = make();
    site->vimeoSync()->setPhase(VimeoSyncModel::Phase::planned(planWithLoudness(AudioLoudness::web)));
    auto settings = local.settings;
    settings.audioLoudness = AudioLoudness::original;
    site->recordSite(settings);
    ASSERT_EQ(saved.size(), 1u);
    const auto* plan = std::get_if<VimeoPlan>(&site->vimeoSync()->phase().value());
    ASSERT_NE(plan, nullptr);
    for (const auto& entry : plan->entries) EXPECT_EQ(entry.siteAudioLoudness, AudioLoudness::original);

    // The same settings again change nothing.
    site->recordSite(settings);
    EXPECT_EQ(saved.size(), 1u);
}

TEST_F(SiteModels, APublishedVideoRebuildsTheCatalogueAndRefreshesTheShownLibrary) {
    auto site = make();
    site->library()->setVisible(true);
    ASSERT_TRUE(site->flow()->open({"/media/Harbour Walk.mov"}));
    ASSERT_TRUE(processUntil([&] {
        const auto* confirm = site->flow()->screen().as<ConfirmState>();
        return confirm && std::holds_alternative<ConfirmState::NameStatus::Resolved>(confirm->nameStatus.value);
    }));
    site->flow()->publish();
    ASSERT_TRUE(processUntil(
        [&] { return site->flow()->screen().is<PosterReviewState>() || site->flow()->screen().is<PublishedState>(); }));
    site->flow()->confirmPoster();
    ASSERT_TRUE(processUntil([&] { return site->flow()->screen().is<PublishedState>(); }));
    EXPECT_TRUE(processUntil([&] { return catalogue->rebuildCount() == 1; }));
    EXPECT_TRUE(processUntil([&] {
        const auto& listing = site->library()->listing();
        return listing && listing->entries.size() == 1;
    }));
}

TEST_F(SiteModels, ABatchsPublishedVideoReachesTheShownLibraryAsTheUploadWindowsDoes) {
    auto site = make();
    site->library()->setVisible(true);
    site->library()->refresh();
    ASSERT_TRUE(processUntil([&] { return site->library()->listing().has_value(); }));
    const std::size_t before = site->library()->listing()->entries.size();
    // A Vimeo sync and a bulk upload each publish a video into the bucket, and tell the host.
    const std::pair<std::string, std::function<void()>> runs[] = {
        {"vimeo", [&] { site->vimeoSync()->host().didPublish(); }},
        {"bulk", [&] { site->bulkUpload()->host().didPublish(); }},
    };
    std::size_t published = 0;
    for (const auto& [name, tell] : runs) {
        library->withState([&, name = name](FakeLibraryService::State& state) {
            VideoRecord record{VideoDetails::make(name, std::nullopt, std::nullopt, Visibility::public_)};
            state.folders[name] =
                FakeLibraryService::Folder{name, LibraryEntry::MetadataFile::valid(record), true, {}, {}};
        });
        tell();
        ++published;
        EXPECT_TRUE(processUntil([&] {
            const auto& listing = site->library()->listing();
            return listing && listing->entries.size() == before + published;
        })) << name;
    }
}

class SiteModelsOfTheFlow : public ::testing::Test, protected WorkspaceFixture {};

TEST_F(SiteModelsOfTheFlow, AVideoTheLibraryIsChangingCannotBeReplaced) {
    const auto entry = publishedEntry("harbour", "The Harbour");
    auto& site = make(Screen::confirmReplacement(
        ReplacementConfirmState{.entry = entry, .inspection = VideoInspection{.source = "/media/harbour-v2.mov"}}));
    site.library()->beginEditing(entry);
    site.flow()->replaceVideo();
    const auto* failure = site.flow()->screen().as<Failure>();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->title, "Cannot Replace the Video");
    EXPECT_EQ(failure->message, "Quarlo cannot change “The Harbour” now. Close its edit window, and wait until its "
                                "current change ends. Then try again.");
    EXPECT_EQ(failure->retry, std::nullopt);

    // An open edit window does not hide the command; a change that runs does.
    EXPECT_TRUE(site.flow()->canReplace(entry));
    site.library()->endEditing(entry);
    ASSERT_TRUE(site.library()->beginReplacingVideo(entry));
    EXPECT_FALSE(site.flow()->canReplace(entry));
}

} // namespace
