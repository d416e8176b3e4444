// The Vimeo sync window on the live services: a site on moto's S3 server, the Vimeo stand-in,
// the real ffmpeg and packager. Two of three videos are imported through the window, with their
// subtitles and posters, and one is imported again in its place.
#include "adapters/live_site_services.h"
#include "core/batch/batch_live_support.h"
#include "services/library_service.h"
#include "stores/keychain_stores.h"
#include "stores/vimeo_stores.h"
#include "support/app/app_fixtures.h"
#include "support/app/event_loop.h"
#include "support/app/live_site.h"
#include "support/media_fixtures.h"
#include "support/moto_server.h"
#include "support/temp_dir.h"
#include "support/vimeo_stand_in.h"
#include "vimeo/vimeo_plan_view.h"
#include "vimeo/vimeo_run_view.h"
#include "windows/vimeo_sync_window.h"
#include "workspace/site_workspace.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace Quarlo;
using namespace Quarlo::Testing;
namespace Core = QuarloCore;
using namespace std::chrono_literals;
using Page = VimeoSyncView::Page;

namespace {

class LiveVimeoSyncWindow : public ::testing::Test {
protected:
    LiveVimeoSyncWindow() : bucket(QuarloTest::MotoServer::shared().newBucket()) {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        vimeo.setAccount("4711", "Studio Films", "pro");
        QuarloTest::MediaFixtures::makeStill(home / "thumbnail.jpg", 320, 240);
        const std::pair<const char*, const char*> videos[] = {
            {"101", "Harbour at Dawn"}, {"102", "Morning Market"}, {"103", "Night Ferry"}};
        int day = 1;
        for (const auto& [id, title] : videos) {
            QuarloTest::VimeoStandInVideo video;
            video.id = id;
            video.title = title;
            video.duration = 1;
            video.created = "2024-03-0" + std::to_string(day++) + "T10:00:00+00:00";
            video.source = home / (std::string(id) + ".mp4");
            BatchLiveSupport::makeClip(*video.source);
            video.thumbnail = home / "thumbnail.jpg";
            video.textTracks = {{"en"}};
            vimeo.addVideo(video);
        }
    }

    void open() {
        auto& moto = QuarloTest::MotoServer::shared();
        LiveSiteOptions options = liveSiteOptions(home.path(), moto.port());
        options.endpoints.vimeo = boost::urls::url(vimeo.baseURL());
        options.endpoints.session = vimeo.sessionOptions();
        const SiteID id = SiteID::make();
        services = makeLiveSiteServices(id, false, options);
        accessHeld = liveSiteAccess(bucket, moto);
        const BucketAccess& access = *accessHeld;
        services.credentials = std::make_shared<InMemoryCredentialStore>(access.credentials);
        services.setupToken = std::make_shared<InMemorySetupTokenStore>();
        auto tokens = std::make_shared<InMemoryVimeoTokenStore>();
        tokens->saveToken(QuarloTest::vimeoTestToken);
        services.vimeoTokens = tokens;
        services.vimeoSelections = std::make_shared<InMemoryVimeoSelectionStore>();
        site = std::make_unique<SiteWorkspace>(
            LocalSite{id, access.site, Visibility::public_, std::nullopt}, services, nullptr,
            SiteWorkspace::Host{.macSettings = [] { return LocalSettings{}; }}, 50ms, 60s);
        view = std::make_unique<VimeoSyncView>(site.get(), VimeoWindowEnvironment{}, [](WindowID) {});
        view->resize(1080, 640);
        view->show();
    }

    bool planShown() {
        return processUntil(
            [&] {
                return view->page() == Page::plan && !std::holds_alternative<VimeoSubtitleReadStatus::Reading>(
                                                         site->vimeoSync()->subtitleReadStatus().value);
            },
            120s);
    }

    VimeoPlanView* plan() const { return qobject_cast<VimeoPlanView*>(view->pageView()); }

    void setChecked(const std::string& id, bool checked) {
        auto* rows = plan()->table()->rows();
        for (int row = 0; row < rows->rowCount(); ++row)
            if (rows->entry(row).id == id)
                rows->setData(rows->index(row, VimeoPlanTableModel::Column::check),
                              checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }

    // Starts the import and waits for the end page.
    VimeoEndView* importToTheEnd() {
        EXPECT_TRUE(plan()->importButton()->isEnabled());
        plan()->importButton()->click();
        EXPECT_EQ(view->page(), Page::run);
        EXPECT_TRUE(processUntil([&] { return view->page() == Page::end || view->page() == Page::problem; }, 300s));
        return qobject_cast<VimeoEndView*>(view->pageView());
    }

    std::vector<LibraryEntry> library() {
        auto entries = Core::runBlocking(services.library->readLibrary(*accessHeld, {}));
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.folder < b.folder; });
        return entries;
    }

    QuarloTest::TempDir home;
    QuarloTest::VimeoStandIn vimeo;
    std::string bucket;
    SiteServices services;
    std::optional<BucketAccess> accessHeld;
    std::unique_ptr<SiteWorkspace> site;
    std::unique_ptr<VimeoSyncView> view;
};

TEST_F(LiveVimeoSyncWindow, ImportsTwoOfThreeVideosAndReimportsOneInItsPlace) {
    open();
    ASSERT_TRUE(planShown());
    EXPECT_EQ(view->subtitleText(), "Studio Films \u00B7 Pro");
    ASSERT_EQ(plan()->shownEntries().size(), 3u);
    EXPECT_EQ(plan()->importButton()->text(), "Import 3 Videos");
    setChecked("103", false);
    EXPECT_EQ(plan()->countsLine()->text(), "2 of 3 selected");
    EXPECT_EQ(plan()->importButton()->text(), "Import 2 Videos");

    VimeoEndView* end = importToTheEnd();
    ASSERT_NE(end, nullptr) << "the sync did not end on its end page";
    EXPECT_EQ(end->title()->text(), "Sync Complete");
    EXPECT_EQ(end->countsLine()->text(), "2 imported");
    EXPECT_EQ(end->table()->rows()->stateText(0), "Imported");
    EXPECT_EQ(end->table()->rows()->stateText(1), "Imported");

    // Both videos are in the library, each with its subtitles and its poster.
    const auto imported = library();
    ASSERT_EQ(imported.size(), 2u);
    EXPECT_EQ(imported[0].folder, "harbour-at-dawn");
    EXPECT_EQ(imported[1].folder, "morning-market");
    for (const auto& entry : imported) {
        ASSERT_TRUE(entry.metadataFile.record()) << entry.folder;
        EXPECT_TRUE(entry.isComplete) << entry.folder;
        EXPECT_TRUE(entry.metadataFile.record()->poster) << entry.folder;
        const auto subtitles = Core::runBlocking(services.library->readSubtitles(entry, *accessHeld));
        EXPECT_EQ(subtitles.size(), 1u) << entry.folder;
    }
    const auto firstUpdate = imported[0].metadataFile.record()->updated;
    // Every file came from the file host, where the player host redirected its link.
    const auto links = vimeo.requests(QuarloTest::VimeoHost::player, "/progressive_redirect/download/.*");
    EXPECT_EQ(links.size(), 2u);
    EXPECT_EQ(vimeo.requests(QuarloTest::VimeoHost::files, "/vimeo-prod/.*").size(), links.size());
    EXPECT_TRUE(vimeo.problems().empty()) << vimeo.problems().front();

    // Back to the videos: the two are imported; one of them is imported again.
    end->backButton()->click();
    ASSERT_TRUE(planShown());
    EXPECT_EQ(plan()->countsLine()->text(), "0 of 1 selected \u00B7 2 imported");
    site->vimeoSync()->setReimport(ReimportMode::videoAndAudio);
    setChecked("101", true);
    EXPECT_EQ(plan()->importButton()->text(), "Re-import 1 Video");

    end = importToTheEnd();
    ASSERT_NE(end, nullptr) << "the re-import did not end on its end page";
    EXPECT_EQ(end->countsLine()->text(), "1 re-imported");
    EXPECT_EQ(end->table()->rows()->stateText(0), "Re-imported");

    // The same folders: the video's media were replaced where they were.
    const auto after = library();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].folder, "harbour-at-dawn");
    ASSERT_TRUE(after[0].metadataFile.record());
    EXPECT_GT(after[0].metadataFile.record()->updated, firstUpdate);
    EXPECT_TRUE(after[0].metadataFile.record()->poster);
    EXPECT_EQ(Core::runBlocking(services.library->readSubtitles(after[0], *accessHeld)).size(), 1u);
    EXPECT_FALSE(site->vimeoSync()->selection().reimports.contains("101"));
    // The run's end rebuilds the catalogue and its home lists; the test ends once they are written.
    EXPECT_TRUE(QuarloTest::waitForCatalogue(*site));
}

} // namespace
