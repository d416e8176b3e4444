// The upload window on the live services of a site on moto's S3 server, with the real ffmpeg
// and packager: a clip dropped on the window is published and its links are shown.
#include "adapters/live_site_services.h"
#include "library/catalog_model.h"
#include "publish/confirm_view.h"
#include "publish/poster_review_view.h"
#include "publish/published_view.h"
#include "stores/keychain_stores.h"
#include "stores/system_keychain.h"
#include "stores/user_presence.h"
#include "support/app/app_fixtures.h"
#include "support/app/event_loop.h"
#include "support/media_fixtures.h"
#include "support/moto_server.h"
#include "support/temp_dir.h"
#include "windows/upload_window.h"
#include "workspace/site_workspace.h"

#include <QApplication>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

using namespace Quarlo;
using namespace Quarlo::Testing;
namespace Core = QuarloCore;
using namespace std::chrono_literals;

namespace {

class AllowingPrompt : public UserPresencePrompt {
public:
    bool confirm(const std::string&) override { return true; }
};

TEST(LiveUploadWindow, PublishesADroppedClipAndShowsItsLinks) {
    QuarloTest::TempDir home;
    QuarloTest::VideoOptions clip;
    clip.seconds = 2;
    QuarloTest::MediaFixtures::makeVideo(home / "Harbour Walk.mp4", clip);

    auto& moto = QuarloTest::MotoServer::shared();
    const std::string bucket = moto.newBucket();
    const SiteSettings settings = SiteSettings::fromJson(boost::json::value{{"account_id", "account"},
                                                                            {"bucket", bucket},
                                                                            {"folder_path", "videos"},
                                                                            {"media_host", "media.example.com"},
                                                                            {"page_host", "watch.example.com"}});
    const SiteID id = SiteID::make();
    LiveSiteOptions options;
    options.keychain = std::make_shared<SystemKeychain>(std::make_shared<AllowingPrompt>());
    options.defaults = UserDefaults::standard();
    options.appCaches = home / "caches";
    options.endpoints.storage = Core::StorageEndpoint{"http", "127.0.0.1", moto.port(), false};
    options.toolsDirectory = std::filesystem::path(QUARLO_SOURCE_DIR) / ".tools" / "bin";
    SiteServices services = makeLiveSiteServices(id, false, options);
    services.credentials = std::make_shared<InMemoryCredentialStore>(
        R2Credentials{"token-id", moto.accessKeyID(), moto.secretAccessKey(), std::nullopt});
    services.setupToken = std::make_shared<InMemorySetupTokenStore>();

    LocalSettings macSettings;
    SiteWorkspace site(LocalSite{id, settings, Visibility::public_, std::nullopt}, services, nullptr,
                       {.macSettings = [&] { return macSettings; }}, 50ms, 60s);
    PageEnvironment environment{site.flow(), [](WindowID) {}, [](const QUrl&) {}};
    UploadView view(&site, environment);
    view.resize(560, 680);
    view.show();

    // The clip dropped on the window.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString((home / "Harbour Walk.mp4").string()))});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &drop);
    EXPECT_TRUE(drop.isAccepted());

    ASSERT_TRUE(processUntil(
        [&] {
            const auto* confirm = site.flow()->screen().as<ConfirmState>();
            return confirm && std::holds_alternative<ConfirmState::NameStatus::Resolved>(confirm->nameStatus.value);
        },
        60s));
    auto* confirm = qobject_cast<ConfirmView*>(view.page());
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->nameField()->text(), "harbour-walk");
    EXPECT_EQ(confirm->nameStatus()->plainText(), "Publishes to videos/harbour-walk/.");
    confirm->publishButton()->click();

    ASSERT_TRUE(processUntil(
        [&] { return site.flow()->screen().is<PosterReviewState>() || site.flow()->screen().is<Failure>(); }, 120s));
    ASSERT_FALSE(site.flow()->screen().is<Failure>()) << site.flow()->screen().as<Failure>()->message;
    processUntil([&] { return qobject_cast<PosterReviewView*>(view.page()) != nullptr; });
    auto* review = qobject_cast<PosterReviewView*>(view.page());
    ASSERT_NE(review, nullptr);
    EXPECT_TRUE(review->sourceLine()->text().startsWith("Frame at "));
    review->primaryButton()->click();

    ASSERT_TRUE(processUntil(
        [&] { return site.flow()->screen().is<PublishedState>() || site.flow()->screen().is<Failure>(); }, 120s));
    ASSERT_FALSE(site.flow()->screen().is<Failure>()) << site.flow()->screen().as<Failure>()->message;
    processUntil([&] { return qobject_cast<PublishedView*>(view.page()) != nullptr; });
    auto* published = qobject_cast<PublishedView*>(view.page());
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(published->title()->text(), "Published");
    EXPECT_TRUE(published->summary()->text().endsWith(" in videos/harbour-walk/"))
        << published->summary()->text().toStdString();
    EXPECT_EQ(published->pageRow()->address()->text(), "https://watch.example.com/harbour-walk");
    EXPECT_EQ(published->hlsRow()->address()->text(), "https://media.example.com/videos/harbour-walk/master.m3u8");
    EXPECT_EQ(published->dashRow()->address()->text(), "https://media.example.com/videos/harbour-walk/manifest.mpd");
    // The publish rebuilt the site's catalogue in the bucket.
    ASSERT_TRUE(QuarloTest::waitForCatalogue(site));
    EXPECT_EQ(site.catalog()->failure(), std::nullopt);
}

} // namespace
