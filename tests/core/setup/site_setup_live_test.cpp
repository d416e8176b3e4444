// Whole setups against a stateful stand-in of a Cloudflare account, with the bucket on moto:
// a first setup, an upgrade that writes nothing, repairs, blocked cases and unreliable answers.
#include "core/setup/site_setup_fixture.h"
#include "foundation/bucket.h"
#include "foundation/site_folder.h"
#include "platform/coroutine.h"
#include "platform/log.h"
#include "setup/setup_state.h"
#include "setup/site_rules.h"
#include "support/fault_proxy.h"
#include "support/moto_server.h"
#include "support/stateful_cloudflare.h"
#include "support/temp_dir.h"
#include "support/worker_bundle_fixture.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <future>

using namespace QuarloCore;
using namespace std::chrono_literals;
using QuarloTest::MotoServer;
using QuarloTest::StatefulCloudflare;
using Case = SetupStatus::Case;
namespace json = boost::json;

namespace {

using SiteSetupTest = QuarloTest::SiteSetupFixture;
using QuarloTest::accountID;
using QuarloTest::mediaHost;
using QuarloTest::pageHost;
using QuarloTest::zoneID;

} // namespace

TEST_F(SiteSetupTest, AFirstSetupMakesEveryPartAndAnUpgradeWritesNothing) {
    cloudflare.setPageLimit(2);
    cloudflare.with([](StatefulCloudflare::State& state) {
        for (int i = 0; i < 5; ++i)
            state.kvNamespaces.emplace_back("other" + std::to_string(i), "other-" + std::to_string(i));
    });
    Log::Capture log;
    const SetupReport report = run(setup());
    ASSERT_EQ(report.steps.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(report.steps[i].step, allSetupSteps[i]);
        EXPECT_EQ(report.steps[i].status.value, i == 0 ? Case::alreadyInPlace : Case::done) << describe(report);
    }
    ASSERT_TRUE(report.dailyToken);
    ASSERT_EQ(newTokens.size(), 1u);
    EXPECT_EQ(newTokens[0], *report.dailyToken);
    // The token reaches the caller while its step runs, before the next step.
    const auto token = std::find(events.begin(), events.end(), "token");
    ASSERT_NE(token, events.end());
    EXPECT_EQ(*(token - 1), "dailyToken running");
    EXPECT_EQ(*(token + 1), "dailyToken done");
    EXPECT_EQ(report.status(SetupStep::bucket), SetupStatus::done("Created the bucket “" + bucketName + "”."));
    EXPECT_EQ(report.status(SetupStep::cors), SetupStatus::done("Added the CORS rule for https://watch.example.test."));
    EXPECT_EQ(report.status(SetupStep::mediaHostname),
              SetupStatus::done("Added media.example.test to the bucket. It is active."));
    EXPECT_EQ(report.status(SetupStep::r2Dev), SetupStatus::done("Turned off r2.dev access."));
    EXPECT_EQ(report.status(SetupStep::worker),
              SetupStatus::done("Deployed the Worker “quarlo-" + bucketName + "” 1.4.0, with no workers.dev route."));
    EXPECT_EQ(report.status(SetupStep::siteSettings), SetupStatus::done("Wrote _quarlo/site.json."));

    const auto state = cloudflare.snapshot();
    const auto& bucket = state.buckets.at(bucketName);
    EXPECT_FALSE(bucket.managedEnabled);
    ASSERT_TRUE(bucket.cors);
    EXPECT_EQ(R2CORSRule::fromJson(bucket.cors->at(0)), SiteRules::corsRule(*Hostname::make(pageHost), {}));
    ASSERT_EQ(bucket.customDomains.size(), 1u);
    EXPECT_EQ(bucket.customDomains[0].domain, mediaHost);
    const auto& zone = state.zones.at(zoneID);
    EXPECT_EQ(zone.rulesets.at("http_request_firewall_custom").at("rules").as_array().size(), 1u);
    EXPECT_EQ(zone.rulesets.at("http_request_cache_settings").at("rules").as_array().size(), 1u);
    const std::string worker = "quarlo-" + bucketName;
    const auto namespaceID = std::find_if(state.kvNamespaces.begin(), state.kvNamespaces.end(), [&](const auto& kv) {
                                 return kv.second == worker + "-sessions";
                             })->first;
    const auto& script = state.scripts.at(worker);
    EXPECT_EQ(script.bindings,
              (json::array{json::object{{"type", "r2_bucket"}, {"name", "MEDIA"}, {"bucket_name", bucketName}},
                           json::object{{"type", "kv_namespace"}, {"name", "SESSIONS"}, {"namespace_id", namespaceID}},
                           json::object{{"type", "secret_text"}, {"name", "CHALLENGE_KEY"}}}));
    EXPECT_TRUE(script.assetsJWT);
    EXPECT_FALSE(script.subdomainEnabled || script.previewsEnabled);
    ASSERT_EQ(state.workerDomains.size(), 1u);
    EXPECT_EQ(state.workerDomains[0].service, worker);
    const auto& issued = state.tokens.at(report.dailyToken->tokenID());
    EXPECT_EQ(issued.name, "Quarlo – Studio Mac");
    EXPECT_EQ(issued.policies.as_array().size(), 2u);

    const auto settings = settingsFile();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->path, "videos");
    EXPECT_EQ(settings->mediaHost.name(), mediaHost);
    EXPECT_EQ(settings->pageHost.name(), pageHost);
    EXPECT_EQ(settings->template_, SiteTemplate::auto_);
    EXPECT_EQ(settings->worker, DeployedWorker(worker, *SemanticVersion::parse("1.4.0")));
    EXPECT_EQ(settings->mediaZoneID, zoneID);
    EXPECT_EQ(settings->audioLoudness, AudioLoudness::web);
    EXPECT_EQ(settings->embeds.sites, EmbedSettings::Sites::any);

    // The upgrade finds everything in place and writes nothing, to Cloudflare or the bucket.
    const std::size_t writes = cloudflare.writeCount();
    const std::size_t stored = bucketWrites();
    const SetupReport upgrade = run(setup(DailyTokenSource::stored(*report.dailyToken)));
    for (const auto& step : upgrade.steps) EXPECT_EQ(step.status.value, Case::alreadyInPlace) << describe(upgrade);
    EXPECT_EQ(cloudflare.writeCount(), writes);
    EXPECT_EQ(bucketWrites(), stored);
    EXPECT_EQ(events.size(), 12u);

    // No secret reaches the log or the texts of the reports.
    const std::vector<std::string> secrets = {accountToken, report.dailyToken->value->value,
                                              report.dailyToken->credentials.secretAccessKey,
                                              cloudflare.snapshot().scripts.at(worker).secrets.at("CHALLENGE_KEY")};
    std::string texts = describe(report) + describe(upgrade);
    for (const auto& line : log.lines()) texts += line.text + "\n";
    EXPECT_FALSE(log.lines().empty());
    for (const auto& secret : secrets) {
        ASSERT_FALSE(secret.empty());
        EXPECT_EQ(texts.find(secret), std::string::npos) << "a secret is in the log";
    }
}

TEST_F(SiteSetupTest, ACheckNamesTheOneChangedPartAndARunRepairsIt) {
    struct Repair {
        const char* name;
        SetupStep step;
        std::function<void(StatefulCloudflare::State&, const std::string& bucket)> change;
    };
    const Repair repairs[] = {
        {"CORS rule removed", SetupStep::cors,
         [](auto& state, const std::string& bucket) { state.buckets.at(bucket).cors.reset(); }},
        {"cache rule changed", SetupStep::cacheRule,
         [](auto& state, const std::string&) {
             auto& rule = state.zones.at(zoneID)
                              .rulesets.at("http_request_cache_settings")
                              .at("rules")
                              .as_array()
                              .at(0)
                              .as_object();
             rule["action_parameters"].as_object()["edge_ttl"] = json::object{{"mode", "override_origin"}};
         }},
        {"media domain removed", SetupStep::mediaHostname,
         [](auto& state, const std::string& bucket) { state.buckets.at(bucket).customDomains.clear(); }},
        {"worker binding changed", SetupStep::worker,
         [](auto& state, const std::string& bucket) {
             state.scripts.at("quarlo-" + bucket).bindings.at(1).as_object()["namespace_id"] = "another";
         }},
    };
    const DailyToken token = firstSetup();
    const std::string before = stateDigest(cloudflare.snapshot());
    for (const auto& repair : repairs) {
        cloudflare.with([&](StatefulCloudflare::State& state) { repair.change(state, bucketName); });
        const SetupReport found = check(setup(DailyTokenSource::stored(token)));
        for (const auto& step : found.steps)
            EXPECT_EQ(step.status.value, step.step == repair.step ? Case::toDo : Case::alreadyInPlace)
                << repair.name << "\n"
                << describe(found);
        const SetupReport repaired = run(setup(DailyTokenSource::stored(token)));
        EXPECT_EQ(repaired.status(repair.step).value, Case::done) << repair.name << "\n" << describe(repaired);
        EXPECT_TRUE(check(setup(DailyTokenSource::stored(token))).isComplete()) << repair.name;
        EXPECT_EQ(stateDigest(cloudflare.snapshot()), before) << repair.name;
    }
}

TEST_F(SiteSetupTest, ARunKeepsTheSettingsAnotherComputerSavedAfterItsCheck) {
    const DailyToken token = firstSetup();
    auto& moto = MotoServer::shared();
    const auto direct = std::make_shared<Bucket>(
        BucketLocation{accountID, bucketName}, S3Credentials{moto.accessKeyID(), moto.secretAccessKey()}, 4,
        UrlSessionOptions{}, StorageEndpoint{"http", "127.0.0.1", static_cast<std::uint16_t>(storage.port()), false});
    // The site's own part of the file was changed, so the run writes it again.
    SiteSettings moved = *settingsFile();
    const std::string path = moved.path;
    moved.path = "elsewhere";
    runBlocking(moved.write(direct));
    // Its write, made on what it read, is held back while another computer saves the home page's title.
    const auto isSettings = [](const std::string&, const std::string& target) {
        return target.find("site.json") != std::string::npos;
    };
    const auto isSettingsWrite = [&](const std::string& method, const std::string& target) {
        return method == "PUT" && isSettings(method, target);
    };
    storage.holdBack(isSettingsWrite, isSettingsWrite, std::chrono::seconds(20));
    auto repaired = std::async(std::launch::async, [&] { return run(setup(DailyTokenSource::stored(token))); });
    ASSERT_TRUE(storage.waitUntilHeld(std::chrono::seconds(20)));
    SiteSettings saved = *settingsFile();
    saved.homePage.title = "Harbour Films";
    runBlocking(saved.write(direct));
    const SetupReport report = repaired.get();
    EXPECT_EQ(report.status(SetupStep::siteSettings).value, Case::done) << describe(report);
    const SiteSettings after = *settingsFile();
    EXPECT_EQ(after.path, path);
    EXPECT_EQ(after.homePage.title, "Harbour Films");
}

// Two first setups of one bucket: the other computer's first write of the file lands while
// this one's, made after it read that there was none, is on its way.
TEST_F(SiteSetupTest, AFirstSetupKeepsTheFileAnotherFirstSetupWroteMeanwhile) {
    auto& moto = MotoServer::shared();
    const auto direct = std::make_shared<Bucket>(
        BucketLocation{accountID, bucketName}, S3Credentials{moto.accessKeyID(), moto.secretAccessKey()}, 4,
        UrlSessionOptions{}, StorageEndpoint{"http", "127.0.0.1", static_cast<std::uint16_t>(storage.port()), false});
    const auto isSettingsWrite = [](const std::string& method, const std::string& target) {
        return method == "PUT" && target.find("site.json") != std::string::npos;
    };
    storage.holdBack(isSettingsWrite, isSettingsWrite, std::chrono::seconds(20));
    auto first = std::async(std::launch::async, [&] { return run(setup()); });
    ASSERT_TRUE(storage.waitUntilHeld(std::chrono::seconds(20)));
    SiteSettings theirs("theirs", "", *Hostname::make(mediaHost), *Hostname::make(pageHost), SiteTemplate::auto_,
                        EmbedSettings(EmbedSettings::Sites::noSite, {}), {},
                        HomePageSettings(false, "Their Films", true, HomePageSettings::Sort::newest,
                                         HomePageSettings::PosterSize::medium),
                        DeployedWorker(request().workerName(), *SemanticVersion::parse("0.1.0")), zoneID, SiteFonts(),
                        {}, AudioLoudness::web);
    theirs.adopted.sessionsNamespaceID = "namespace-they-found";
    theirs.adopted.mediaCustomDomain = mediaHost;
    runBlocking(theirs.write(direct));
    const SetupReport report = first.get();
    EXPECT_TRUE(report.isComplete()) << describe(report);
    const SiteSettings after = *settingsFile();
    EXPECT_EQ(after.adopted, theirs.adopted);
    EXPECT_EQ(after.embeds, theirs.embeds);
    EXPECT_EQ(after.homePage.title, "Their Films");
    EXPECT_EQ(after.path, "videos");
}

TEST_F(SiteSetupTest, BlockedCasesEndWithTheirTasksAndTexts) {
    struct Blocked {
        const char* name;
        std::function<void(StatefulCloudflare::State&, const std::string& accountToken, const std::string& bucket)>
            change;
        SetupStep step;
        SetupStatus status;
        // Refused by the check before the run changes anything: every step tells its finding.
        bool foreseen = false;
    };
    const ManualTokenRequest manual(accountID, bucketName);
    const Blocked cases[] = {
        {"R2 not enabled", [](auto& state, auto&, auto&) { state.r2Enabled = false; }, SetupStep::account,
         SetupStatus::needsDashboard(DashboardTask{
             DashboardTask::Kind::enableR2(),
             "R2 is not enabled on the account. Enable R2 in the dashboard. Cloudflare asks for a payment method, also for "
             "the free tier. Then run setup again.",
             CloudflareDashboard::r2Overview(accountID)})},
        {"no free rule slot",
         [](auto& state, auto&, auto&) { state.zones.at(zoneID).ruleLimits["http_request_firewall_custom"] = 0; },
         SetupStep::privacyRule,
         SetupStatus::needsDashboard(DashboardTask{
             DashboardTask::Kind::freeRuleSlot(RulesetPhase::firewallCustom),
             "example.test has no free WAF custom rule slot. The Free plan has 5 custom rules. Delete a rule that you do "
             "not need, or change the plan. Then run setup again.",
             CloudflareDashboard::rules(accountID, "example.test", RulesetPhase::firewallCustom)})},
        {"token cannot make tokens",
         [](auto& state, auto&, auto&) {
             for (auto& [id, token] : state.tokens) token.canManageTokens = false;
         },
         SetupStep::dailyToken,
         SetupStatus::needsDashboard(
             DashboardTask{DashboardTask::Kind::createDailyToken(manual), manual.message(), manual.url})},
        {"token cannot read KV",
         [](auto& state, auto&, auto&) {
             for (auto& [id, token] : state.tokens) token.canReadKV = false;
         },
         SetupStep::sessions,
         SetupStatus::failed("The Cloudflare Account API Token cannot read the KV namespaces. Give it the permission "
                             "“Workers KV Storage” at the level Edit, then run setup again."),
         true},
        {"bucket of another account",
         [](auto& state, auto&, const std::string& bucket) { state.bucketsOfOtherAccounts.insert(bucket); },
         SetupStep::bucket,
         SetupStatus::failed(
             "Cloudflare POST /accounts/" + accountID +
             "/r2/buckets: HTTP 409, code 10004: The bucket you tried to create already exists, and you do "
             "not own it.")},
    };
    for (const auto& blocked : cases) {
        const auto original = cloudflare.snapshot();
        cloudflare.with([&](StatefulCloudflare::State& state) { blocked.change(state, accountToken, bucketName); });
        const SetupReport report = run(setup());
        EXPECT_EQ(report.status(blocked.step), blocked.status) << blocked.name << "\n" << describe(report);
        bool after = false;
        for (const auto& step : report.steps) {
            if (after) EXPECT_EQ(step.status.value == Case::pending, !blocked.foreseen) << blocked.name;
            after = after || step.step == blocked.step;
        }
        cloudflare.with([&](StatefulCloudflare::State& state) { state = original; });
    }
}

TEST_F(SiteSetupTest, ATokenToMakeByHandIsAskedForOnceTheBucketItIsForExists) {
    cloudflare.with([](StatefulCloudflare::State& state) {
        for (auto& [id, token] : state.tokens) token.canManageTokens = false;
    });
    const SetupReport report = run(setup());
    EXPECT_EQ(report.status(SetupStep::bucket).value, Case::done) << describe(report);
    EXPECT_EQ(report.status(SetupStep::dailyToken).value, Case::needsDashboard) << describe(report);
    EXPECT_TRUE(cloudflare.snapshot().buckets.contains(bucketName));
}

TEST_F(SiteSetupTest, UnreliableAnswersEndInTheSameState) {
    const DailyToken reliableToken = firstSetup();
    const std::string reliable = stateDigest(cloudflare.snapshot());
    (void)reliableToken;

    // The same setup of another bucket on an account that fails one request in five.
    const auto storagePort = static_cast<std::uint16_t>(storage.port());
    StatefulCloudflare flaky(accountID, accountToken);
    flaky.addZone(zoneID, "example.test");
    flaky.failEvery(5);
    // Declared after the stand-in, so that no idle connection keeps it from stopping.
    const std::shared_ptr<UrlSession> flakySession = UrlSession::make({32});
    CloudflareAPI api(accountToken, flakySession, boost::urls::url(flaky.baseURL()));
    api.setRetryPolicy({5, 1ms});
    SiteSetupOptions options{1ms, 5s, 2s, [storagePort, &flaky](BucketLocation location, S3Credentials credentials) {
                                 auto& moto = MotoServer::shared();
                                 const auto state = flaky.snapshot();
                                 const auto token = state.tokens.find(credentials.accessKeyID);
                                 if (token != state.tokens.end())
                                     credentials = {moto.accessKeyID(), moto.secretAccessKey()};
                                 return std::make_shared<Bucket>(
                                     location, credentials, 32, UrlSessionOptions{},
                                     StorageEndpoint{"http", "127.0.0.1", storagePort, false});
                             }};
    const std::string other = MotoServer::shared().newBucket();
    SiteSetupRequest otherRequest = request();
    otherRequest.bucket = other;
    const SetupReport report = run(SiteSetup(api, otherRequest, options));
    EXPECT_TRUE(report.isComplete()) << describe(report);
    std::string digest = stateDigest(flaky.snapshot());
    for (std::size_t at = digest.find(other); at != std::string::npos; at = digest.find(other, at))
        digest.replace(at, other.size(), bucketName);
    EXPECT_EQ(digest, reliable);
    EXPECT_GT(flaky.requestLines().size(), 40u);
}

TEST_F(SiteSetupTest, ACheckOfANewSiteSaysWhatARunWouldDoAndWritesNothing) {
    const SetupReport report = check(setup());
    EXPECT_EQ(cloudflare.writeCount(), 0u);
    const std::pair<SetupStep, SetupStatus> expected[] = {
        {SetupStep::bucket, SetupStatus::toDo("Create the bucket “" + bucketName + "”.")},
        {SetupStep::dailyToken, SetupStatus::toDo("Create the R2 API Token “Quarlo – Studio Mac”.")},
        {SetupStep::cors, SetupStatus::toDo("Add the CORS rule for https://watch.example.test.")},
        {SetupStep::mediaHostname, SetupStatus::toDo("Add media.example.test to the bucket.")},
        {SetupStep::r2Dev, SetupStatus::toDo("Check that r2.dev access is off.")},
        {SetupStep::sessions, SetupStatus::toDo("Create the KV namespace “quarlo-" + bucketName + "-sessions”.")},
        {SetupStep::worker, SetupStatus::toDo("Deploy the Worker “quarlo-" + bucketName + "” 1.4.0.")},
        {SetupStep::pageHostname,
         SetupStatus::toDo("Attach watch.example.test to the Worker “quarlo-" + bucketName + "”.")},
        {SetupStep::siteSettings,
         SetupStatus::toDo("Write _quarlo/site.json. The check cannot read it without an R2 API Token.")},
    };
    for (const auto& [step, status] : expected) EXPECT_EQ(report.status(step), status) << toString(step);
    EXPECT_EQ(report.status(SetupStep::account).value, Case::alreadyInPlace);
    EXPECT_EQ(report.dailyToken, std::nullopt);
}

TEST_F(SiteSetupTest, APastedOrAnEarlierTokenIsUsedWhenItCanReadTheBucket) {
    const DailyToken first = firstSetup();
    const SetupReport pasted = run(setup(DailyTokenSource::pastedToken(*first.value)));
    EXPECT_EQ(pasted.status(SetupStep::dailyToken),
              SetupStatus::alreadyInPlace("The pasted token (ID " + first.tokenID() + ") can read the bucket “" +
                                          bucketName + "”."));
    EXPECT_TRUE(pasted.isComplete()) << describe(pasted);
    EXPECT_EQ(pasted.dailyToken, first);

    const SetupReport kept = run(setup(DailyTokenSource::replace(first, "Studio Mac")));
    EXPECT_EQ(kept.status(SetupStep::dailyToken),
              SetupStatus::alreadyInPlace("The R2 API Token of this computer from an earlier setup (ID " +
                                          first.tokenID() + ") can read the bucket."));
    EXPECT_TRUE(newTokens.empty());

    // A revoked token is replaced, and storage refuses the old key pair.
    cloudflare.with([&](StatefulCloudflare::State& state) { state.tokens.erase(first.tokenID()); });
    const SetupReport stored = run(setup(DailyTokenSource::stored(first)));
    EXPECT_EQ(stored.status(SetupStep::dailyToken).value, Case::failed);
    EXPECT_TRUE(stored.status(SetupStep::dailyToken)
                    .message()
                    .starts_with("The R2 API Token of this computer cannot read the bucket “" + bucketName +
                                 "”: The storage refused access to the site’s bucket."))
        << stored.status(SetupStep::dailyToken).message();
    const SetupReport replaced = run(setup(DailyTokenSource::replace(first, "Studio Mac")));
    EXPECT_TRUE(replaced.isComplete()) << describe(replaced);
    ASSERT_EQ(newTokens.size(), 1u);
    EXPECT_EQ(replaced.dailyToken, newTokens[0]);
}

// A check replaces this computer's token; the store of the new one takes a while and fails.
TEST_F(SiteSetupTest, ANewTokenThatCannotBeStoredIsRevokedAndTheEarlierOneKept) {
    const DailyToken first = firstSetup();
    bool earlierValidWhileStoring = false;
    storeNewToken = [&](const DailyToken&) -> Async<void> {
        co_await QuarloCore::sleep(200ms);
        earlierValidWhileStoring = cloudflare.snapshot().tokens.contains(first.tokenID());
        throw std::runtime_error("The keyring refused the item.");
    };
    // A token of an earlier version of Quarlo is replaced by a new one.
    const SetupReport replaced =
        run(setup(DailyTokenSource::replace(DailyToken(first.credentials, std::nullopt), "Studio Mac")));
    ASSERT_EQ(newTokens.size(), 1u);
    EXPECT_TRUE(earlierValidWhileStoring);
    EXPECT_EQ(replaced.status(SetupStep::dailyToken),
              SetupStatus::failed(
                  "Quarlo could not keep the new R2 API Token “Quarlo – Studio Mac” (ID " + newTokens[0].tokenID() +
                  ") on this computer: The keyring refused the item. Quarlo revoked it and kept the earlier "
                  "token of this computer."))
        << describe(replaced);
    // No orphan: the account holds the earlier token and the setup token only, and the earlier
    // one still reads the bucket.
    const auto tokens = cloudflare.snapshot().tokens;
    EXPECT_TRUE(tokens.contains(first.tokenID()));
    EXPECT_FALSE(tokens.contains(newTokens[0].tokenID()));
    EXPECT_EQ(tokens.size(), 2u);
    storeNewToken = {};
    const SetupReport again = run(setup(DailyTokenSource::stored(first)));
    EXPECT_TRUE(again.isComplete()) << describe(again);
}

// A store that failed revokes the new token; one that cannot tell whether the keyring kept it
// (a write given up on past its deadline, which may still land) revokes neither token. The
// store's words end in a full stop, theirs or one added.
TEST_F(SiteSetupTest, ANewTokenIsRevokedOnlyWhenTheStoreKnowsItWasNotKept) {
    const DailyToken first = firstSetup();
    struct Store {
        const char* name;
        std::function<void()> fail;
        bool revoked;
        std::string told;
    };
    const Store cases[] = {
        {"refused", [] { throw std::runtime_error("The keyring refused the write"); }, true,
         ": The keyring refused the write. Quarlo revoked it and kept the earlier token of this computer."},
        {"unknown", [] { throw DailyTokenStoreUnknown("The keyring did not answer"); }, false,
         "): The keyring did not answer. Quarlo revoked neither it nor the earlier token of this computer. Once the "
         "keyring answers, revoke in the dashboard the one that this computer does not use."},
    };
    for (const Store& test : cases) {
        storeNewToken = [&](const DailyToken&) -> Async<void> {
            test.fail();
            co_return;
        };
        const SetupReport report =
            run(setup(DailyTokenSource::replace(DailyToken(first.credentials, std::nullopt), "Studio Mac")));
        ASSERT_EQ(newTokens.size(), 1u) << test.name;
        const SetupStatus status = report.status(SetupStep::dailyToken);
        EXPECT_EQ(status.value, Case::failed) << test.name;
        const std::string message = status.message();
        EXPECT_TRUE(message.ends_with(test.told)) << test.name << ": " << message;
        EXPECT_NE(message.find("(ID " + newTokens[0].tokenID() + ")"), std::string::npos) << test.name;
        const auto tokens = cloudflare.snapshot().tokens;
        EXPECT_TRUE(tokens.contains(first.tokenID())) << test.name;
        EXPECT_EQ(tokens.contains(newTokens[0].tokenID()), !test.revoked) << test.name;
    }
}

TEST_F(SiteSetupTest, ATokenOfAnEarlierVersionStaysWhenNoNewOneCanBeMade) {
    const DailyToken first = firstSetup();
    const DailyToken legacy(first.credentials, std::nullopt);
    const std::string message =
        "The R2 API Token of this computer from an earlier version of Quarlo (ID " + first.tokenID() +
        ") can read the bucket. Quarlo cannot make a new token, so this computer asks for its keyring "
        "password to purge the cache.";
    cloudflare.with([&](StatefulCloudflare::State& state) {
        state.tokens.at(cloudflare.accountTokenID()).canManageTokens = false;
    });
    const SetupReport kept = run(setup(DailyTokenSource::replace(legacy, "Studio Mac")));
    EXPECT_EQ(kept.status(SetupStep::dailyToken), SetupStatus::alreadyInPlace(message));
    EXPECT_TRUE(kept.isComplete()) << describe(kept);

    cloudflare.with(
        [&](StatefulCloudflare::State& state) { state.tokens.at(cloudflare.accountTokenID()).canManageTokens = true; });
    const SetupReport renewed = run(setup(DailyTokenSource::replace(legacy, "Studio Mac")));
    ASSERT_EQ(newTokens.size(), 1u);
    EXPECT_EQ(renewed.status(SetupStep::dailyToken),
              SetupStatus::done("Created the R2 API Token “Quarlo – Studio Mac” (ID " + newTokens[0].tokenID() +
                                "). Revoked the earlier token of this computer (ID " + first.tokenID() + ")."));
    EXPECT_TRUE(renewed.isComplete()) << describe(renewed);
    EXPECT_FALSE(cloudflare.snapshot().tokens.contains(first.tokenID()));
}

TEST_F(SiteSetupTest, TheBuiltPageWorkerBundleIsReadAndDeployed) {
    bundlePath = QUARLO_WORKER_BUNDLE_DIR;
    ASSERT_TRUE(std::filesystem::exists(bundlePath / "manifest.json"))
        << "the build makes the page Worker bundle in " << bundlePath << " (scripts/setup installs its tools)";
    const WorkerBundle bundle(bundlePath);
    for (const SiteTemplate choice : {SiteTemplate::auto_, SiteTemplate::light, SiteTemplate::dark}) {
        const PageTemplate page = builtInTemplate(bundle, choice);
        EXPECT_TRUE(page.isComplete()) << toString(choice);
        EXPECT_TRUE(page.unknownPlaceholders().empty()) << toString(choice);
    }
    std::set<std::string> assetNames;
    for (const auto& asset : bundle.assets()) assetNames.insert(asset.path.substr(asset.path.rfind('/') + 1));
    for (const char* name : {"shaka-player.ui.js", "controls.css", "page.js", "page.css"})
        EXPECT_TRUE(assetNames.contains(name)) << name;

    firstSetup();
    const auto state = cloudflare.snapshot();
    const auto& script = state.scripts.at("quarlo-" + bucketName);
    EXPECT_EQ(script.mainModule, "worker.js");
    EXPECT_EQ(script.compatibilityDate, bundle.manifest().compatibilityDate);
    const Bytes module = bundle.mainModuleData();
    EXPECT_EQ(script.module, std::string(module.begin(), module.end()));
    EXPECT_NE(script.module.find("export"), std::string::npos);
    EXPECT_EQ(script.headers, bundle.manifest().headers);
    EXPECT_TRUE(script.assetsJWT);
    for (const auto& asset : bundle.assets()) EXPECT_TRUE(state.uploadedAssetHashes.contains(asset.hash)) << asset.path;
    // The Worker finds the site's bucket, its sessions namespace and a challenge key under the
    // names its manifest gives.
    const std::string worker = "quarlo-" + bucketName;
    const auto sessions = std::find_if(state.kvNamespaces.begin(), state.kvNamespaces.end(),
                                       [&](const auto& kv) { return kv.second == worker + "-sessions"; });
    ASSERT_NE(sessions, state.kvNamespaces.end());
    const auto& manifest = bundle.manifest();
    EXPECT_EQ(script.bindings,
              (json::array{
                  json::object{{"type", "r2_bucket"}, {"name", manifest.bucketBinding}, {"bucket_name", bucketName}},
                  json::object{
                      {"type", "kv_namespace"}, {"name", manifest.sessionsBinding}, {"namespace_id", sessions->first}},
                  json::object{{"type", "secret_text"}, {"name", manifest.challengeKeyBinding}}}));
    EXPECT_EQ(script.secrets.at(manifest.challengeKeyBinding).size(), 43u);
    const auto settings = settingsFile();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->worker.version, bundle.version());
}
