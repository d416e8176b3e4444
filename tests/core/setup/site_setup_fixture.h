// A stateful stand-in of a Cloudflare account with the site's bucket on moto behind a
// recording proxy, and the setup of a site on them.
#pragma once

#include "foundation/bucket.h"
#include "platform/crypto.h"
#include "setup/setup_state.h"
#include "support/fault_proxy.h"
#include "support/moto_server.h"
#include "support/stateful_cloudflare.h"
#include "support/temp_dir.h"
#include "support/worker_bundle_fixture.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace QuarloTest {

using namespace QuarloCore;
using namespace std::chrono_literals;
namespace json = boost::json;

const std::string accountID = "0123456789abcdef0123456789abcdef";
const std::string zoneID = "zone0123456789abcdef0123456789ab";
constexpr const char* mediaHost = "media.example.test";
constexpr const char* pageHost = "watch.example.test";

class SiteSetupFixture : public ::testing::Test {
protected:
    SiteSetupFixture()
        : accountToken("cfat_" + hexEncode(secureRandomBytes(16))), cloudflare(accountID, accountToken),
          bucketName(MotoServer::shared().newBucket()),
          storage(MotoServer::shared().host(), MotoServer::shared().port()) {
        cloudflare.addZone(zoneID, "example.test");
        QuarloTest::writeWorkerBundle(bundleDir.path());
    }

    // A bucket client on moto, through the recording proxy, that works only for an active token
    // of the account: any other key pair is refused by storage.
    std::shared_ptr<Bucket> makeBucket(const BucketLocation& location, const S3Credentials& credentials) {
        auto& moto = MotoServer::shared();
        S3Credentials used = credentials;
        const auto state = cloudflare.snapshot();
        const auto token = state.tokens.find(credentials.accessKeyID);
        if (token != state.tokens.end() && token->second.status == "active" &&
            sha256Hex(token->second.value) == credentials.secretAccessKey)
            used = S3Credentials{moto.accessKeyID(), moto.secretAccessKey()};
        return std::make_shared<Bucket>(
            location, used, 32, UrlSessionOptions{},
            StorageEndpoint{"http", "127.0.0.1", static_cast<std::uint16_t>(storage.port()), false});
    }

    SiteSetupRequest request(DailyTokenSource source = DailyTokenSource::create("Studio Mac")) {
        const CloudflareZone zone(zoneID, "example.test");
        return SiteSetupRequest{accountID,
                                bucketName,
                                std::nullopt,
                                SiteHostname{*Hostname::make(mediaHost), zone},
                                SiteHostname{*Hostname::make(pageHost), zone},
                                "videos",
                                std::nullopt,
                                WorkerBundle(bundlePath),
                                std::move(source)};
    }

    SiteSetup setup(DailyTokenSource source = DailyTokenSource::create("Studio Mac")) {
        CloudflareAPI api(accountToken, session, boost::urls::url(cloudflare.baseURL()));
        api.setRetryPolicy({5, 1ms});
        SiteSetupOptions options{1ms, 5s, 2s, [this](BucketLocation location, S3Credentials credentials) {
                                     return makeBucket(location, credentials);
                                 }};
        return SiteSetup(api, request(std::move(source)), std::move(options));
    }

    SetupReport run(const SiteSetup& site) {
        events.clear();
        newTokens.clear();
        return runBlocking([&]() -> Async<SetupReport> {
            co_return co_await site.run(
                [this](const SetupStepReport& report) {
                    events.push_back(std::string(toString(report.step)) + " " +
                                     std::string(toString(report.status.value)));
                },
                [this](const DailyToken& token) -> Async<void> {
                    events.push_back("token");
                    newTokens.push_back(token);
                    if (storeNewToken) co_await storeNewToken(token);
                });
        });
    }
    SetupReport check(const SiteSetup& site) {
        return runBlocking([&]() -> Async<SetupReport> { co_return co_await site.check(); });
    }

    // A site set up from scratch; its token.
    DailyToken firstSetup() {
        const SetupReport report = run(setup());
        EXPECT_TRUE(report.isComplete()) << describe(report);
        return *report.dailyToken;
    }

    std::optional<SiteSettings> settingsFile() {
        auto& moto = MotoServer::shared();
        auto bucket = std::make_shared<Bucket>(
            BucketLocation{accountID, bucketName}, S3Credentials{moto.accessKeyID(), moto.secretAccessKey()}, 4,
            UrlSessionOptions{}, StorageEndpoint{moto.scheme(), moto.host(), moto.port(), false});
        return runBlocking(SiteSettings::read(bucket));
    }

    std::size_t bucketWrites() const {
        std::size_t count = 0;
        for (const auto& request : storage.requests())
            if (request.method != "GET" && request.method != "HEAD") ++count;
        return count;
    }

    static std::string describe(const SetupReport& report) {
        std::string text;
        for (const auto& step : report.steps)
            text += std::string(toString(step.step)) + ": " + std::string(toString(step.status.value)) + ": " +
                    step.status.message() + "\n";
        return text;
    }

    // The account's state without the ids that each run makes anew.
    static std::string stateDigest(const StatefulCloudflare::State& state) {
        std::string text;
        for (const auto& [name, bucket] : state.buckets) {
            text += "bucket " + name + " managed " + (bucket.managedEnabled ? "on" : "off") + "\n";
            text += "cors " + (bucket.cors ? json::serialize(*bucket.cors) : "none") + "\n";
            for (const auto& domain : bucket.customDomains)
                text += "domain " + domain.domain + (domain.enabled ? " enabled" : " disabled") + "\n";
        }
        for (const auto& [id, zone] : state.zones)
            for (const auto& [phase, ruleset] : zone.rulesets)
                for (const auto& rule : ruleset.at("rules").as_array()) {
                    json::object copy = rule.as_object();
                    copy.erase("id");
                    text += "rule " + phase + " " + json::serialize(copy) + "\n";
                }
        for (const auto& [id, title] : state.kvNamespaces) text += "kv " + title + "\n";
        for (const auto& [name, script] : state.scripts) {
            text += "script " + name + " " + script.mainModule + " " + script.compatibilityDate +
                    (script.subdomainEnabled || script.previewsEnabled ? " route on" : " route off") +
                    (script.assetsJWT ? " assets" : "") + "\n";
            for (const auto& binding : script.bindings) {
                json::object copy = binding.as_object();
                copy.erase("namespace_id");
                text += "binding " + json::serialize(copy) + "\n";
            }
        }
        for (const auto& domain : state.workerDomains)
            text += "worker domain " + domain.hostname + " " + domain.service + "\n";
        for (const auto& [id, token] : state.tokens) text += "token " + token.name + "\n";
        return text;
    }

    QuarloTest::TempDir bundleDir;
    // The bundle that setup deploys: the test's own, unless a test names another.
    std::filesystem::path bundlePath = bundleDir.path();
    std::string accountToken;
    StatefulCloudflare cloudflare;
    std::string bucketName;
    QuarloTest::FaultProxy storage;
    std::shared_ptr<UrlSession> session = UrlSession::make({32});
    std::vector<std::string> events;
    std::vector<DailyToken> newTokens;
    // Stores each new token on this computer; none stores it at once.
    std::function<Async<void>(const DailyToken&)> storeNewToken;
};

} // namespace QuarloTest
