// The live setup service against a stateful stand-in of a Cloudflare account, with the site's
// bucket on moto: a setup run with its reports converted, the site read and saved, media
// origins, invitations, tokens and joining with a setup code.
#include "adapters/core_setup_service.h"
#include "core/setup/site_setup_fixture.h"
#include "library/iso8601_style.h"
#include "stores/keychain_stores.h"
#include "stores/system_keychain.h"
#include "support/app/keyring_workspace.h"
#include "support/media_host.h"
#include "support/stand_in_server.h"
#include "support/thrown_error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <mutex>

namespace {

using namespace std::chrono_literals;
namespace Core = QuarloCore;
namespace App = Quarlo;
using QuarloTest::accountID;
using QuarloTest::StatefulCloudflare;
using QuarloTest::zoneID;

class CoreSetupServiceTest : public QuarloTest::SiteSetupFixture {
protected:
    App::CoreSetupService& service() {
        if (!service_) {
            Core::SiteSetupOptions options{1ms, 5s, 2s,
                                           [this](Core::BucketLocation location, Core::S3Credentials credentials) {
                                               return makeBucket(location, credentials);
                                           }};
            service_.emplace(bundleDir.path(), session, std::move(options), boost::urls::url(cloudflare.baseURL()),
                             App::MediaCheckTimes{1ms, 20ms});
        }
        return *service_;
    }

    static App::ZoneHostname zoned(const char* host) {
        return App::ZoneHostname{*App::Hostname::parse(host), App::CloudflareZone{zoneID, "example.test"}};
    }

    App::SitePlan plan() const {
        return App::SitePlan{accountID, bucketName, zoned(QuarloTest::mediaHost), zoned(QuarloTest::pageHost),
                             "videos"};
    }

    App::SetupToken token() const { return App::SetupToken{accountToken}; }

    // The site's access with this computer's token; only the account and bucket of the site.
    App::BucketAccess access(App::R2Credentials credentials) const {
        return App::BucketAccess{App::SiteSettings{accountID,
                                                   bucketName,
                                                   "",
                                                   *App::Hostname::parse(QuarloTest::mediaHost),
                                                   *App::Hostname::parse(QuarloTest::pageHost),
                                                   "",
                                                   {},
                                                   {},
                                                   {},
                                                   std::nullopt,
                                                   App::AudioLoudness::broadcast},
                                 std::move(credentials)};
    }

    // `keep` stores a new token as the application does; what it throws fails the store.
    App::SetupReport runSetup(App::DailyTokenSource source = {App::DailyTokenSource::Create{"Studio Mac"}},
                              std::function<void(const App::R2Credentials&)> keep = {}) {
        return QuarloCore::runBlocking(service().setUp(
            App::SetupRequest{plan(), std::move(source)}, token(),
            [this](App::SetupStepReport report) {
                std::lock_guard lock(mutex);
                reports.push_back(std::move(report));
            },
            [this, keep](App::R2Credentials credentials) -> QuarloCore::Async<void> {
                {
                    std::lock_guard lock(mutex);
                    madeTokens.push_back(credentials);
                }
                if (keep) keep(credentials);
                co_return;
            }));
    }

    App::R2Credentials setUpSite() {
        const App::SetupReport report = runSetup();
        EXPECT_TRUE(report.dailyToken);
        return report.dailyToken.value_or(App::R2Credentials{});
    }

    std::optional<App::CoreSetupService> service_;
    std::mutex mutex;
    std::vector<App::SetupStepReport> reports;
    std::vector<App::R2Credentials> madeTokens;
};

template <class T>
bool holds(const App::SetupStatus& status) {
    return std::holds_alternative<T>(status.value);
}

TEST_F(CoreSetupServiceTest, RunsASetupWithItsReportsConvertedAndReadsTheSiteBack) {
    const App::SetupReport report = runSetup();
    ASSERT_EQ(report.steps.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(report.steps[i].step, App::allSetupSteps()[i]);
        if (i == 0)
            EXPECT_TRUE(holds<App::SetupStatus::AlreadyInPlace>(report.steps[i].status));
        else
            EXPECT_TRUE(holds<App::SetupStatus::Done>(report.steps[i].status)) << App::title(report.steps[i].step);
    }
    EXPECT_EQ(App::statusOfSetupStep(report.steps, App::SetupStep::siteSettings),
              App::SetupStatus{App::SetupStatus::Done{"Wrote _quarlo/site.json."}});
    EXPECT_EQ(App::statusOfSetupStep(report.steps, App::SetupStep::bucket),
              App::SetupStatus{App::SetupStatus::Done{"Created the bucket “" + bucketName + "”."}});

    // Every change of a step reached the caller, converted, in the order of the run.
    {
        std::lock_guard lock(mutex);
        std::vector<App::SetupStepReport> dailyToken;
        for (const auto& each : reports)
            if (each.step == App::SetupStep::dailyToken) dailyToken.push_back(each);
        ASSERT_EQ(dailyToken.size(), 2u);
        EXPECT_TRUE(holds<App::SetupStatus::Running>(dailyToken[0].status));
        EXPECT_EQ(dailyToken[1], report.steps[2]);
        EXPECT_EQ(reports.back(), report.steps.back());
    }

    // The new token: its id as both key ids, the secret from its value.
    ASSERT_TRUE(report.dailyToken);
    ASSERT_EQ(madeTokens.size(), 1u);
    EXPECT_EQ(madeTokens[0], *report.dailyToken);
    const auto issued = cloudflare.snapshot().tokens.at(report.dailyToken->tokenID);
    EXPECT_EQ(issued.name, "Quarlo – Studio Mac");
    EXPECT_EQ(*report.dailyToken,
              (App::R2Credentials{issued.id, issued.id, Core::sha256Hex(issued.value), issued.value}));

    const App::SiteRecord record = Core::runBlocking(service().readSite(access(*report.dailyToken)));
    EXPECT_EQ(record.workerVersion, "1.4.0");
    EXPECT_EQ(service().workerBundleVersion(), "1.4.0");
    const App::SiteSettings& site = record.settings;
    EXPECT_EQ(site.accountID, accountID);
    EXPECT_EQ(site.bucket, bucketName);
    EXPECT_EQ(site.folderPath, "videos");
    EXPECT_EQ(site.mediaHost.name(), QuarloTest::mediaHost);
    EXPECT_EQ(site.pageHost.name(), QuarloTest::pageHost);
    EXPECT_EQ(site.mediaZoneID, zoneID);
    EXPECT_EQ(site.audioLoudness, App::AudioLoudness::web);
    EXPECT_EQ(site.embeds.sites, App::EmbedSettings::Sites::any);

    // The site check plans the same hosts, and a second run with the stored token changes nothing.
    EXPECT_EQ(Core::runBlocking(service().sitePlan(site, token())), plan());
    const std::size_t writes = cloudflare.writeCount();
    const App::SetupReport upgrade = runSetup({App::DailyTokenSource::Stored{*report.dailyToken}});
    for (const auto& step : upgrade.steps) EXPECT_TRUE(holds<App::SetupStatus::AlreadyInPlace>(step.status));
    EXPECT_FALSE(upgrade.dailyToken);
    EXPECT_EQ(cloudflare.writeCount(), writes);
}

TEST_F(CoreSetupServiceTest, ReadsTheAccountAndTheBucketsHostNames) {
    cloudflare.addZone("zone-other", "other.test");
    cloudflare.addZone("zone-deep", "deep.other.test");
    cloudflare.with([this](StatefulCloudflare::State& state) {
        state.r2Enabled = false;
        auto& bucket = state.buckets[bucketName];
        bucket.name = bucketName;
        StatefulCloudflare::CustomDomain zoned{"media.example.test", zoneID};
        StatefulCloudflare::CustomDomain unzoned{"cdn.deep.other.test", ""};
        StatefulCloudflare::CustomDomain outside{"media.elsewhere.test", ""};
        StatefulCloudflare::CustomDomain invalid{"bad_name.example.test", zoneID};
        bucket.customDomains = {zoned, unzoned, outside, invalid};
    });
    const App::AccountOverview overview = Core::runBlocking(service().accountOverview(accountID, token()));
    EXPECT_EQ(overview.buckets, (App::AccountOverview{{}, App::AccountOverview::R2NotEnabled{}, false}.buckets));
    ASSERT_EQ(overview.zones.size(), 3u);
    EXPECT_EQ(overview.zones[0].name, "deep.other.test");
    EXPECT_EQ(overview.zones[1].name, "example.test");
    EXPECT_EQ(overview.zones[2].name, "other.test");
    EXPECT_FALSE(overview.hasZonesWithoutAccess);
    cloudflare.with([](StatefulCloudflare::State& state) { state.r2Enabled = true; });

    // The longest zone wins; a name in no zone of the account and an invalid one are left out.
    const auto hosts = Core::runBlocking(service().bucketHostnames(accountID, bucketName, token()));
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_EQ(hosts[0].hostname.name(), "cdn.deep.other.test");
    EXPECT_EQ(hosts[0].zone, (App::CloudflareZone{"zone-deep", "deep.other.test"}));
    EXPECT_EQ(hosts[1].hostname.name(), "media.example.test");
    EXPECT_EQ(hosts[1].zone, (App::CloudflareZone{zoneID, "example.test"}));

    // A host in no zone of the account cannot be planned.
    App::SiteSettings settings = access({}).site;
    settings.mediaHost = *App::Hostname::parse("media.elsewhere.test");
    const auto error = QuarloTest::thrownBy<App::CoreSetupError>([&] { return service().sitePlan(settings, token()); });
    EXPECT_EQ(error, App::CoreSetupError::noZone("media.elsewhere.test"));
}

TEST_F(CoreSetupServiceTest, SavesPagesAndMediaOriginsOfASite) {
    const App::BucketAccess site = access(setUpSite());
    EXPECT_EQ(Core::runBlocking(service().checkMediaAccess(site, {})), App::MediaAccess{App::MediaAccess::NoVideo{}});

    const App::SiteSettings stored = Core::runBlocking(service().readSite(site)).settings;
    const App::SitePages read{stored.pagePath, stored.homePage, stored.embeds, stored.mediaOrigins,
                              stored.audioLoudness};
    App::SitePages pages = read;
    pages.pagePath = " films/ ";
    pages.homePage.title = "  Our Films ";
    pages.embeds = App::EmbedSettings{App::EmbedSettings::Sites::listed,
                                      {App::WebOrigin(*Core::WebOrigin::make("https://blog.test"))}};
    pages.audioLoudness = App::AudioLoudness::original;
    const App::SiteRecord saved = Core::runBlocking(service().saveSitePages(read, pages, site));
    EXPECT_EQ(saved.settings.pagePath, "films");
    EXPECT_EQ(saved.settings.homePage.title, "Our Films");
    EXPECT_EQ(saved.settings.embeds, pages.embeds);
    EXPECT_EQ(saved.settings.audioLoudness, App::AudioLoudness::original);
    EXPECT_EQ(saved.settings.folderPath, "videos");
    EXPECT_EQ(Core::runBlocking(service().readSite(site)), saved);

    // Removing origins rewrites the CORS rule without clearing the cache; adding one clears it.
    const App::WebOrigin blog(*Core::WebOrigin::make("https://blog.test"));
    const auto corsOrigins = [this]() {
        const auto state = cloudflare.snapshot();
        return Core::R2CORSRule::fromJson(state.buckets.at(bucketName).cors->at(0)).allowed.origins;
    };
    EXPECT_EQ(Core::runBlocking(service().updateMediaOrigins({blog}, {}, site, token())), std::nullopt);
    EXPECT_EQ(corsOrigins(), (std::vector<std::string>{"https://watch.example.test", "https://blog.test"}));
    EXPECT_TRUE(cloudflare.snapshot().purges.empty());
    EXPECT_EQ(Core::runBlocking(service().updateMediaOrigins({blog}, {blog}, site, token())), std::nullopt);
    const auto purged = cloudflare.snapshot();
    ASSERT_EQ(purged.purges.size(), 1u);
    EXPECT_EQ(purged.lastPurgeZone, zoneID);

    // Once the origins are in place a later failure is a warning, not an error.
    App::BucketAccess empty = site;
    empty.site.bucket = QuarloTest::MotoServer::shared().newBucket();
    cloudflare.with(
        [&](StatefulCloudflare::State& state) { state.buckets[empty.site.bucket].name = empty.site.bucket; });
    EXPECT_EQ(Core::runBlocking(service().updateMediaOrigins({blog}, {blog}, empty, token())),
              App::CoreSetupError::noSiteSettings(empty.site.bucket).description());
    ASSERT_TRUE(cloudflare.snapshot().buckets.at(empty.site.bucket).cors);
}

TEST_F(CoreSetupServiceTest, TheMediaTestPassesOnEachMessageOfItsPoll) {
    const App::BucketAccess site = access(setUpSite());
    auto& moto = QuarloTest::MotoServer::shared();
    const auto bucket = std::make_shared<Core::Bucket>(
        Core::BucketLocation{accountID, bucketName}, Core::S3Credentials{moto.accessKeyID(), moto.secretAccessKey()}, 4,
        Core::UrlSessionOptions{}, Core::StorageEndpoint{moto.scheme(), moto.host(), moto.port(), false});
    Core::runBlocking([&]() -> Core::Async<void> {
        co_await bucket->putObject("videos/intro/master.m3u8", Core::RequestBody::fromText("#EXTM3U\n"),
                                   Core::ObjectHeaders::noCacheJSON());
    });

    // The media host lets the page read it from its third answer on.
    const auto& certificate = QuarloTest::mediaHostCertificate().certificate;
    QuarloTest::StandInServer media(certificate.certificate, certificate.privateKey);
    std::atomic<int> answers = 0;
    media.route("GET", ".*", [&answers](const QuarloTest::RecordedRequest&) {
        if (++answers < 3) return QuarloTest::StandInResponse{200, {}, "#EXTM3U\n"};
        return QuarloTest::StandInResponse{
            200, {{"Access-Control-Allow-Origin", "https://watch.example.test"}}, "#EXTM3U\n"};
    });
    Core::SiteSetupOptions options{1ms, 5s, 2s, [this](Core::BucketLocation location, Core::S3Credentials credentials) {
                                       return makeBucket(location, credentials);
                                   }};
    App::CoreSetupService reaching(
        bundleDir.path(), QuarloTest::sessionReachingMediaHost(static_cast<std::uint16_t>(media.port())),
        std::move(options), boost::urls::url(cloudflare.baseURL()), App::MediaCheckTimes{1ms, 5s});

    std::vector<std::string> messages;
    const App::MediaAccess result = Core::runBlocking(reaching.checkMediaAccess(site, [&](std::string message) {
        std::lock_guard lock(mutex);
        messages.push_back(std::move(message));
    }));
    EXPECT_EQ(result, App::MediaAccess{App::MediaAccess::Allowed{}});
    const std::string waiting = "Waiting for media.example.test to allow https://watch.example.test.";
    EXPECT_EQ(messages, (std::vector<std::string>{waiting, waiting}));
}

TEST_F(CoreSetupServiceTest, InvitesJoinsListsAndRevokesTokens) {
    const App::BucketAccess site = access(setUpSite());
    const App::Invite invite = Core::runBlocking(service().createInvite("Anna", site, token()));
    EXPECT_TRUE(invite.token.name.starts_with("Invite ")) << invite.token.name;
    EXPECT_NE(invite.token.name.find("Anna"), std::string::npos) << invite.token.name;
    ASSERT_TRUE(invite.token.issued);
    EXPECT_EQ(invite.description().find(invite.code), std::string::npos);

    // Another computer joins with the code.
    const App::BucketAccess joined = Core::runBlocking(service().join(invite.code));
    const auto made = cloudflare.snapshot().tokens.at(invite.token.id);
    EXPECT_EQ(joined.credentials, (App::R2Credentials{made.id, made.id, Core::sha256Hex(made.value), made.value}));
    EXPECT_EQ(joined.site.accountID, accountID);
    EXPECT_EQ(joined.site.bucket, bucketName);
    EXPECT_EQ(joined.site.folderPath, "videos");

    // Dated tokens first, older before newer, then those without a readable date.
    cloudflare.with([&](StatefulCloudflare::State& state) {
        state.tokens.at(invite.token.id).issuedOn = "2026-11-02T08:00:00.250Z";
        state.tokens.at(site.credentials.tokenID).issuedOn = "yesterday";
    });
    const auto listed = Core::runBlocking(service().listTokens(site, token()));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, invite.token.id);
    EXPECT_EQ(listed[0].name, invite.token.name);
    EXPECT_EQ(listed[0].issued, Core::iso8601Style().parse("2026-11-02T08:00:00Z"));
    EXPECT_EQ(listed[1], (App::QuarloToken{site.credentials.tokenID, "Studio Mac", std::nullopt}));

    // Revoking twice: the second finds nothing and still succeeds.
    Core::runBlocking(service().revokeToken(invite.token.id, site, token()));
    Core::runBlocking(service().revokeToken(invite.token.id, site, token()));
    EXPECT_FALSE(cloudflare.snapshot().tokens.contains(invite.token.id));
    EXPECT_EQ(Core::runBlocking(service().listTokens(site, token())).size(), 1u);

    // A token that cannot make tokens gets the permission text.
    cloudflare.with([this](StatefulCloudflare::State& state) {
        state.tokens.at(cloudflare.accountTokenID()).canManageTokens = false;
    });
    const auto refused =
        QuarloTest::thrownBy<App::CoreSetupError>([&] { return service().createInvite("Ben", site, token()); });
    EXPECT_EQ(refused.value(), App::CoreSetupError::Case::cannotMakeTokens);
}

TEST_F(CoreSetupServiceTest, SaysWhatABucketHoldsThroughTheAccountToken) {
    const std::string settings = R"({"version":1,"path":"videos","page_path":"","media_host":"media.example.test",
        "page_host":"watch.example.test","template":"auto","worker":{"name":"quarlo-x","version":"1.4.0"}})";
    const std::pair<std::optional<std::string>, App::BucketSite> cases[] = {
        {std::nullopt, App::BucketSite{App::BucketSite::NoSite{}}},
        {"{not json", App::BucketSite{App::BucketSite::Unusable{}}},
        {R"({"version":7})", App::BucketSite{App::BucketSite::Unusable{}}},
        {std::string(settings).replace(settings.find("watch.example.test"), 18, "watch"),
         App::BucketSite{App::BucketSite::Unusable{}}},
    };
    for (const auto& [file, site] : cases) {
        cloudflare.with([&](StatefulCloudflare::State& state) {
            state.buckets[bucketName].name = bucketName;
            state.buckets[bucketName].objects.clear();
            if (file) state.buckets[bucketName].objects["_quarlo/site.json"] = *file;
        });
        EXPECT_EQ(Core::runBlocking(service().bucketSite(accountID, bucketName, token())), site)
            << file.value_or("none");
    }
    cloudflare.with(
        [&](StatefulCloudflare::State& state) { state.buckets[bucketName].objects["_quarlo/site.json"] = settings; });
    const App::BucketSite found = Core::runBlocking(service().bucketSite(accountID, bucketName, token()));
    const auto* site = std::get_if<App::BucketSite::Found>(&found.value);
    ASSERT_TRUE(site);
    EXPECT_EQ(site->settings.accountID, accountID);
    EXPECT_EQ(site->settings.bucket, bucketName);
    EXPECT_EQ(site->settings.folderPath, "videos");
    EXPECT_EQ(site->settings.pageHost.name(), "watch.example.test");

    const App::AccountOverview overview = Core::runBlocking(service().accountOverview(accountID, token()));
    EXPECT_EQ(overview.buckets,
              (App::AccountOverview{{}, App::AccountOverview::Available{{bucketName}}, false}.buckets));
}

TEST_F(CoreSetupServiceTest, ReadsWhatABucketHoldsOrSaysItHasNoSite) {
    const App::R2Credentials credentials = setUpSite();
    App::BucketAccess other = access(credentials);
    other.site.bucket = QuarloTest::MotoServer::shared().newBucket();
    const auto error = QuarloTest::thrownBy<App::CoreSetupError>([&] { return service().readSite(other); });
    EXPECT_EQ(error.description(),
              "The bucket “" + other.site.bucket + "” has no site settings. Set up the site first.");
}

} // namespace

namespace {

// A new token whose keyring write was given up at its deadline is kept or revoked by what the
// keyring holds when read back: the Secret Service is stopped while it gets the write, so that
// the write lands only once it runs again, or the write is held until its time is up, so that
// it is never sent.
TEST_F(CoreSetupServiceTest, ANewTokenWhoseKeyringWriteWasGivenUpIsRevokedOnlyWhenTheKeyringShowsItDidNotLand) {
    const pid_t daemon = App::Testing::secretServiceProcess();
    ASSERT_GT(daemon, 0) << "no Secret Service in this session";
    auto keychain = std::make_shared<App::SystemKeychain>(nullptr);
    App::KeychainCredentialStore store(App::KeychainItem{"com.zd41.quarlo.test", "daily-token-" + bucketName},
                                       keychain);
    // A token of an earlier version (without its value), which each run replaces.
    const auto earlierVersion = [](App::R2Credentials credentials) {
        credentials.token.reset();
        return credentials;
    };
    App::R2Credentials earlier = earlierVersion(setUpSite());
    store.saveCredentials(earlier);

    struct Case {
        const char* name;
        bool lands;
    };
    for (const Case& c : {Case{"the write lands after its deadline", true}, Case{"the write never went", false}}) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> stalled{false};
        std::atomic<bool> readBack{false};
        App::SystemKeychain::WriteStall stall;
        if (c.lands) {
            stall.beforeWrite = [&](const std::function<void()>&) {
                stalled = true;
                ::kill(daemon, SIGSTOP);
            };
            stall.beforeReadBack = [&] {
                readBack = true;
                ::kill(daemon, SIGCONT);
            };
        } else {
            stall.beforeWrite = [&](const std::function<void()>& waitForDeadline) {
                stalled = true;
                waitForDeadline();
            };
            stall.beforeReadBack = [&] { readBack = true; };
        }
        App::SystemKeychain::setWriteStall(stall);
        const App::SetupReport report =
            runSetup({App::DailyTokenSource::Replace{earlier, "Studio Mac"}},
                     [&](const App::R2Credentials& credentials) { store.saveCredentials(credentials); });
        App::SystemKeychain::setWriteStall(std::nullopt);
        ::kill(daemon, SIGCONT);
        ASSERT_TRUE(stalled);
        ASSERT_TRUE(readBack) << "the write was not given up";
        App::R2Credentials made;
        {
            std::lock_guard lock(mutex);
            ASSERT_FALSE(madeTokens.empty());
            made = madeTokens.back();
        }
        ASSERT_NE(made.tokenID, earlier.tokenID);

        const auto tokens = cloudflare.snapshot().tokens;
        if (c.lands) {
            // The keyring holds the new token: it is used, and the earlier one goes.
            EXPECT_EQ(store.loadCredentials(), std::optional<App::R2Credentials>(made));
            EXPECT_EQ(report.dailyToken, std::optional<App::R2Credentials>(made));
            EXPECT_TRUE(tokens.contains(made.tokenID));
            EXPECT_FALSE(tokens.contains(earlier.tokenID));
            earlier = earlierVersion(made);
            store.saveCredentials(earlier);
        } else {
            // The keyring still holds the earlier token, which stays; the new one is revoked.
            EXPECT_EQ(store.loadCredentials(), std::optional<App::R2Credentials>(earlier));
            EXPECT_FALSE(report.dailyToken);
            EXPECT_FALSE(tokens.contains(made.tokenID));
            EXPECT_TRUE(tokens.contains(earlier.tokenID));
            const App::SetupStatus status = App::statusOfSetupStep(report.steps, App::SetupStep::dailyToken);
            ASSERT_TRUE(holds<App::SetupStatus::Failed>(status));
            EXPECT_NE(std::get<App::SetupStatus::Failed>(status.value).message.find("kept the earlier token"),
                      std::string::npos);
        }
    }
    store.deleteCredentials();
}

} // namespace
