// A collaborator invited on one computer joins the site on another: the invite sheet makes a
// setup code with the live setup service (a stateful stand-in of the Cloudflare account, the
// site's bucket on moto's S3 server) in this program's keyring; a second program, in a keyring
// and home of its own, pastes the code into the join window, keeps the new site's token in its
// keychain and lists the site's library.
#include "adapters/core_library_service.h"
#include "adapters/core_setup_service.h"
#include "adapters/live_site_services.h"
#include "core/setup/site_setup_fixture.h"
#include "library/library_cache.h"
#include "library/library_model.h"
#include "library/video_metadata.h"
#include "publish/screen.h"
#include "settings/invite_sheet.h"
#include "settings/join_sheet.h"
#include "settings/site_model.h"
#include "stores/keychain_stores.h"
#include "stores/local_settings_store.h"
#include "support/app/event_loop.h"
#include "support/app/live_site.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "widgets/symbols.h"
#include "workspace/app_model.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

namespace Core = QuarloCore;
namespace App = Quarlo;
using namespace std::chrono_literals;
using Quarlo::Testing::processUntil;

constexpr int videoCount = 3;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A bucket client on moto for the given credentials: a token that the account made (and that
// the parent names as valid) gets moto's own key pair, as Cloudflare's storage would accept it.
std::shared_ptr<Core::Bucket> storageBucket(const Core::BucketLocation& location, Core::S3Credentials credentials,
                                            const std::vector<std::string>& validTokens, std::uint16_t port,
                                            const Core::S3Credentials& motoKeys) {
    if (std::find(validTokens.begin(), validTokens.end(), credentials.accessKeyID) != validTokens.end())
        credentials = motoKeys;
    return std::make_shared<Core::Bucket>(location, credentials, 32, Core::UrlSessionOptions{},
                                          Core::StorageEndpoint{"http", "127.0.0.1", port, false});
}

class CollaboratorJoinLiveTest : public QuarloTest::SiteSetupFixture {
protected:
    std::shared_ptr<App::CoreSetupService> liveService() {
        Core::SiteSetupOptions options{1ms, 5s, 2s,
                                       [this](Core::BucketLocation location, Core::S3Credentials credentials) {
                                           return makeBucket(location, credentials);
                                       }};
        return std::make_shared<App::CoreSetupService>(bundleDir.path(), session, std::move(options),
                                                       boost::urls::url(cloudflare.baseURL()),
                                                       App::MediaCheckTimes{1ms, 20ms});
    }

    // Published folders, each with its record and playlist.
    void seed() {
        auto& moto = QuarloTest::MotoServer::shared();
        auto bucket = std::make_shared<Core::Bucket>(
            Core::BucketLocation{QuarloTest::accountID, bucketName},
            Core::S3Credentials{moto.accessKeyID(), moto.secretAccessKey()}, 4, Core::UrlSessionOptions{},
            Core::StorageEndpoint{moto.scheme(), moto.host(), moto.port(), false});
        Core::runBlocking([&]() -> Core::Async<void> {
            const auto now = Core::VideoMetadata::timestampNow();
            const Core::ObjectHeaders headers{"application/octet-stream", "no-cache", {}};
            const std::string playlist = "#EXTM3U\n";
            for (int i = 0; i < videoCount; ++i) {
                const std::string name = "clip-" + std::to_string(i);
                const Core::VideoMetadata record(Core::VideoDetails("Clip " + std::to_string(i), std::nullopt,
                                                                    std::nullopt, Core::VideoVisibility::public_),
                                                 std::nullopt, 12.0, Core::PixelSize{1280, 720}, now, now,
                                                 std::nullopt);
                co_await bucket->putObject("videos/" + name + "/video.json", Core::RequestBody(record.jsonData()),
                                           headers);
                co_await bucket->putObject("videos/" + name + "/master.m3u8",
                                           Core::RequestBody(Core::Bytes(playlist.begin(), playlist.end())), headers);
            }
        });
    }
};

} // namespace

TEST_F(CollaboratorJoinLiveTest, AnInviteMadeInOneKeyringJoinsTheSiteInAnother) {
    auto service = liveService();
    const App::SetupReport report = Core::runBlocking(service->setUp(
        App::SetupRequest{App::SitePlan{QuarloTest::accountID, bucketName,
                                        App::ZoneHostname{*App::Hostname::parse(QuarloTest::mediaHost),
                                                          App::CloudflareZone{QuarloTest::zoneID, "example.test"}},
                                        App::ZoneHostname{*App::Hostname::parse(QuarloTest::pageHost),
                                                          App::CloudflareZone{QuarloTest::zoneID, "example.test"}},
                                        "videos"},
                          {App::DailyTokenSource::Create{"Studio Computer"}}},
        App::SetupToken{accountToken}, [](App::SetupStepReport) {},
        [](App::R2Credentials) -> Core::Async<void> { co_return; }));
    ASSERT_TRUE(report.dailyToken);
    seed();

    // This computer's site, its Account API Token in this program's keyring.
    QuarloTest::TempDir home;
    auto& moto = QuarloTest::MotoServer::shared();
    const App::SiteID id = App::SiteID::make();
    App::SiteServices services =
        App::makeLiveSiteServices(id, false, App::Testing::liveSiteOptions(home.path(), moto.port()));
    services.setupToken->saveToken(App::SetupToken{accountToken});
    App::SiteSettings settings =
        Core::runBlocking(
            service->readSite(App::BucketAccess{App::SiteSettings{QuarloTest::accountID, bucketName, "",
                                                                  *App::Hostname::parse(QuarloTest::mediaHost),
                                                                  *App::Hostname::parse(QuarloTest::pageHost)},
                                                *report.dailyToken}))
            .settings;
    const App::BucketAccess access{settings, *report.dailyToken};
    App::SiteModel site(
        service, services.setupToken, [access] { return access; }, [](const App::SiteSettings&) {},
        [] { return App::onMainThread([] {}); }, [] {},
        App::SiteModel::CheckHost{"Studio Computer", "1.0 (1)", [] { return std::optional<std::string>(); }, [] {},
                                  [](App::BucketAccess) { return App::onMainThread([] {}); }});
    site.setHasSetupToken(services.setupToken->hasToken());
    ASSERT_TRUE(site.hasSetupToken());

    App::InviteSheet sheet(&site);
    sheet.show();
    sheet.nameField()->setText("Ann");
    sheet.makeButton()->click();
    ASSERT_TRUE(processUntil(
        [&] { return !std::holds_alternative<App::InviteSheet::Status::Making>(sheet.status().value); }, 60s));
    const auto* made = std::get_if<App::InviteSheet::Status::Made>(&sheet.status().value);
    ASSERT_NE(made, nullptr) << std::get<App::InviteSheet::Status::Failed>(sheet.status().value).message;
    const std::string code = sheet.codeText()->toPlainText().toStdString();
    EXPECT_EQ(code, made->result.code);
    EXPECT_TRUE(cloudflare.snapshot().tokens.contains(made->result.token.id));

    // The other computer: a keyring and a home of its own.
    ::setenv("QUARLO_JOIN_CODE", code.c_str(), 1);
    ::setenv("QUARLO_JOIN_CLOUDFLARE", cloudflare.baseURL().c_str(), 1);
    ::setenv("QUARLO_JOIN_BUNDLE", bundleDir.path().c_str(), 1);
    ::setenv("QUARLO_JOIN_STORAGE_PORT", std::to_string(moto.port()).c_str(), 1);
    ::setenv("QUARLO_JOIN_MOTO_KEYS", (moto.accessKeyID() + ":" + moto.secretAccessKey()).c_str(), 1);
    ::setenv("QUARLO_JOIN_VALID_TOKEN", made->result.token.id.c_str(), 1);
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    QuarloTest::ChildProcess other(
        {QUARLO_TEST_SUPPORT_DIR "/with_keyring", self, "--gtest_filter=JoinOnAnotherComputer.*"});
    other.closeInput();
    std::string output;
    ASSERT_TRUE(other.readAll(output, 120000ms));
    const int status = other.finish(5000ms);
    for (const char* name : {"QUARLO_JOIN_CODE", "QUARLO_JOIN_CLOUDFLARE", "QUARLO_JOIN_BUNDLE",
                             "QUARLO_JOIN_STORAGE_PORT", "QUARLO_JOIN_MOTO_KEYS", "QUARLO_JOIN_VALID_TOKEN"})
        ::unsetenv(name);
    EXPECT_EQ(status, 0) << QuarloTest::ChildProcess::describe(status) << "\n" << output;
    EXPECT_NE(output.find("joined " + made->result.token.id), std::string::npos) << output;
    EXPECT_NE(output.find("listed " + std::to_string(videoCount)), std::string::npos) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// The second computer's side, run by the test above in a keyring of its own.
TEST(JoinOnAnotherComputer, PastesTheCodeKeepsTheTokenAndListsTheLibrary) {
    const std::string code = environment("QUARLO_JOIN_CODE");
    if (code.empty()) GTEST_SKIP() << "run by AnInviteMadeInOneKeyringJoinsTheSiteInAnother";
    const auto port = static_cast<std::uint16_t>(std::stoi(environment("QUARLO_JOIN_STORAGE_PORT")));
    const std::string keys = environment("QUARLO_JOIN_MOTO_KEYS");
    const Core::S3Credentials motoKeys{keys.substr(0, keys.find(':')), keys.substr(keys.find(':') + 1)};
    const std::vector<std::string> validTokens{environment("QUARLO_JOIN_VALID_TOKEN")};

    QuarloTest::TempDir home;
    auto session = Core::UrlSession::make({32});
    Core::SiteSetupOptions options{1ms, 5s, 2s, [&](Core::BucketLocation location, Core::S3Credentials credentials) {
                                       return storageBucket(location, credentials, validTokens, port, motoKeys);
                                   }};
    auto service = std::make_shared<App::CoreSetupService>(
        environment("QUARLO_JOIN_BUNDLE"), session, std::move(options),
        boost::urls::url(environment("QUARLO_JOIN_CLOUDFLARE")), App::MediaCheckTimes{1ms, 20ms});
    auto defaults = std::make_shared<App::UserDefaults>(home / "defaults.ini");
    App::AppModel app(App::AppServices{service, std::make_shared<App::LocalSettingsStore>(defaults, "settings"),
                                       "Ann's Computer", "1.0 (1)", nullptr,
                                       [&](const App::SiteID& id, bool legacy) {
                                           return App::makeLiveSiteServices(
                                               id, legacy, App::Testing::liveSiteOptions(home.path(), port));
                                       }},
                      400ms, 20s, App::Screen::start());
    ASSERT_TRUE(app.workspaces().empty());

    std::optional<App::SiteID> opened;
    int dismissed = 0;
    App::JoinSheet sheet(
        App::JoinSheet::Environment{[&app](std::string text, std::function<void(Core::Outcome<App::SiteID>)> done) {
                                        app.join(std::move(text), std::move(done));
                                    },
                                    [&](const App::SiteID& id) { opened = id; }, [&] { ++dismissed; }});
    sheet.show();
    sheet.codeField()->setText(QString::fromStdString("  " + code + "\n"));
    sheet.joinButton()->click();
    ASSERT_TRUE(processUntil([&] { return opened || sheet.problem(); }, 60s));
    ASSERT_TRUE(opened) << sheet.problem()->text()->text().toStdString();
    EXPECT_EQ(dismissed, 1);

    App::SiteWorkspace* workspace = app.workspace(*opened);
    ASSERT_NE(workspace, nullptr);
    // The keychain is read on the core pool first.
    ASSERT_TRUE(processUntil([&] { return !workspace->isReadingCredentials(); }, 60s));
    // The joined site's token lies in this computer's keychain.
    const auto stored = App::makeLiveSiteServices(*opened, false, App::Testing::liveSiteOptions(home.path(), port))
                            .credentials->loadCredentials();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->tokenID, validTokens.front());
    std::printf("joined %s\n", stored->tokenID.c_str());

    // Its library, read with the joined token.
    App::LiveEndpoints endpoints;
    endpoints.storage = Core::StorageEndpoint{"http", "127.0.0.1", port, false};
    auto library =
        std::make_shared<App::CoreLibraryService>(std::make_shared<App::CorePipeline>(endpoints),
                                                  std::make_shared<Core::LibraryCache>(std::nullopt, std::nullopt));
    App::LibraryModel model(
        library, std::make_shared<App::InMemorySetupTokenStore>(),
        [&] {
            App::BucketAccess access = workspace->bucketAccess();
            EXPECT_EQ(access.credentials.tokenID, validTokens.front());
            // Storage accepts the account's valid tokens; moto knows its own keys.
            access.credentials.accessKeyID = motoKeys.accessKeyID;
            access.credentials.secretAccessKey = motoKeys.secretAccessKey;
            return access;
        },
        [] {});
    model.refresh();
    ASSERT_TRUE(processUntil([&] { return model.listing() && !model.refreshProgress(); }, 60s));
    ASSERT_EQ(model.refreshFailure(), std::nullopt);
    std::printf("listed %zu\n", model.listing()->entries.size());
    std::fflush(stdout);
}
