// The Site Settings window's Site and Viewers tabs on the live services with the site's bucket
// on moto's S3 server: a page folder and home page saved through the form are read back from
// the site's settings file, and a viewer invited through the tab is a file holding the hash of
// the link's token until the tab removes the viewer.
#include "adapters/core_pipeline.h"
#include "adapters/core_setup_service.h"
#include "adapters/core_viewer_service.h"
#include "cloudflare/r2_buckets.h"
#include "core/setup/site_setup_fixture.h"
#include "settings/site_settings_view.h"
#include "settings/viewers_view.h"
#include "setup/viewers.h"
#include "stores/keychain_stores.h"
#include "support/app/event_loop.h"
#include "support/app/live_site.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
namespace Core = QuarloCore;
using namespace Quarlo;
using Quarlo::Testing::processUntil;

namespace {

QPushButton* button(QMessageBox* box, const QString& text) {
    for (auto* candidate : box->buttons())
        if (candidate->text() == text) return static_cast<QPushButton*>(candidate);
    return nullptr;
}

class LiveSiteSettings : public QuarloTest::SiteSetupFixture {
protected:
    CoreSetupService& service() {
        if (!service_) {
            Core::SiteSetupOptions options{1ms, 5s, 2s,
                                           [this](Core::BucketLocation location, Core::S3Credentials credentials) {
                                               return makeBucket(location, credentials);
                                           }};
            service_ =
                std::make_shared<CoreSetupService>(bundleDir.path(), session, std::move(options),
                                                   boost::urls::url(cloudflare.baseURL()), MediaCheckTimes{1ms, 20ms});
        }
        return *service_;
    }

    // Sets the site up on the stand-in account and keeps what this computer would keep.
    void setUpSite() {
        const auto zone = CloudflareZone{QuarloTest::zoneID, "example.test"};
        const SitePlan plan{QuarloTest::accountID, bucketName,
                            ZoneHostname{*Hostname::parse(QuarloTest::mediaHost), zone},
                            ZoneHostname{*Hostname::parse(QuarloTest::pageHost), zone}, "videos"};
        const SetupReport report = Core::runBlocking(service().setUp(
            SetupRequest{plan, {DailyTokenSource::Create{"Studio Computer"}}}, SetupToken{accountToken},
            [](SetupStepReport) {}, [](R2Credentials) -> Async<void> { co_return; }));
        ASSERT_TRUE(report.dailyToken);
        credentials = *report.dailyToken;
        local = Core::runBlocking(service().readSite(BucketAccess{SiteSettings{QuarloTest::accountID, bucketName, "",
                                                                               *Hostname::parse(QuarloTest::mediaHost),
                                                                               *Hostname::parse(QuarloTest::pageHost)},
                                                                  credentials}))
                    .settings;
    }

    // Another computer of the site: its own model and its own copy of the settings, read now.
    struct Computer {
        SiteSettings local;
        std::unique_ptr<SiteModel> model;
    };
    std::unique_ptr<Computer> computer() {
        auto made = std::make_unique<Computer>(Computer{*local, nullptr});
        Computer* raw = made.get();
        auto tokens = std::make_shared<InMemorySetupTokenStore>(
            InMemorySetupTokenStore::State{SetupToken{accountToken}, {}, false});
        made->model = std::make_unique<SiteModel>(
            std::static_pointer_cast<SetupService>(service_), tokens,
            [this, raw] {
                return BucketAccess{raw->local, credentials};
            },
            [raw](const SiteSettings& settings) { raw->local = settings; }, [] { return onMainThread([] {}); }, [] {},
            SiteModel::CheckHost{"Studio Computer", "1.0 (1)", [] { return std::nullopt; }, [] {},
                                 [](BucketAccess) { return onMainThread([] {}); }});
        made->model->setHasSetupToken(true);
        made->model->startFromLocalSite();
        Quarlo::Testing::awaitTask(made->model->read());
        return made;
    }
    // Saves one part of the computer's draft after `edit`; the save must not fail.
    static void save(Computer& computer, SiteModel::Draft::Part part,
                     const std::function<void(SiteModel::Draft&)>& edit) {
        SiteModel::Draft draft = computer.model->draft();
        edit(draft);
        computer.model->setDraft(draft);
        Quarlo::Testing::awaitTask(computer.model->save(part), 60s);
        const auto& problem = computer.model->saveProblem();
        EXPECT_FALSE(problem && problem->title == "Cannot Save the Site Settings") << problem->message;
        EXPECT_FALSE(computer.model->hasChanges(part)) << "the draft shows the part as saved";
    }
    std::vector<std::string> corsOrigins() {
        const auto state = cloudflare.snapshot();
        return Core::R2CORSRule::fromJson(state.buckets.at(bucketName).cors->at(0)).allowed.origins;
    }

    std::shared_ptr<CoreSetupService> service_;
    R2Credentials credentials;
    std::optional<SiteSettings> local;
};

} // namespace

TEST_F(LiveSiteSettings, APageFolderAndHomePageSavedThroughTheFormAreReadBackFromTheSiteFile) {
    ASSERT_NO_FATAL_FAILURE(setUpSite());
    auto tokens =
        std::make_shared<InMemorySetupTokenStore>(InMemorySetupTokenStore::State{SetupToken{accountToken}, {}, false});
    SiteModel site(
        std::static_pointer_cast<SetupService>(service_), tokens,
        [this] {
            return BucketAccess{*local, credentials};
        },
        [this](const SiteSettings& settings) { local = settings; }, [] { return onMainThread([] {}); }, [] {},
        SiteModel::CheckHost{"Studio Computer", "1.0 (1)", [] { return std::nullopt; }, [] {},
                             [](BucketAccess) { return onMainThread([] {}); }});
    site.setHasSetupToken(true);
    site.startFromLocalSite();
    SiteSettingsContext context(*local);
    SiteSettingsView form(&context, &site, nullptr);
    form.resize(560, 700);
    form.show();
    ASSERT_TRUE(processUntil([&] { return site.siteRead().record() != nullptr; })) << "the record is read";

    QLineEdit* folder = form.pageURLs()->folderField();
    folder->selectAll();
    QTest::keyClicks(folder, "films/2026");
    QLineEdit* title = form.homePage()->titleField();
    title->selectAll();
    QTest::keyClicks(title, "  Harbour Films ");
    QTest::mouseClick(form.saveBar()->saveButton(), Qt::LeftButton);
    QMessageBox* confirmation = form.saveWarningAlert();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->text(), "Change the Page Folder?");
    QTest::mouseClick(button(confirmation, "Save"), Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return !site.saving() && !site.hasChanges(SiteModel::Draft::Part::pages); }, 60s));
    EXPECT_EQ(site.saveProblem(), std::nullopt);

    const std::optional<Core::SiteSettings> file = settingsFile();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->pagePath, "films/2026");
    EXPECT_EQ(file->homePage.title, "Harbour Films");
    EXPECT_EQ(local->pagePath, "films/2026") << "this computer keeps the new settings";
    EXPECT_EQ(form.saveBar()->status(), SaveBar::Status::saved());
}

TEST_F(LiveSiteSettings, TwoComputersSavingFromEarlierReadsKeepWhatTheOtherSaved) {
    ASSERT_NO_FATAL_FAILURE(setUpSite());
    using Part = SiteModel::Draft::Part;
    auto a = computer();
    auto b = computer();

    // B titles the home page; A, from its earlier read, saves only the loudness.
    save(*b, Part::pages, [](SiteModel::Draft& draft) { draft.homePage.title = "Titled by B"; });
    save(*a, Part::audio, [](SiteModel::Draft& draft) { draft.audioLoudness = AudioLoudness::original; });
    auto file = settingsFile();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->homePage.title, "Titled by B");
    EXPECT_EQ(file->audioLoudness, Core::AudioLoudness::original);
    EXPECT_EQ(a->model->draft().homePage.title, "Titled by B") << "the saving computer takes the file as saved";

    // A lets no site embed the videos; B, from its read before that, saves a title: no site
    // may embed them still.
    ASSERT_EQ(file->embeds, Core::EmbedSettings::allowAll());
    save(*a, Part::embedding,
         [](SiteModel::Draft& draft) { draft.embeds = EmbedSettings::make(EmbedSettings::Sites::noSite, {}); });
    save(*b, Part::pages, [](SiteModel::Draft& draft) { draft.homePage.title = "Films"; });
    file = settingsFile();
    EXPECT_EQ(file->embeds, Core::EmbedSettings::allowNone());
    EXPECT_EQ(file->homePage.title, "Films");
    EXPECT_EQ(file->audioLoudness, Core::AudioLoudness::original);

    // Different fields of the home page, each from a read that misses the other's save.
    save(*a, Part::pages, [](SiteModel::Draft& draft) { draft.homePage.sort = HomePageSettings::Sort::oldest; });
    save(*b, Part::pages,
         [](SiteModel::Draft& draft) { draft.homePage.posterSize = HomePageSettings::PosterSize::large; });
    file = settingsFile();
    EXPECT_EQ(file->homePage.sort, Core::HomePageSettings::Sort::oldest);
    EXPECT_EQ(file->homePage.posterSize, Core::HomePageSettings::PosterSize::large);
    EXPECT_EQ(file->homePage.title, "Films");

    // Each adds a media origin from a read without the other's: the file and the CORS rule
    // allow both, and the embedding stays as A saved it.
    const WebOrigin blog(*Core::WebOrigin::make("https://blog.test"));
    const WebOrigin shop(*Core::WebOrigin::make("https://shop.test"));
    save(*b, Part::embedding, [&](SiteModel::Draft& draft) { draft.mediaOrigins.push_back(blog); });
    save(*a, Part::embedding, [&](SiteModel::Draft& draft) { draft.mediaOrigins.push_back(shop); });
    file = settingsFile();
    EXPECT_EQ(file->mediaOrigins, (std::vector{blog.core(), shop.core()}));
    EXPECT_EQ(file->embeds, Core::EmbedSettings::allowNone());
    EXPECT_EQ(corsOrigins(), (std::vector<std::string>{"https://" + std::string(QuarloTest::pageHost),
                                                       "https://blog.test", "https://shop.test"}));
    // B, which never read A's origin, takes its own away: A's stays, in the file and the rule.
    save(*b, Part::embedding, [&](SiteModel::Draft& draft) { draft.removeMediaOrigin(blog); });
    file = settingsFile();
    EXPECT_EQ(file->mediaOrigins, std::vector{shop.core()});
    EXPECT_EQ(corsOrigins(),
              (std::vector<std::string>{"https://" + std::string(QuarloTest::pageHost), "https://shop.test"}));
}

TEST(LiveViewers, AViewerInvitedThroughTheTabIsAFileWithTheTokensHashUntilItIsRemoved) {
    auto& moto = QuarloTest::MotoServer::shared();
    const std::string bucketName = moto.newBucket();
    const BucketAccess access = Quarlo::Testing::liveSiteAccess(bucketName, moto);
    LiveEndpoints endpoints;
    endpoints.storage = Core::StorageEndpoint{"http", "127.0.0.1", moto.port(), false};
    auto service = std::make_shared<CoreViewerService>(std::make_shared<CorePipeline>(endpoints));
    ViewersModel viewers(
        service, [] { return std::chrono::system_clock::now(); }, [access] { return access; });
    SiteSettingsContext context(access.site);
    ViewersView tab(&context, &viewers);
    tab.resize(560, 600);
    tab.show();
    ASSERT_TRUE(processUntil([&] { return viewers.load() == LoadState::loaded(); }, 60s));
    EXPECT_TRUE(tab.empty()->isVisible());

    QTest::mouseClick(tab.inviteButton(), Qt::LeftButton);
    ViewerInviteSheet* sheet = tab.inviteSheet();
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->nameField(), "Ada");
    QTest::mouseClick(sheet->makeButton(), Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return sheet->linkContent() != nullptr; }, 60s));
    const auto* made = std::get_if<ViewerInviteSheet::Status::Made>(&sheet->status().value);
    ASSERT_NE(made, nullptr);
    const std::string address = sheet->linkContent()->address()->toPlainText().toStdString();
    EXPECT_EQ(address, std::string(made->result.url.buffer()));
    // "https://" + page host + "/_invite/" + id + "." + token.
    const std::string last = address.substr(address.rfind('/') + 1);
    const std::string id = last.substr(0, last.find('.'));
    const std::string token = last.substr(last.find('.') + 1);
    EXPECT_EQ(id, made->result.viewer.id);

    const auto bucket = Quarlo::Testing::motoBucket(moto, bucketName);
    const std::string key = "_quarlo/viewers/" + id + ".json";
    const auto file = Core::runBlocking(bucket->getObject(key));
    ASSERT_TRUE(file) << key;
    const std::string text(file->begin(), file->end());
    EXPECT_NE(text.find(Core::ViewerInvite::tokenHash(token)), std::string::npos) << text;
    EXPECT_EQ(text.find(token), std::string::npos) << "the token itself is not stored";

    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return tab.rows().size() == 1 && viewers.changing().empty(); }, 60s));
    QTest::mouseClick(tab.rows().front()->removeButton(), Qt::LeftButton);
    ASSERT_NE(tab.confirmation(), nullptr);
    QTest::mouseClick(button(tab.confirmation(), "Remove"), Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return tab.rows().empty() && viewers.changing().empty(); }, 60s));
    EXPECT_EQ(Core::runBlocking(bucket->getObject(key)), std::nullopt);
    EXPECT_EQ(viewers.problem(), std::nullopt);
}
