// The checks and changes of single steps against the stateful Cloudflare stand-in; the site
// settings are given to the state where a step reads them, so no bucket is needed.
#include "cloudflare/cloudflare_error.h"
#include "foundation/bucket.h"
#include "setup/daily_tokens.h"
#include "setup/setup_state.h"
#include "setup/site_rules.h"
#include "support/stateful_cloudflare.h"
#include "support/temp_dir.h"
#include "support/worker_bundle_fixture.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <httplib.h>

using namespace QuarloCore;
using namespace std::chrono_literals;
using QuarloTest::StatefulCloudflare;
namespace json = boost::json;

namespace {

const std::string accountID = "0123456789abcdef0123456789abcdef";
const std::string zoneID = "zone1";
const std::string bucket = "media-site";
const std::string worker = "quarlo-media-site";

class SetupStepsTest : public ::testing::Test {
protected:
    SetupStepsTest() : cloudflare(accountID, "cfat_account-token") {
        cloudflare.addZone(zoneID, "example.test");
        QuarloTest::writeWorkerBundle(bundleDir.path());
    }

    SiteSetupRequest request(DailyTokenSource source = DailyTokenSource::create(" Studio Mac \n")) {
        const CloudflareZone zone(zoneID, "example.test");
        return SiteSetupRequest{accountID,
                                bucket,
                                std::nullopt,
                                SiteHostname{*Hostname::make(mediaHost), zone},
                                SiteHostname{*Hostname::make(pageHost), zone},
                                "videos",
                                std::nullopt,
                                WorkerBundle(bundleDir.path()),
                                std::move(source)};
    }

    // The steps of a run on `request`, with a fresh state.
    SiteSetupSteps steps(SiteSetupRequest request, std::string token = "cfat_account-token") {
        CloudflareAPI api(std::move(token), session, boost::urls::url(cloudflare.baseURL()));
        api.setRetryPolicy({2, 1ms});
        SiteSetupOptions options{1ms, activationTimeout, 0s, [](BucketLocation location, S3Credentials credentials) {
                                     // Never reached by these tests: the steps here do not read the bucket.
                                     return std::make_shared<Bucket>(location, credentials, 1, UrlSessionOptions{},
                                                                     StorageEndpoint{"http", "127.0.0.1", 9, false});
                                 }};
        const SiteSetup setup(api, request, options);
        auto state = std::make_shared<SetupState>(setup, false, nullptr);
        state->progress = [this](const std::string& line) { lines.push_back(line); };
        return SiteSetupSteps(api, std::move(request), state);
    }
    SiteSetupSteps steps() { return steps(request()); }

    static StepFinding find(SiteSetupSteps&, std::function<Async<StepFinding>()> check) {
        return runBlocking(std::move(check));
    }
    static std::string apply(const StepFinding& finding) {
        EXPECT_EQ(finding.value, StepFinding::Case::change) << finding.text;
        return runBlocking(finding.apply);
    }
    template <class F>
    static std::string failure(F f) {
        try {
            runBlocking(std::move(f));
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no error";
    }

    void addBucket() {
        cloudflare.with([](StatefulCloudflare::State& state) { state.buckets[bucket].name = bucket; });
    }

    static SiteSettings settings(std::string version = "1.4.0", std::string name = worker) {
        return SiteSettings("videos", "", *Hostname::make(mediaHost), *Hostname::make(pageHost), SiteTemplate::dark,
                            EmbedSettings(), {*WebOrigin::make("https://other.example")}, HomePageSettings(),
                            DeployedWorker(std::move(name), *SemanticVersion::parse(version)), zoneID, SiteFonts(), {},
                            AudioLoudness::broadcast);
    }

    static constexpr const char* mediaHost = "media.example.test";
    static constexpr const char* pageHost = "watch.example.test";
    QuarloTest::TempDir bundleDir;
    StatefulCloudflare cloudflare;
    std::shared_ptr<UrlSession> session = UrlSession::make({8});
    ContinuousClock::duration activationTimeout = 2s;
    std::vector<std::string> lines;
};

} // namespace

TEST_F(SetupStepsTest, AccountTokenKindZonesAndHosts) {
    auto s = steps();
    EXPECT_EQ(
        find(s, [&] { return s.checkAccount(); }).text,
        "The Cloudflare Account API Token is active (an account token). R2 is enabled. Both zones are in the account.");
    EXPECT_FALSE(s.state->bucketExists);

    cloudflare.with([](StatefulCloudflare::State& state) {
        auto& token = state.tokens.begin()->second;
        token.isAccountToken = false;
        token.value = "user-token";
    });
    auto user = steps(request(), "user-token");
    EXPECT_EQ(
        find(user, [&] { return user.checkAccount(); }).text,
        "The Cloudflare Account API Token is active (a user token). R2 is enabled. Both zones are in the account.");

    cloudflare.with([](StatefulCloudflare::State& state) { state.tokens.begin()->second.status = "expired"; });
    EXPECT_EQ(failure([&] { return user.checkAccount(); }), "The Cloudflare Account API Token is expired, not active.");

    cloudflare.with([](StatefulCloudflare::State& state) { state.tokens.begin()->second.status = "active"; });
    const std::pair<std::string, std::string> hosts[] = {
        {"example.test", ""},
        {"media.notexample.test", "media.notexample.test is not a name in the zone “example.test”."},
    };
    for (const auto& [host, expected] : hosts) {
        auto r = request();
        r.mediaHost.hostname = *Hostname::make(host);
        auto h = steps(r, "user-token");
        EXPECT_EQ(failure([&] { return h.checkAccount(); }), expected.empty() ? "no error" : expected) << host;
    }
    auto r = request();
    r.pageHost.zone = CloudflareZone("missing", "other.test");
    auto missing = steps(r, "user-token");
    EXPECT_EQ(failure([&] { return missing.checkAccount(); }),
              "The zone “other.test” is not in the account, or the Cloudflare Account API Token cannot read it.");
    cloudflare.with([](StatefulCloudflare::State& state) { state.zones.at(zoneID).accountID = "another"; });
    EXPECT_EQ(failure([&] { return missing.checkAccount(); }),
              "The zone “example.test” is not in the account, or the Cloudflare Account API Token cannot read it.");
}

TEST_F(SetupStepsTest, ABucketInARegion) {
    auto r = request();
    r.locationHint = R2LocationHint::oceania;
    auto s = steps(r);
    s.state->bucketExists = false;
    const StepFinding finding = find(s, [&] { return s.checkBucket(); });
    EXPECT_EQ(finding.text, "Create the bucket “media-site” in the region “oc”.");
    EXPECT_EQ(apply(finding), "Created the bucket “media-site” in the region “oc”.");
    EXPECT_TRUE(s.state->bucketExists);
    EXPECT_EQ(cloudflare.snapshot().buckets.at(bucket).locationHint, "oc");
    EXPECT_EQ(find(s, [&] { return s.checkBucket(); }).text, "The bucket “media-site” exists.");
}

TEST_F(SetupStepsTest, TokensMadeReplacedAndRevoked) {
    // A stored token before the bucket exists is ready without a test.
    auto stored = steps(request(DailyTokenSource::stored(DailyToken("old-id", APIToken{"old"}))));
    stored.state->bucketExists = false;
    EXPECT_EQ(
        find(stored, [&] { return stored.checkDailyToken(); }).text,
        "The R2 API Token of this computer (ID old-id) is ready. The check cannot test it before the bucket exists.");

    // A replaced token that cannot read (no bucket yet) is revoked after the new one is made.
    const std::string earlierID = cloudflare.with([](StatefulCloudflare::State& state) {
        StatefulCloudflare::Token token;
        token.id = "earlier-token-id";
        token.name = "Quarlo – Studio Mac";
        token.value = "earlier";
        state.tokens[token.id] = token;
        return token.id;
    });
    auto replace = steps(request(DailyTokenSource::replace(DailyToken(earlierID, APIToken{"earlier"}), "Studio Mac")));
    replace.state->bucketExists = false;
    std::vector<DailyToken> handed;
    replace.state->onNewDailyToken = [&](const DailyToken& token) -> Async<void> {
        // The earlier token is still valid while the new one is stored.
        EXPECT_TRUE(cloudflare.snapshot().tokens.contains(earlierID));
        handed.push_back(token);
        co_return;
    };
    const StepFinding finding = find(replace, [&] { return replace.checkDailyToken(); });
    EXPECT_EQ(finding.text,
              "Create the R2 API Token “Quarlo – Studio Mac”, and revoke the earlier token of this computer (ID " +
                  earlierID + ").");
    const std::string done = apply(finding);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(done, "Created the R2 API Token “Quarlo – Studio Mac” (ID " + handed[0].tokenID() +
                        "). Revoked the earlier token of this computer (ID " + earlierID + ").");
    EXPECT_FALSE(cloudflare.snapshot().tokens.contains(earlierID));
    EXPECT_TRUE(replace.state->isNewDailyToken);
    EXPECT_EQ(replace.state->dailyToken, handed[0]);

    // Revoking a token that is already gone adds nothing.
    auto again = steps(request(DailyTokenSource::replace(DailyToken(earlierID, APIToken{"earlier"}), "Studio Mac")));
    again.state->bucketExists = false;
    const std::string second = apply(find(again, [&] { return again.checkDailyToken(); }));
    EXPECT_TRUE(second.ends_with(")."));
    EXPECT_EQ(second.find("Revoked"), std::string::npos);
    EXPECT_EQ(second.find("could not"), std::string::npos);
}

TEST_F(SetupStepsTest, WithoutTheRightToMakeTokens) {
    cloudflare.with([](StatefulCloudflare::State& state) { state.tokens.begin()->second.canManageTokens = false; });
    auto s = steps();
    const StepFinding blocked = find(s, [&] { return s.checkDailyToken(); });
    ASSERT_EQ(blocked.value, StepFinding::Case::blocked);
    EXPECT_EQ(blocked.status->task->kind, DashboardTask::Kind::createDailyToken(ManualTokenRequest(accountID, bucket)));
}

TEST_F(SetupStepsTest, CorsRuleKeepsTheOtherRulesAndComparesAsSets) {
    addBucket();
    cloudflare.with([](StatefulCloudflare::State& state) {
        state.buckets[bucket].cors = json::array{
            json::object{{"id", "quarlo"},
                         {"allowed", json::object{{"origins", json::array{"https://old.example"}},
                                                  {"methods", json::array{"GET"}}}}},
            json::object{{"id", "theirs"},
                         {"allowed", json::object{{"origins", json::array{"*"}}, {"methods", json::array{"GET"}}}}},
            json::object{{"id", "quarlo"},
                         {"allowed", json::object{{"origins", json::array{"https://x.example"}},
                                                  {"methods", json::array{"GET"}}}}},
        };
    });
    auto s = steps();
    s.state->siteSettingsCache = SetupState::SiteSettingsRead::missing();
    const StepFinding finding = find(s, [&] { return s.checkCORS(); });
    EXPECT_EQ(finding.text, "Update the CORS rule for https://watch.example.test. Keep the 1 other rule(s).");
    EXPECT_EQ(apply(finding), "Updated the CORS rule for https://watch.example.test.");
    const auto rules = *cloudflare.snapshot().buckets.at(bucket).cors;
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].at("id"), "theirs");
    EXPECT_EQ(rules[1].at("id"), "quarlo");

    // Origins in another letter case and order are the same rule; the settings add a media origin.
    cloudflare.with([](StatefulCloudflare::State& state) {
        auto& rule = state.buckets[bucket].cors->at(1).as_object();
        rule["allowed"].as_object()["origins"] = json::array{"https://OTHER.example", "https://watch.example.test"};
        rule["allowed"].as_object()["methods"] = json::array{"head", "GET"};
    });
    auto found = steps();
    found.state->siteSettingsCache = SetupState::SiteSettingsRead::found(settings());
    EXPECT_EQ(find(found, [&] { return found.checkCORS(); }).text,
              "The CORS rule allows https://watch.example.test, https://other.example.");
}

TEST_F(SetupStepsTest, MediaHostnameStates) {
    addBucket();
    auto s = steps();
    // A DNS record of that name blocks the add.
    cloudflare.with([](StatefulCloudflare::State& state) {
        state.zones.at(zoneID).dnsRecords.push_back(
            json::object{{"id", "r1"}, {"type", "CNAME"}, {"name", mediaHost}, {"content", "elsewhere.example"}});
    });
    EXPECT_EQ(
        failure([&] { return s.checkMediaHostname(); }),
        "media.example.test already has a DNS record (CNAME to elsewhere.example). Choose a different name, or delete "
        "the record in the dashboard.");
    cloudflare.with([](StatefulCloudflare::State& state) { state.zones.at(zoneID).dnsRecords.clear(); });

    // Listed but disabled: enabled, then waited for.
    cloudflare.with([](StatefulCloudflare::State& state) {
        StatefulCloudflare::CustomDomain domain;
        domain.domain = mediaHost;
        domain.zoneID = zoneID;
        domain.enabled = false;
        domain.pollsUntilActive = 4;
        state.buckets[bucket].customDomains.push_back(domain);
    });
    const StepFinding enable = find(s, [&] { return s.checkMediaHostname(); });
    EXPECT_EQ(enable.text, "Enable media.example.test on the bucket.");
    EXPECT_EQ(apply(enable), "Enabled media.example.test. It is active.");
    EXPECT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(),
              "Waiting for media.example.test to become active: ownership pending, certificate initializing.");
    EXPECT_EQ(find(s, [&] { return s.checkMediaHostname(); }).text, "media.example.test is active on the bucket.");

    // Failed, and never active in time.
    cloudflare.with(
        [](StatefulCloudflare::State& state) { state.buckets[bucket].customDomains[0].failure = "blocked"; });
    EXPECT_EQ(failure([&] { return s.checkMediaHostname(); }),
              "media.example.test is not active (ownership blocked, certificate blocked). Check it in the dashboard.");
    cloudflare.with([](StatefulCloudflare::State& state) {
        auto& domain = state.buckets[bucket].customDomains[0];
        domain.failure.clear();
        domain.polls = 0;
        domain.pollsUntilActive = 1000000;
    });
    activationTimeout = 20ms;
    auto late = steps();
    const StepFinding wait = find(late, [&] { return late.checkMediaHostname(); });
    EXPECT_EQ(wait.text, "Wait for media.example.test to become active (ownership pending, certificate initializing).");
    EXPECT_EQ(failure(wait.apply),
              "media.example.test is not active after 0.02 seconds (ownership pending, certificate "
              "initializing). Run setup again later.");
}

TEST_F(SetupStepsTest, ZoneRulesAddUpdateAndTheRuleLimit) {
    const RuleDefinition privacy = SiteRules::privacyRule(bucket, mediaHost);
    const RuleDefinition cache = SiteRules::cacheRule(bucket, mediaHost);
    auto s = steps();
    const StepFinding add = find(s, [&] { return s.checkRule(privacy, RulesetPhase::firewallCustom); });
    EXPECT_EQ(add.text, "Add the WAF custom rule “Quarlo: private files of media-site” on example.test.");
    EXPECT_EQ(apply(add), "Added the WAF custom rule “Quarlo: private files of media-site” on example.test.");
    EXPECT_EQ(cloudflare.snapshot().zones.at(zoneID).rulesets.at("http_request_firewall_custom").at("name"), "default");

    // Parameters added by hand to the privacy rule do not count; a disabled rule is updated.
    cloudflare.with([](StatefulCloudflare::State& state) {
        auto& rule =
            state.zones.at(zoneID).rulesets.at("http_request_firewall_custom").at("rules").as_array()[0].as_object();
        rule["action_parameters"] = json::object{{"response", 1}};
    });
    EXPECT_EQ(find(s, [&] { return s.checkRule(privacy, RulesetPhase::firewallCustom); }).text,
              "The WAF custom rule “Quarlo: private files of media-site” is in place on example.test.");
    cloudflare.with([](StatefulCloudflare::State& state) {
        state.zones.at(zoneID)
            .rulesets.at("http_request_firewall_custom")
            .at("rules")
            .as_array()[0]
            .as_object()["enabled"] = false;
    });
    const StepFinding update = find(s, [&] { return s.checkRule(privacy, RulesetPhase::firewallCustom); });
    EXPECT_EQ(apply(update), "Updated the WAF custom rule “Quarlo: private files of media-site” on example.test.");

    // A full cache phase: the dashboard task.
    cloudflare.with([](StatefulCloudflare::State& state) {
        auto& zone = state.zones.at(zoneID);
        zone.rulesets["http_request_cache_settings"] = json::object{
            {"id", "rs2"},
            {"phase", "http_request_cache_settings"},
            {"rules", json::array{json::object{{"id", "x"}, {"description", "theirs"}, {"enabled", true}}}}};
        zone.ruleLimits["http_request_cache_settings"] = 1;
    });
    const StepFinding full = find(s, [&] { return s.checkRule(cache, RulesetPhase::cacheSettings); });
    try {
        apply(full);
        ADD_FAILURE() << "no block";
    } catch (const SetupBlocked& blocked) {
        EXPECT_EQ(
            blocked.status.task->message,
            "example.test has no free Cache Rule slot. The Free plan has 10 Cache Rules. Delete a rule that you do not "
            "need, or change the plan. Then run setup again.");
        EXPECT_EQ(blocked.status.task->url,
                  CloudflareDashboard::rules(accountID, "example.test", RulesetPhase::cacheSettings));
    }
}

TEST_F(SetupStepsTest, DevelopmentAddressAndPageHostname) {
    auto s = steps();
    s.state->bucketExists = false;
    EXPECT_EQ(find(s, [&] { return s.checkDevelopmentAddress(); }).text, "Check that r2.dev access is off.");
    EXPECT_TRUE(cloudflare.requestLines().empty());

    addBucket();
    s.state->bucketExists = true;
    const StepFinding off = find(s, [&] { return s.checkDevelopmentAddress(); });
    EXPECT_TRUE(off.text.starts_with("Turn off r2.dev access (pub-")) << off.text;
    cloudflare.with([](StatefulCloudflare::State& state) { state.buckets[bucket].managedEnabled = false; });
    const std::size_t writes = cloudflare.writeCount();
    EXPECT_EQ(apply(off), "r2.dev access is off.");
    EXPECT_EQ(cloudflare.writeCount(), writes);

    cloudflare.with([](StatefulCloudflare::State& state) {
        state.workerDomains.push_back({"d1", pageHost, "someone-else", zoneID});
    });
    EXPECT_EQ(
        failure([&] { return s.checkPageHostname(); }),
        "watch.example.test runs a different Worker, “someone-else”. Choose a different name, or remove the domain "
        "in the dashboard.");
    cloudflare.with([](StatefulCloudflare::State& state) { state.workerDomains[0].service = worker; });
    EXPECT_EQ(find(s, [&] { return s.checkPageHostname(); }).text,
              "watch.example.test runs the Worker “quarlo-media-site”.");
}

TEST_F(SetupStepsTest, SiteSettingsKeepTheFileAndNameWhatDiffers) {
    auto s = steps();
    SiteSettings old = settings("1.2.0");
    old.mediaZoneID.reset();
    s.state->siteSettingsCache = SetupState::SiteSettingsRead::found(old);
    s.state->recordedWorker = DeployedWorker(worker, *SemanticVersion::parse("1.4.0"));
    const StepFinding finding = find(s, [&] { return s.checkSiteSettings(); });
    EXPECT_EQ(finding.text, "Update _quarlo/site.json: Worker 1.4.0, media zone.");

    auto moved = request();
    moved.path = "/films/";
    moved.pageHost.hostname = *Hostname::make("films.example.test");
    auto m = steps(moved);
    m.state->siteSettingsCache = SetupState::SiteSettingsRead::found(settings());
    EXPECT_EQ(find(m, [&] { return m.checkSiteSettings(); }).text, "Update _quarlo/site.json: path, page hostname.");

    auto same = steps();
    same.state->siteSettingsCache = SetupState::SiteSettingsRead::found(settings());
    EXPECT_EQ(find(same, [&] { return same.checkSiteSettings(); }).text,
              "_quarlo/site.json has the settings of the site.");

    auto unread = steps();
    EXPECT_EQ(find(unread, [&] { return unread.checkSiteSettings(); }).text,
              "Write _quarlo/site.json. The check cannot read it without an R2 API Token.");
}

TEST_F(SetupStepsTest, WorkerVersionsBindingsAndRoute) {
    const std::string namespaceID = cloudflare.with([](StatefulCloudflare::State& state) {
        state.kvNamespaces.emplace_back("ns1", "quarlo-media-site-sessions");
        StatefulCloudflare::Script script;
        script.bindings =
            json::array{json::object{{"type", "r2_bucket"}, {"name", "MEDIA"}, {"bucket_name", bucket}},
                        json::object{{"type", "kv_namespace"}, {"name", "SESSIONS"}, {"namespace_id", "ns1"}},
                        json::object{{"type", "secret_text"}, {"name", "CHALLENGE_KEY"}}};
        script.subdomainEnabled = script.previewsEnabled = false;
        state.scripts[worker] = script;
        return std::string("ns1");
    });
    const std::pair<std::string, std::string> cases[] = {
        {"1.4.0", "The Worker “quarlo-media-site” 1.4.0 is deployed, with no workers.dev route."},
        {"2.0.0", "A newer Worker “quarlo-media-site” 2.0.0 is deployed. This app has 1.4.0."},
        {"1.3.0", "Deploy the Worker “quarlo-media-site” 1.4.0 in place of 1.3.0."},
    };
    for (const auto& [recorded, expected] : cases) {
        auto s = steps();
        s.state->siteSettingsCache = SetupState::SiteSettingsRead::found(settings(recorded));
        EXPECT_EQ(find(s, [&] { return s.state->checkSessions(); }).text,
                  "The KV namespace “quarlo-media-site-sessions” exists.");
        EXPECT_EQ(find(s, [&] { return s.state->checkWorker(); }).text, expected) << recorded;
    }
    auto unread = steps();
    runBlocking(unread.state->checkSessions());
    EXPECT_EQ(find(unread, [&] { return unread.state->checkWorker(); }).text,
              "Deploy the Worker “quarlo-media-site” 1.4.0. The check cannot read the deployed version.");
    auto other = steps();
    other.state->siteSettingsCache = SetupState::SiteSettingsRead::found(settings("1.4.0", "quarlo-other"));
    runBlocking(other.state->checkSessions());
    EXPECT_EQ(find(other, [&] { return other.state->checkWorker(); }).text,
              "Deploy the Worker “quarlo-media-site” 1.4.0 again.");

    cloudflare.with([](StatefulCloudflare::State& state) { state.scripts[worker].previewsEnabled = true; });
    auto route = steps();
    route.state->siteSettingsCache = SetupState::SiteSettingsRead::found(settings());
    runBlocking(route.state->checkSessions());
    const StepFinding off = find(route, [&] { return route.state->checkWorker(); });
    EXPECT_EQ(off.text, "Turn off the workers.dev route of “quarlo-media-site”.");
    EXPECT_EQ(apply(off), "Turned off the workers.dev route of “quarlo-media-site”.");
    EXPECT_FALSE(cloudflare.snapshot().scripts.at(worker).previewsEnabled);
    EXPECT_EQ(namespaceID, "ns1");

    // R2 not enabled is not taken for a missing KV permission.
    cloudflare.with([](StatefulCloudflare::State& state) { state.tokens.begin()->second.canReadKV = false; });
    auto denied = steps();
    EXPECT_EQ(
        failure([&] { return denied.state->checkSessions(); }),
        "The Cloudflare Account API Token cannot read the KV namespaces. Give it the permission “Workers KV Storage” "
        "at the level Edit, then run setup again.");
}

TEST_F(SetupStepsTest, InvitationsAndTheListOfQuarloTokens) {
    cloudflare.setPageLimit(1);
    CloudflareAPI api("cfat_account-token", session, boost::urls::url(cloudflare.baseURL()));
    api.setRetryPolicy({2, 1ms});
    const DailyTokens tokens{api, accountID, bucket, zoneID};
    using namespace std::chrono;
    const auto date = sys_days(year(2026) / 12 / 12) + hours(9) + minutes(5);
    const SiteInvite invite = runBlocking(tokens.invite(" Vezo Vevu ", date));
    EXPECT_EQ(invite.token.name, "Quarlo – invite 2026-12-12 09:05 UTC for Vezo Vevu");
    EXPECT_EQ(SetupCode::parse(invite.code.text()), (SetupCode{accountID, bucket, invite.token.value}));
    const auto made = cloudflare.snapshot().tokens.at(invite.token.id);
    EXPECT_EQ(made.value, invite.token.value.value);
    EXPECT_EQ(made.policies.as_array().size(), 2u);
    EXPECT_EQ(made.policies.at(1).at("permission_groups").at(0).at("id"), "e17beae8b8cb423a99b1730f21238bed");

    runBlocking(tokens.create(QuarloTokenName::mac("Studio")));
    const auto listed = runBlocking(tokens.list());
    std::vector<QuarloTokenName> names;
    for (const auto& token : listed) names.push_back(token.name);
    std::sort(names.begin(), names.end(),
              [](const auto& a, const auto& b) { return a.description() < b.description(); });
    EXPECT_EQ(names, (std::vector<QuarloTokenName>{QuarloTokenName::mac("Studio"),
                                                   QuarloTokenName::invite("2026-12-12 09:05 UTC for Vezo Vevu")}));
    runBlocking(tokens.revoke(invite.token.id));
    EXPECT_EQ(runBlocking(tokens.list()).size(), 1u);

    cloudflare.with(
        [](StatefulCloudflare::State& state) { state.permissionGroups.erase(state.permissionGroups.begin() + 2); });
    EXPECT_EQ(failure([&] { return tokens.groups(); }), "Cloudflare has no permission group “Cache Purge”");
}

TEST_F(SetupStepsTest, TheStandInPagesBucketsByCursorAndChecksUploadsAsCloudflareDoes) {
    CloudflareAPI api("cfat_account-token", session, boost::urls::url(cloudflare.baseURL()));
    api.setRetryPolicy({1, 1ms});
    // Five buckets, two a page: the list follows the cursor to the end.
    cloudflare.with([](StatefulCloudflare::State& state) {
        for (const char* name : {"a-1", "a-2", "a-3", "a-4", "a-5"}) state.buckets[name].name = name;
    });
    cloudflare.setPageLimit(2);
    std::vector<std::string> names;
    for (const auto& listed : runBlocking(api.r2Buckets(accountID))) names.push_back(listed.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a-1", "a-2", "a-3", "a-4", "a-5"}));
    const auto lines = cloudflare.requestLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "GET /accounts/" + accountID + "/r2/buckets"), 3);

    // A script that binds a bucket or a namespace the account does not have is refused.
    const WorkerBundle bundle(bundleDir.path());
    const KVNamespace sessions = runBlocking(api.createKVNamespace(accountID, "sessions"));
    const auto refusal = [&](WorkerScriptUpload upload) {
        try {
            runBlocking(api.uploadWorkerScript(accountID, worker, std::move(upload)));
        } catch (const CloudflareError& error) {
            return error.status;
        }
        return 0;
    };
    EXPECT_EQ(refusal(bundle.scriptUpload("no-such-bucket", sessions.id, std::nullopt)), 400);
    EXPECT_EQ(refusal(bundle.scriptUpload("a-1", "no-such-namespace", std::nullopt)), 400);
    WorkerScriptUpload misshapen = bundle.scriptUpload("a-1", sessions.id, std::nullopt);
    misshapen.bindings.at(0).bucketName.reset();
    EXPECT_EQ(refusal(misshapen), 400);
    EXPECT_EQ(refusal(bundle.scriptUpload("a-1", sessions.id, std::nullopt)), 0);

    // An asset batch without base64=true, with a part without a media type or not in base64, is refused.
    const std::string port = cloudflare.baseURL().substr(cloudflare.baseURL().rfind(':') + 1);
    httplib::Client client("127.0.0.1", std::stoi(port.substr(0, port.find('/'))));
    const httplib::Headers account{{"Authorization", "Bearer cfat_account-token"}};
    const auto opened =
        client.Post("/client/v4/accounts/" + accountID + "/workers/scripts/" + worker + "/assets-upload-session",
                    account, R"({"manifest":{"/a.txt":{"hash":"h1","size":1}}})", "application/json");
    ASSERT_TRUE(opened);
    const std::string jwt = json::parse(opened->body).at("result").at("jwt").as_string().c_str();
    const httplib::Headers session{{"Authorization", "Bearer " + jwt}};
    const auto upload = [&](const std::string& query, const std::string& type, const std::string& content) {
        const httplib::MultipartFormDataItems parts{{"h1", content, "h1", type}};
        const auto answer =
            client.Post("/client/v4/accounts/" + accountID + "/workers/assets/upload" + query, session, parts);
        return answer ? answer->status : -1;
    };
    EXPECT_EQ(upload("", "text/plain", "YQ=="), 400);
    EXPECT_EQ(upload("?base64=true", "", "YQ=="), 400);
    EXPECT_EQ(upload("?base64=true", "text/plain", "a"), 400);
    EXPECT_EQ(upload("?base64=true", "text/plain; charset=utf-8", "YQ=="), 201);
}

TEST_F(SetupStepsTest, OnlyAPermissionGroupOfExactlyTheNameCounts) {
    CloudflareAPI api("cfat_account-token", session, boost::urls::url(cloudflare.baseURL()));
    api.setRetryPolicy({2, 1ms});
    const DailyTokens tokens{api, accountID, bucket, zoneID};
    // Groups whose names hold the wanted ones come first in the filtered lists.
    cloudflare.with([](StatefulCloudflare::State& state) {
        state.permissionGroups.insert(
            state.permissionGroups.begin(),
            {{"aaaa0000000000000000000000000001", "Cache Purge Logs Read"},
             {"aaaa0000000000000000000000000002", "Workers R2 Storage Bucket Item Write Legacy"}});
    });
    const DailyTokenGroups groups = runBlocking(tokens.groups());
    EXPECT_EQ(groups.bucket,
              (std::vector<std::string>{"2efd5506f9c8494dacb1fa10a3e7d5b6", "6a018a9f2fc74eb6b293b0c548f38b39"}));
    EXPECT_EQ(groups.purge, "e17beae8b8cb423a99b1730f21238bed");
}

TEST_F(SetupStepsTest, APermissionGroupOfANewNameIsFoundByItsPublishedID) {
    CloudflareAPI api("cfat_account-token", session, boost::urls::url(cloudflare.baseURL()));
    api.setRetryPolicy({2, 1ms});
    const DailyTokens tokens{api, accountID, bucket, zoneID};
    const auto before = cloudflare.snapshot().permissionGroups;
    cloudflare.with([](StatefulCloudflare::State& state) {
        state.permissionGroups[0].second = "R2 Bucket Objects Edit";
        state.permissionGroups[2].second = "Zone Cache Purge";
    });
    const IssuedToken made = runBlocking(tokens.create(QuarloTokenName::mac("Studio")));
    const auto policies = cloudflare.snapshot().tokens.at(made.id).policies;
    ASSERT_EQ(policies.as_array().size(), 2u);
    EXPECT_EQ(policies.at(0).at("permission_groups"),
              (json::array{json::object{{"id", before[0].first}}, json::object{{"id", before[1].first}}}));
    EXPECT_EQ(policies.at(1).at("permission_groups"), (json::array{json::object{{"id", before[2].first}}}));

    // Neither its name nor its id: the error names the permission.
    cloudflare.with([](StatefulCloudflare::State& state) {
        state.permissionGroups[1] = {"0123", "R2 Bucket Objects Read"};
    });
    EXPECT_EQ(failure([&] { return tokens.groups(); }),
              "Cloudflare has no permission group “Workers R2 Storage Bucket Item Read”");
}
