#include "platform/crypto.h"
#include "platform/url_error.h"
#include "simulation/fake_setup_service.h"
#include "simulation_support.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Quarlo;
using namespace std::chrono_literals;
using QuarloCore::Async;
using QuarloTest::RecordingSleep;
using Error = FakeSetupService::SimulatedError;

namespace {

const SetupToken token{"a-setup-token-of-20c"};
const SetupToken shortToken{"a-setup-token-of-20"};
const CloudflareZone exampleZone{"z1", "example.com"};
const CloudflareZone mediaZone{"z2", "media.example.com"};

Hostname host(const char* name) { return *Hostname::parse(name); }

FakeSetupService::State startingState() {
    FakeSetupService::State state;
    state.accounts.push_back(
        FakeSetupService::Account{{"acc1", "Studio"},
                                  {exampleZone, mediaZone},
                                  {{"site", {}}, {"other", {ZoneHostname{host("other.example.com"), exampleZone}}}},
                                  true});
    state.accounts.push_back(FakeSetupService::Account{{"acc2", "Empty"}, {}, {}, false});
    return state;
}

const auto fixedNow = std::chrono::sys_days{std::chrono::March / 4 / 2026} + 5h + 6min + 30s;

struct Fixture {
    RecordingSleep time;
    FakeSetupService service;
    explicit Fixture(FakeSetupService::State state = startingState(), std::string workerVersion = "1.4.0")
        : service({300ms, 2s, std::move(workerVersion)}, std::move(state), time.sleep(), [] { return fixedNow; }) {}
};

SiteSettings siteSettings(std::string bucket = "site") {
    return SiteSettings{.accountID = "acc1",
                        .bucket = std::move(bucket),
                        .folderPath = "videos",
                        .mediaHost = host("media.example.com"),
                        .pageHost = host("www.example.com")};
}

// The page part of the settings, as a save reads it before it edits it.
SitePages pagesOf(const SiteSettings& settings) {
    return SitePages{settings.pagePath, settings.homePage, settings.embeds, settings.mediaOrigins,
                     settings.audioLoudness};
}

BucketAccess access(std::string bucket = "site") {
    return BucketAccess{siteSettings(std::move(bucket)), R2Credentials{}};
}

SitePlan plan(std::string bucket = "site", const char* media = "cdn.example.com", const char* page = "www.example.com",
              CloudflareZone zone = exampleZone) {
    return SitePlan{"acc1", std::move(bucket), ZoneHostname{host(media), zone}, ZoneHostname{host(page), exampleZone},
                    "videos"};
}

SetupRequest create(SitePlan sitePlan = plan()) {
    return SetupRequest{std::move(sitePlan), DailyTokenSource{DailyTokenSource::Create{"Studio Mac"}}};
}

struct SetupRun {
    std::vector<SetupStepReport> reports;
    std::vector<R2Credentials> dailyTokens;
    SetupReport result;
    std::size_t reportsBeforeDailyToken = 0;
};

Async<void> storeNothing(R2Credentials) { co_return; }

SetupRun setUp(FakeSetupService& service, SetupRequest request, SetupToken setupToken = token) {
    SetupRun run;
    run.result = QuarloCore::runBlocking(service.setUp(
        std::move(request), std::move(setupToken), [&](SetupStepReport report) { run.reports.push_back(report); },
        [&](R2Credentials credentials) -> Async<void> {
            run.reportsBeforeDailyToken = run.reports.size();
            run.dailyTokens.push_back(std::move(credentials));
            co_return;
        }));
    return run;
}

SetupStatus statusOf(const SetupRun& run, SetupStep step) { return statusOfSetupStep(run.result.steps, step); }

SetupStatus done(std::string message) { return {SetupStatus::Done{std::move(message)}}; }
SetupStatus inPlace(std::string message) { return {SetupStatus::AlreadyInPlace{std::move(message)}}; }
SetupStatus failed(std::string message) { return SetupStatus::failed(std::move(message)); }

// The step at which the run ended, with its status.
std::pair<SetupStep, SetupStatus> lastStep(const SetupRun& run) {
    return {run.reports.back().step, run.reports.back().status};
}

} // namespace

TEST(FakeSetupService, TokensShorterThanTwentyCharactersAreRefused) {
    Fixture fixture;
    auto& service = fixture.service;
    const std::vector<std::function<Async<void>(SetupToken)>> operations = {
        [&](SetupToken t) -> Async<void> { co_await service.accounts(t); },
        [&](SetupToken t) -> Async<void> { co_await service.accountOverview("acc1", t); },
        [&](SetupToken t) -> Async<void> { co_await service.bucketHostnames("acc1", "site", t); },
        [&](SetupToken t) -> Async<void> { co_await service.bucketSite("acc1", "site", t); },
        [&](SetupToken t) -> Async<void> { co_await service.sitePlan(siteSettings(), t); },
        [&](SetupToken t) -> Async<void> { co_await service.updateMediaOrigins({}, {}, access(), t); },
        [&](SetupToken t) -> Async<void> { co_await service.createInvite("Ann", access(), t); },
        [&](SetupToken t) -> Async<void> { co_await service.listTokens(access(), t); },
        [&](SetupToken t) -> Async<void> { co_await service.revokeToken("id", access(), t); },
    };
    for (std::size_t i = 0; i < operations.size(); ++i) {
        const auto error = QuarloTest::thrownBy<Error>([&]() -> Async<void> { co_await operations[i](shortToken); });
        EXPECT_EQ(error, Error::tokenRefused()) << i;
        EXPECT_EQ(error.description(), "Cloudflare refused the token. Check that you copied the complete token value.");
    }
    const auto state = service.state();
    EXPECT_TRUE(state.corsRequests.empty());
    EXPECT_EQ(state.tokenCount, 0);
    EXPECT_TRUE(state.r2Refusals.empty());
    EXPECT_EQ(fixture.time.count(), operations.size()) << "the test follows the wait";

    EXPECT_EQ(QuarloCore::runBlocking(service.accounts(token)),
              (std::vector<CloudflareAccount>{{"acc1", "Studio"}, {"acc2", "Empty"}}));
    EXPECT_EQ(service.workerBundleVersion(), "1.4.0");
}

TEST(FakeSetupService, AccountOverviewFollowsTheTokensMarkers) {
    Fixture fixture;
    auto& service = fixture.service;
    const auto overview = [&](std::string account, std::string value) {
        return QuarloCore::runBlocking(service.accountOverview(std::move(account), SetupToken{std::move(value)}));
    };
    const AccountOverview::Available buckets{{"other", "site"}};

    EXPECT_EQ(overview("acc1", token.value), (AccountOverview{{exampleZone, mediaZone}, buckets, false}));
    EXPECT_EQ(overview("acc1", token.value + "-nozone"), (AccountOverview{{}, buckets, true}));
    EXPECT_EQ(overview("acc2", token.value + "-nozone").hasZonesWithoutAccess, false) << "it has no zones";

    const std::string noR2 = token.value + "-nor2";
    EXPECT_EQ(overview("acc1", noR2).buckets, (decltype(AccountOverview::buckets){AccountOverview::R2NotEnabled{}}));
    EXPECT_EQ(overview("acc1", noR2).buckets, (decltype(AccountOverview::buckets){buckets}));

    EXPECT_EQ(QuarloTest::errorOf<Error>(service.accountOverview("nobody", token)), Error::noSuchAccount());
}

TEST(FakeSetupService, AnAccountWithoutR2IsRefusedOnceAtEachPlace) {
    Fixture fixture;
    auto& service = fixture.service;
    const auto r2 = [&] { return QuarloCore::runBlocking(service.accountOverview("acc2", token)).buckets; };
    using Buckets = decltype(AccountOverview::buckets);
    EXPECT_EQ(r2(), Buckets{AccountOverview::R2NotEnabled{}});
    EXPECT_EQ(r2(), Buckets{AccountOverview::Available{}});
    EXPECT_FALSE(service.state().accounts[1].r2Enabled);

    auto request = create(plan());
    request.plan.accountID = "acc2";
    const auto first = setUp(service, request);
    ASSERT_EQ(first.reports.size(), 1u);
    const auto& task = std::get<SetupStatus::NeedsDashboard>(first.reports[0].status.value).task;
    EXPECT_EQ(task.kind, DashboardTask::Kind{DashboardTask::EnableR2{}});
    EXPECT_EQ(task.message, "R2 is not enabled on the account. Enable R2 in the dashboard. This is simulated.");
    EXPECT_EQ(task.link, "https://dash.cloudflare.com/acc2/r2/overview");
    EXPECT_TRUE(service.state().accounts[1].r2Enabled) << "both places have refused";
    EXPECT_EQ(statusOf(setUp(service, request), SetupStep::account),
              inPlace("The Cloudflare Account API Token is active. R2 is enabled. Both zones are in the account."));
}

TEST(FakeSetupService, ReadsBucketsAndTheirSites) {
    auto state = startingState();
    state.sites.insert_or_assign("acc1|site", SiteRecord{siteSettings(), "1.3.0"});
    state.sites.insert_or_assign("acc1|old-unreadable", SiteRecord{siteSettings("old-unreadable"), "1.3.0"});
    state.accounts[0].buckets["site"] = {ZoneHostname{host("media.example.com"), mediaZone},
                                         ZoneHostname{host("cdn.example.com"), exampleZone}};
    Fixture fixture(state);
    auto& service = fixture.service;
    const auto site = [&](std::string account, std::string bucket) {
        return QuarloCore::runBlocking(service.bucketSite(std::move(account), std::move(bucket), token));
    };
    EXPECT_EQ(site("acc1", "site"), BucketSite{BucketSite::Found{siteSettings()}});
    EXPECT_EQ(site("acc1", "other"), BucketSite{BucketSite::NoSite{}});
    EXPECT_EQ(site("nobody", "site"), BucketSite{BucketSite::NoSite{}}) << "the account is not looked up";
    EXPECT_EQ(site("acc1", "x-newer"), BucketSite{BucketSite::Unusable{}});
    const auto unreadable = QuarloTest::errorOf<Error>(service.bucketSite("acc1", "old-unreadable", token));
    EXPECT_EQ(unreadable, Error::siteUnreadable());
    EXPECT_EQ(unreadable.description(), "Cloudflare returned 503 Service Unavailable. This failure is simulated.");

    const auto hosts = QuarloCore::runBlocking(service.bucketHostnames("acc1", "site", token));
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_EQ(hosts[0].hostname.name(), "cdn.example.com") << "sorted by host name";
    EXPECT_TRUE(QuarloCore::runBlocking(service.bucketHostnames("acc1", "none", token)).empty());
    EXPECT_EQ(QuarloTest::errorOf<Error>(service.bucketHostnames("nobody", "site", token)), Error::noSuchAccount());

    EXPECT_EQ(QuarloCore::runBlocking(service.readSite(access())), (SiteRecord{siteSettings(), "1.3.0"}));
    const auto missing = QuarloTest::errorOf<Error>(service.readSite(access("other")));
    EXPECT_EQ(missing.description(), "The bucket “other” has no site settings.");
}

TEST(FakeSetupService, ABucketsR2DevAddressShowsWhileItIsOnAndARunTurnsItOff) {
    FakeSetupService::State state = startingState();
    state.accounts[0].developmentAddresses = {"site"};
    Fixture fixture(std::move(state));
    auto& service = fixture.service;
    const auto address = [&](const char* bucket) {
        return QuarloCore::runBlocking(service.bucketDevelopmentAddress("acc1", bucket, token));
    };
    const auto on = address("site");
    ASSERT_TRUE(on);
    EXPECT_TRUE(on->starts_with("pub-") && on->ends_with(".r2.dev")) << *on;
    EXPECT_EQ(address("other"), std::nullopt);
    EXPECT_EQ(QuarloTest::errorOf<FakeSetupService::SimulatedError>(
                  service.bucketDevelopmentAddress("nobody", "site", token)),
              FakeSetupService::SimulatedError::noSuchAccount());
    setUp(service, create());
    EXPECT_EQ(address("site"), std::nullopt);
}

TEST(FakeSetupService, SitePlansTakeTheFirstZoneThatEndsTheHost) {
    const std::tuple<std::vector<CloudflareZone>, std::string, std::string> cases[] = {
        {{exampleZone, mediaZone}, "z1", "z1"},
        {{mediaZone, exampleZone}, "z2", "z1"},
        {{CloudflareZone{"z3", "ample.com"}, exampleZone}, "z3", "z3"}, // no dot is needed before the zone
    };
    for (const auto& [zones, mediaZoneID, pageZoneID] : cases) {
        auto state = startingState();
        state.accounts[0].zones = zones;
        Fixture fixture(state);
        const auto sitePlan = QuarloCore::runBlocking(fixture.service.sitePlan(siteSettings(), token));
        EXPECT_EQ(sitePlan.mediaHost.zone.id, mediaZoneID);
        EXPECT_EQ(sitePlan.pageHost.zone.id, pageZoneID);
        EXPECT_EQ(sitePlan.folderPath, "videos");
        EXPECT_EQ(sitePlan.bucket, "site");
    }
    Fixture fixture;
    auto settings = siteSettings();
    settings.pageHost = host("www.elsewhere.org");
    EXPECT_EQ(QuarloTest::errorOf<Error>(fixture.service.sitePlan(settings, token)), Error::noSuchAccount());
}

TEST(FakeSetupService, MediaOriginsRecordEveryRequestAndFailOrWarnOnce) {
    Fixture fixture;
    auto& service = fixture.service;
    const WebOrigin origin(*QuarloCore::WebOrigin::make("https://blog.example.com"));
    service.withState([](auto& state) {
        state.failsNextCORSRequest = true;
        state.nextCORSWarning = "The cache was not cleared.";
    });
    const auto error = QuarloTest::errorOf<Error>(service.updateMediaOrigins({origin}, {origin}, access(), token));
    EXPECT_EQ(error, Error::corsFailed());
    EXPECT_EQ(QuarloCore::runBlocking(service.updateMediaOrigins({origin}, {}, access(), token)),
              "The cache was not cleared.");
    EXPECT_EQ(QuarloCore::runBlocking(service.updateMediaOrigins({}, {}, access(), token)), std::nullopt);
    EXPECT_EQ(service.state().corsRequests,
              (std::vector<FakeSetupService::CORSRequest>{{{origin}, {origin}}, {{origin}, {}}, {{}, {}}}));

    service.withState([](auto& state) { state.mediaAccess = MediaAccess{MediaAccess::Blocked{"https://x"}}; });
    EXPECT_EQ(QuarloCore::runBlocking(service.checkMediaAccess(access(), {})),
              MediaAccess{MediaAccess::Blocked{"https://x"}});

    // Each answer that blocks the page is reported before the pause that follows it.
    service.withState([](auto& state) { state.mediaAccessWaits = 2; });
    std::vector<std::string> messages;
    const auto sleeps = fixture.time.count();
    EXPECT_EQ(QuarloCore::runBlocking(service.checkMediaAccess(
                  access(),
                  [&](std::string message) {
                      messages.push_back(message + " after " + std::to_string(fixture.time.count() - sleeps) +
                                         " waits");
                  })),
              MediaAccess{MediaAccess::Blocked{"https://x"}});
    const std::string waiting =
        "Waiting for " + access().site.mediaHost.name() + " to allow https://" + access().site.pageHost.name() + ".";
    EXPECT_EQ(messages, (std::vector<std::string>{waiting + " after 1 waits", waiting + " after 2 waits"}));
}

TEST(FakeSetupService, SavingPagesReplacesOnlyThePagePart) {
    auto state = startingState();
    state.sites.insert_or_assign("acc1|site", SiteRecord{siteSettings(), "1.3.0"});
    Fixture fixture(state);
    auto& service = fixture.service;
    SitePages pages{"films",
                    HomePageSettings{true, "  Our films \n", false},
                    EmbedSettings{EmbedSettings::Sites::listed, {}},
                    {},
                    AudioLoudness::original};

    const auto saved = QuarloCore::runBlocking(service.saveSitePages(pagesOf(siteSettings()), pages, access()));
    auto expected = siteSettings();
    expected.pagePath = "films";
    expected.homePage = HomePageSettings{true, "Our films", false};
    expected.embeds = pages.embeds;
    expected.audioLoudness = AudioLoudness::original;
    EXPECT_EQ(saved, (SiteRecord{expected, "1.3.0"}));
    EXPECT_EQ(QuarloCore::runBlocking(service.readSite(access())), saved);

    EXPECT_EQ(QuarloTest::errorOf<Error>(service.saveSitePages(pagesOf(siteSettings()), pages, access("other"))),
              Error::noSite("other"));
    EXPECT_EQ(service.state().sitePagesRequests.size(), 2u) << "kept though the second had no site";
}

namespace {

// The starting account with the site "site", changed by `change`.
FakeSetupService::State withSite(const std::function<void(FakeSetupService::State&)>& change) {
    auto state = startingState();
    state.sites.insert_or_assign("acc1|site", SiteRecord{siteSettings(), "1.3.0"});
    change(state);
    return state;
}

} // namespace

TEST(FakeSetupService, ARefusedSaveOfThePagesLeavesTheSiteAsItWas) {
    Fixture fixture(withSite([](auto& state) { state.failsSitePagesSaves = true; }));
    auto& service = fixture.service;
    SitePages pages = pagesOf(siteSettings());
    pages.homePage.title = "Our films";
    EXPECT_EQ(QuarloTest::errorOf<Error>(service.saveSitePages(pagesOf(siteSettings()), pages, access())),
              Error::siteUnwritable());
    EXPECT_EQ(QuarloCore::runBlocking(service.readSite(access())), (SiteRecord{siteSettings(), "1.3.0"}));
}

TEST(FakeSetupService, OfflineEveryRequestFailsAsWithoutANetwork) {
    Fixture fixture(withSite([](auto& state) { state.isOffline = true; }));
    auto& service = fixture.service;
    const auto code = [](auto op) { return QuarloTest::errorOf<QuarloCore::UrlError>(std::move(op)).code(); };
    const auto cannotFindHost = QuarloCore::UrlError::Code::cannotFindHost;
    EXPECT_EQ(code(service.accounts(token)), cannotFindHost);
    EXPECT_EQ(code(service.readSite(access())), cannotFindHost);
    EXPECT_EQ(code(service.sitePlan(siteSettings(), token)), cannotFindHost);
    EXPECT_EQ(code(service.saveSitePages(pagesOf(siteSettings()), pagesOf(siteSettings()), access())), cannotFindHost);
}

TEST(FakeSetupRun, WithoutAReadableBundleTheRunFailsBeforeAnyStep) {
    RecordingSleep time;
    FakeSetupService service({300ms, 2s, "Unknown", {}, std::make_exception_ptr(std::runtime_error("no bundle here"))},
                             startingState(), time.sleep(), [] { return fixedNow; });
    std::vector<SetupStepReport> reports;
    const auto error = QuarloTest::errorOf<std::runtime_error>(service.setUp(
        create(plan("new-bucket")), token, [&](SetupStepReport report) { reports.push_back(report); }, storeNothing));
    EXPECT_STREQ(error.what(), "no bundle here");
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(service.state().provisioned.empty());
}

TEST(FakeSetupRun, TheWorkerStepNamesTheBundlesVersionOnlyWhereThereIsOne) {
    const std::pair<std::string, std::string> cases[] = {
        {"1.4.0", "Deployed the Worker “quarlo-new-bucket” 1.4.0."},
        {"", "Deployed the Worker “quarlo-new-bucket”."},
    };
    for (const auto& [version, text] : cases) {
        Fixture fixture(startingState(), version);
        const auto run = setUp(fixture.service, create(plan("new-bucket")));
        EXPECT_EQ(statusOfSetupStep(run.result.steps, SetupStep::worker), done(text)) << version;
    }
}

TEST(FakeSetupRun, AFirstRunMakesTheSiteAndALaterOneFindsItInPlace) {
    Fixture fixture;
    auto& service = fixture.service;
    const auto first = setUp(service, create(plan("new-bucket")));

    const std::string macToken = "Quarlo \u2013 Studio Mac";
    const auto minted = FakeSetupService::sha256Hex(macToken + " 1");
    const R2Credentials daily{minted.substr(0, 32), minted.substr(0, 32), minted, std::nullopt};
    EXPECT_EQ(first.dailyTokens, std::vector<R2Credentials>{daily});
    EXPECT_EQ(first.result.dailyToken, daily);
    EXPECT_EQ(first.reportsBeforeDailyToken, 2u) << "the credentials come before the dailyToken report";

    const std::vector<SetupStatus> expected = {
        inPlace("The Cloudflare Account API Token is active. R2 is enabled. Both zones are in the account."),
        done("Created the bucket “new-bucket”."),
        done("Created the R2 API Token “" + macToken + "” (ID " + daily.tokenID + ")."),
        done("Added the CORS rule for https://www.example.com."),
        done("Added cdn.example.com to the bucket. It is active."),
        done("Turned off r2.dev access."),
        done("Added the WAF custom rule on example.com."),
        done("Added the Cache Rule on example.com."),
        done("Created the KV namespace “quarlo-new-bucket-sessions”."),
        done("Deployed the Worker “quarlo-new-bucket” 1.4.0."),
        done("Attached www.example.com to the Worker."),
        done("Wrote _quarlo/site.json."),
    };
    ASSERT_EQ(first.result.steps.size(), 12u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(first.result.steps[i].step, allSetupSteps()[i]);
        EXPECT_EQ(first.result.steps[i].status, expected[i]) << i;
    }
    ASSERT_EQ(first.reports.size(), 13u);
    EXPECT_EQ(first.reports[4], (SetupStepReport{SetupStep::mediaHostname,
                                                 {SetupStatus::Running{"Waiting for cdn.example.com to become active: "
                                                                       "ownership pending, certificate pending."}}}));
    const auto sleeps = fixture.time.sleeps();
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 300ms), 12);
    EXPECT_EQ(sleeps.at(5), 2s) << "the activation wait follows the fifth step's latency";

    const auto state = service.state();
    EXPECT_EQ(state.accounts[0].buckets.at("new-bucket"), std::vector<ZoneHostname>{plan().mediaHost});
    auto settings = siteSettings("new-bucket");
    settings.mediaHost = host("cdn.example.com");
    settings.mediaZoneID = "z1";
    settings.embeds = EmbedSettings{EmbedSettings::Sites::any, {}};
    settings.audioLoudness = AudioLoudness::web;
    EXPECT_EQ(state.sites.at("acc1|new-bucket"), (SiteRecord{settings, "1.4.0"}));

    auto stored = create(plan("new-bucket"));
    stored.dailyToken = DailyTokenSource{DailyTokenSource::Stored{daily}};
    const auto second = setUp(service, stored);
    EXPECT_TRUE(second.dailyTokens.empty());
    EXPECT_EQ(second.result.dailyToken, daily);
    const std::vector<std::pair<SetupStep, SetupStatus>> again = {
        {SetupStep::bucket, inPlace("The bucket “new-bucket” exists.")},
        {SetupStep::dailyToken,
         inPlace("The R2 API Token of this computer (ID " + daily.tokenID + ") can read the bucket “new-bucket”.")},
        {SetupStep::cors, inPlace("The CORS rule allows https://www.example.com.")},
        {SetupStep::mediaHostname, inPlace("cdn.example.com is active on the bucket.")},
        {SetupStep::r2Dev, inPlace("r2.dev access is off.")},
        {SetupStep::worker, inPlace("The Worker “quarlo-new-bucket” 1.4.0 is deployed.")},
        {SetupStep::pageHostname, inPlace("www.example.com runs the Worker.")},
        {SetupStep::siteSettings, inPlace("_quarlo/site.json has the settings of the site.")},
    };
    for (const auto& [step, status] : again) EXPECT_EQ(statusOf(second, step), status) << title(step);
    EXPECT_EQ(second.reports.size(), 12u) << "no waiting report";
}

TEST(FakeSetupRun, AShortTokenEndsTheRunAtTheAccountStep) {
    Fixture fixture;
    const auto run = setUp(fixture.service, create(), shortToken);
    ASSERT_EQ(run.reports.size(), 1u);
    EXPECT_EQ(run.reports[0].status,
              failed("Cloudflare refused the token. Check that you copied the complete token value."));
    for (std::size_t i = 1; i < 12; ++i) EXPECT_EQ(run.result.steps[i].status, SetupStatus::pending());
    EXPECT_TRUE(run.dailyTokens.empty());
}

TEST(FakeSetupRun, CancellingFailsTheStepThatWaits) {
    {
        Fixture fixture;
        fixture.time.onSleep(QuarloTest::blockAt(5)); // the latency before mediaHostname
        std::vector<SetupStepReport> reports;
        QuarloTest::Started<SetupReport> run(fixture.service.setUp(
            create(), token, [&](SetupStepReport report) { reports.push_back(report); }, storeNothing));
        fixture.time.waitForCount(5);
        run.task.cancel();
        auto outcome = run.outcome();
        ASSERT_TRUE(outcome.succeeded()) << "a cancelled run returns its report";
        const auto& steps = outcome.get().steps;
        EXPECT_EQ(steps[4].status, failed("Setup was cancelled."));
        for (std::size_t i = 5; i < 12; ++i) EXPECT_EQ(steps[i].status, SetupStatus::pending());
        EXPECT_EQ(reports.back(), steps[4]);
        EXPECT_TRUE(fixture.service.state().accounts[0].buckets.at("site").empty()) << "nothing was attached";
    }
    {
        Fixture fixture;
        fixture.time.onSleep(QuarloTest::blockAt(6)); // the activation wait
        QuarloTest::Started<SetupReport> run(fixture.service.setUp(
            create(), token, [](auto) {}, storeNothing));
        fixture.time.waitForCount(6);
        run.task.cancel();
        EXPECT_EQ(run.outcome().get().steps[4].status, failed("Setup was cancelled."));
        const auto state = fixture.service.state();
        EXPECT_EQ(state.accounts[0].buckets.at("site"), std::vector<ZoneHostname>{plan().mediaHost});
        EXPECT_FALSE(state.activeHostnames.contains(host("cdn.example.com")));

        auto again = create();
        again.dailyToken = DailyTokenSource{DailyTokenSource::Stored{R2Credentials{"t", "t", "s", {}}}};
        EXPECT_EQ(statusOf(setUp(fixture.service, again), SetupStep::mediaHostname),
                  done("cdn.example.com is active."));
    }
}

TEST(FakeSetupRun, MarkersChooseFailuresAndDashboardTasks) {
    struct Case {
        SetupRequest request;
        SetupToken setupToken;
        std::vector<std::pair<SetupStep, SetupStatus>> runs; // where each run ends
    };
    const std::string taken = "taken.example.com already has a DNS record. Choose a different name, or delete the "
                              "record in the dashboard.";
    const SetupStatus corsFailure = failed("Cloudflare returned 503 Service Unavailable. This failure is simulated.");
    const CloudflareZone fullZone{"z9", "full.example.com"};
    const SetupStatus noSlot{SetupStatus::NeedsDashboard{
        DashboardTask{DashboardTask::FreeRuleSlot{DashboardTask::ZoneRuleList::customRules},
                      "full.example.com has no free WAF custom rule slot. This is simulated. Check again to continue.",
                      "https://dash.cloudflare.com/acc1/full.example.com/security/waf/custom-rules"}}};
    const SetupStatus manual{SetupStatus::NeedsDashboard{DashboardTask{
        DashboardTask::CreateDailyToken{ManualTokenRequest{"acc1", "site", "Object Read & Write"}},
        "The Cloudflare Account API Token cannot create tokens. In the dashboard, create an R2 API Token with the "
        "permission “Object Read & Write” on the bucket “site” only. Then paste the token value.",
        "https://dash.cloudflare.com/acc1/r2/api-tokens"}}};
    const Case cases[] = {
        {create(plan("fail-site")),
         token,
         {{SetupStep::cors, corsFailure},
          {SetupStep::siteSettings, done("Wrote _quarlo/site.json.")},
          {SetupStep::siteSettings, inPlace("_quarlo/site.json has the settings of the site.")}}},
        {create(plan("site", "cdn.example.com", "taken.example.com")),
         token,
         {{SetupStep::pageHostname, failed(taken)}, {SetupStep::pageHostname, failed(taken)}}},
        {create(plan("site", "other.example.com")),
         token,
         {{SetupStep::mediaHostname, failed("other.example.com is a custom domain of a different bucket.")},
          {SetupStep::mediaHostname, failed("other.example.com is a custom domain of a different bucket.")}}},
        {create(plan("site", "v.full.example.com", "www.example.com", fullZone)),
         token,
         {{SetupStep::privacyRule, noSlot}, {SetupStep::siteSettings, done("Wrote _quarlo/site.json.")}}},
        {create(),
         SetupToken{token.value + "-manual"},
         {{SetupStep::dailyToken, manual}, {SetupStep::dailyToken, manual}}},
    };
    for (const auto& [request, setupToken, runs] : cases) {
        Fixture fixture;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const auto run = setUp(fixture.service, request, setupToken);
            EXPECT_EQ(lastStep(run), runs[i]) << request.plan.bucket << " run " << i;
            if (runs[i].first == SetupStep::dailyToken) EXPECT_TRUE(run.dailyTokens.empty());
        }
    }
    Fixture fixture;
    setUp(fixture.service, create(plan("fail-site")));
    EXPECT_EQ(statusOf(setUp(fixture.service, create(plan("fail-site"))), SetupStep::cors),
              done("Added the CORS rule for https://www.example.com."));
}

TEST(FakeSetupRun, DailyTokensComeFromTheirSource) {
    Fixture fixture;
    auto& service = fixture.service;
    const auto made = setUp(service, create()).result.dailyToken.value();

    const auto withSource = [&](DailyTokenSource source) {
        auto request = create();
        request.dailyToken = std::move(source);
        return setUp(service, request);
    };
    const std::string pastedValue = "a-pasted-token-value-1234";
    const auto hash = FakeSetupService::sha256Hex(pastedValue);
    const R2Credentials pasted{hash.substr(0, 32), hash.substr(0, 32), hash, std::nullopt};
    const R2Credentials unknown{"unknown-id", "k", "s", std::nullopt};

    const auto fromPaste = withSource({DailyTokenSource::Pasted{PastedToken{pastedValue}}});
    EXPECT_EQ(statusOf(fromPaste, SetupStep::dailyToken),
              inPlace("The pasted token (ID " + pasted.tokenID + ") can read the bucket “site”."));
    EXPECT_EQ(fromPaste.result.dailyToken, pasted);
    EXPECT_TRUE(fromPaste.dailyTokens.empty());

    EXPECT_EQ(statusOf(withSource({DailyTokenSource::Pasted{PastedToken{"too-short"}}}), SetupStep::dailyToken),
              failed("Cloudflare refused the token. Check that you copied the complete token value."));

    const auto kept = withSource({DailyTokenSource::Replace{made, "Studio Mac"}});
    EXPECT_EQ(statusOf(kept, SetupStep::dailyToken),
              inPlace("The R2 API Token of this computer from an earlier setup (ID " + made.tokenID +
                      ") can read the bucket."));
    EXPECT_EQ(kept.result.dailyToken, made);
    EXPECT_TRUE(kept.dailyTokens.empty());

    const auto replaced = withSource({DailyTokenSource::Replace{unknown, "New Mac"}});
    EXPECT_EQ(replaced.dailyTokens.size(), 1u) << "made anew";
    EXPECT_NE(replaced.result.dailyToken, unknown);
    EXPECT_EQ(service.state().tokens.at("acc1").size(), 2u) << "pasted tokens are not listed";
    EXPECT_EQ(service.state().tokens.at("acc1")[1].name, "New Mac");
}

TEST(FakeSetupRun, SiteSettingsKeepTheSavedPagePart) {
    Fixture fixture;
    auto& service = fixture.service;
    setUp(service, create());
    SitePages pages{"films",
                    HomePageSettings{true, "Films"},
                    EmbedSettings{EmbedSettings::Sites::listed, {}},
                    {},
                    AudioLoudness::broadcast};
    const SitePages read = pagesOf(QuarloCore::runBlocking(service.readSite(access())).settings);
    QuarloCore::runBlocking(service.saveSitePages(read, pages, access()));
    auto request = create();
    request.plan.folderPath = "clips";
    EXPECT_EQ(statusOf(setUp(service, request), SetupStep::siteSettings), done("Wrote _quarlo/site.json."));
    const auto record = QuarloCore::runBlocking(service.readSite(access()));
    EXPECT_EQ(record.settings.pagePath, "films");
    EXPECT_EQ(record.settings.homePage.title, "Films");
    EXPECT_EQ(record.settings.embeds.sites, EmbedSettings::Sites::listed);
    EXPECT_EQ(record.settings.audioLoudness, AudioLoudness::broadcast);
    EXPECT_EQ(record.settings.folderPath, "clips");
}

TEST(FakeSetupService, ShaOfTextIsLowerCaseHex) {
    EXPECT_EQ(FakeSetupService::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(FakeSetupInvites, AnInvitationMintsATokenAndACodeForIt) {
    Fixture fixture;
    auto& service = fixture.service;
    const auto invite = QuarloCore::runBlocking(service.createInvite(" Ann \n", access(), token));

    const std::string name = "Quarlo \u2013 invite 2026-03-04 05:06 UTC for Ann";
    const auto hash = FakeSetupService::sha256Hex(name + " 1");
    EXPECT_EQ(invite.token, (QuarloToken{hash.substr(0, 32), "Invite 2026-03-04 05:06 UTC for Ann", fixedNow}));
    EXPECT_EQ(invite.code,
              "quarlo1." + QuarloCore::base64Encode(QuarloCore::asBytes(FakeSetupService::sha256Hex(hash))));
    EXPECT_EQ(invite.code.size(), 96u);
    EXPECT_EQ(service.state().invites.at(invite.code),
              (BucketAccess{siteSettings(), {hash.substr(0, 32), hash.substr(0, 32), hash, {}}}));

    const auto blank = QuarloCore::runBlocking(service.createInvite("  ", access(), token));
    EXPECT_EQ(blank.token.name, "Invite 2026-03-04 05:06 UTC");
    const auto again = QuarloCore::runBlocking(service.createInvite(" Ann \n", access(), token));
    EXPECT_NE(again.token.id, invite.token.id) << "the count differs";
    EXPECT_NE(again.code, invite.code);

    const auto refused =
        QuarloTest::errorOf<Error>(service.createInvite("Bo", access(), SetupToken{token.value + "-manual"}));
    EXPECT_EQ(refused.description(), "The Cloudflare Account API Token has no permission to make tokens.");
    EXPECT_EQ(service.state().tokenCount, 3) << "a refused invitation mints nothing";
    EXPECT_EQ(service.state().invites.size(), 3u);
}

TEST(FakeSetupInvites, ListsAndRevokesTheAccountsTokens) {
    Fixture fixture;
    auto& service = fixture.service;
    setUp(service, create());
    const auto invite = QuarloCore::runBlocking(service.createInvite("Ann", access(), token));
    auto listed = QuarloCore::runBlocking(service.listTokens(access("other"), token));
    ASSERT_EQ(listed.size(), 2u) << "the account's tokens, whatever the bucket";
    EXPECT_EQ(listed[0].name, "Studio Mac");
    EXPECT_EQ(listed[1], invite.token);

    QuarloCore::runBlocking(service.revokeToken("no-such-id", access(), token));
    QuarloCore::runBlocking(service.revokeToken(invite.token.id, access(), token));
    listed = QuarloCore::runBlocking(service.listTokens(access(), token));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "Studio Mac");
    auto elsewhere = access();
    elsewhere.site.accountID = "acc2";
    EXPECT_TRUE(QuarloCore::runBlocking(service.listTokens(elsewhere, token)).empty());
    QuarloCore::runBlocking(service.revokeToken(invite.token.id, elsewhere, token));
}

TEST(FakeSetupInvites, JoiningTurnsACodeIntoTheSiteAsItIsNow) {
    Fixture fixture;
    auto& service = fixture.service;
    setUp(service, create());
    const auto invite = QuarloCore::runBlocking(service.createInvite("Ann", access(), token));
    const auto credentials = service.state().invites.at(invite.code).credentials;
    const auto site = QuarloCore::runBlocking(service.readSite(access())).settings;

    for (const auto& code : {invite.code, "  " + invite.code + "\n", invite.code})
        EXPECT_EQ(QuarloCore::runBlocking(service.join(code)), (BucketAccess{site, credentials}));

    SitePages pages = pagesOf(site);
    pages.pagePath = "films";
    QuarloCore::runBlocking(service.saveSitePages(pagesOf(site), pages, access()));
    EXPECT_EQ(QuarloCore::runBlocking(service.join(invite.code)).site.pagePath, "films");

    const auto invalid = QuarloTest::errorOf<Error>(service.join("quarlo1.nothing"));
    EXPECT_EQ(invalid.description(), "This setup code is not valid. Check that you copied all of it.");
    QuarloCore::runBlocking(service.revokeToken(invite.token.id, access(), token));
    EXPECT_EQ(QuarloTest::errorOf<Error>(service.join(invite.code)), Error::invalidCode());

    const auto orphan = QuarloCore::runBlocking(service.createInvite("Bo", access("other"), token));
    EXPECT_EQ(QuarloTest::errorOf<Error>(service.join(orphan.code)), Error::noSite("other"));
}
