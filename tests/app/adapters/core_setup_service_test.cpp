// The live setup service's conversions and error texts, and its answers to refusals from a
// Cloudflare stand-in.
#include "adapters/core_setup_service.h"
#include "cloudflare/cloudflare_error.h"
#include "platform/url_session.h"
#include "support/stand_in_server.h"
#include "support/temp_dir.h"
#include "support/thrown_error.h"

#include <gtest/gtest.h>

using namespace Quarlo;
using namespace std::chrono_literals;
namespace Core = QuarloCore;

namespace {

Core::CloudflareError cloudflareError(int status, std::int64_t code, std::string message) {
    return Core::CloudflareError("GET", "accounts", status, {{code, std::move(message)}}, std::nullopt);
}

CoreSetupService serviceAt(std::filesystem::path workerDirectory,
                           std::string baseURL = "http://127.0.0.1:9/client/v4") {
    Core::SiteSetupOptions options{1ms, 1s, 1s,
                                   [](Core::BucketLocation, Core::S3Credentials) -> std::shared_ptr<Core::Bucket> {
                                       ADD_FAILURE() << "no bucket is needed";
                                       return nullptr;
                                   }};
    return CoreSetupService(std::move(workerDirectory), Core::UrlSession::make({4}), std::move(options),
                            boost::urls::url(baseURL));
}

} // namespace

TEST(CoreSetupError, DescribesEachCaseInTheApplicationsWords) {
    const auto refused = cloudflareError(403, 10000, "Authentication error");
    const std::pair<CoreSetupError, std::string> cases[] = {
        {CoreSetupError::setupTokenRefused(refused),
         "Cloudflare refused the token. Check that you copied the complete token value. (" + refused.description() +
             ")"},
        {CoreSetupError::cannotMakeTokens(refused),
         "The Cloudflare Account API Token cannot make tokens. It needs the permission “Account API Tokens Edit”. (" +
             refused.description() + ")"},
        {CoreSetupError::noSiteSettings("films"), "The bucket “films” has no site settings. Set up the site first."},
        {CoreSetupError::noZone("media.example.com"),
         "The Cloudflare Account API Token cannot find the zone of media.example.com. Check that the zone is in the "
         "account, and that the token can read it."},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.description(), text);
        EXPECT_STREQ(error.what(), text.c_str());
    }
    EXPECT_NE(refused.description().find("Authentication error"), std::string::npos);
}

TEST(SetupConversion, TakesOnlyHostNamesWithADomain) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"Media.Example.TEST", "media.example.test"},
        {"localhost", std::nullopt},
        {"10.0.0.1", std::nullopt},
    };
    for (const auto& [text, accepted] : cases) {
        const auto core = Core::Hostname::make(text);
        ASSERT_TRUE(core) << text;
        if (accepted) {
            EXPECT_EQ(SetupConversion::hostname(*core).name(), *accepted);
            EXPECT_EQ(SetupConversion::coreHostname(SetupConversion::hostname(*core)), *core);
        } else {
            const auto error =
                QuarloTest::thrownError<CoreSetupConversionError>([&] { SetupConversion::hostname(*core); });
            ASSERT_TRUE(error) << text;
            EXPECT_EQ(error->description(),
                      "“" + text + "” is not a hostname with a domain. Check the site settings in the bucket.");
        }
    }
}

TEST(SetupConversion, ConvertsTokensTasksAndStatusesCaseForCase) {
    EXPECT_EQ(SetupConversion::pastedToken(PastedToken{" \n\tvalue-123\r\n "}).value, "value-123");

    const Core::DailyToken made("token-id", Core::APIToken{"secret-value"});
    const R2Credentials credentials = SetupConversion::credentials(made);
    EXPECT_EQ(credentials, (R2Credentials{"token-id", "token-id", Core::sha256Hex("secret-value"), "secret-value"}));
    EXPECT_EQ(SetupConversion::dailyToken(credentials), made);

    // Steps by position.
    for (std::size_t i = 0; i < allSetupSteps().size(); ++i)
        EXPECT_EQ(SetupConversion::step(Core::allSetupSteps[i]), allSetupSteps()[i]);

    const Core::ManualTokenRequest manual("acct", "films");
    const Core::DashboardTask createToken{Core::DashboardTask::Kind::createDailyToken(manual), manual.message(),
                                          manual.url};
    const DashboardTask converted = SetupConversion::task(createToken);
    EXPECT_EQ(converted.kind, DashboardTask::Kind(DashboardTask::CreateDailyToken{
                                  ManualTokenRequest{"acct", "films", "Object Read & Write"}}));
    EXPECT_EQ(converted.message, manual.message());
    EXPECT_EQ(converted.link, std::string(manual.url.buffer()));

    const std::pair<Core::RulesetPhase, DashboardTask::ZoneRuleList> phases[] = {
        {Core::RulesetPhase::firewallCustom, DashboardTask::ZoneRuleList::customRules},
        {Core::RulesetPhase::cacheSettings, DashboardTask::ZoneRuleList::cacheRules},
    };
    for (const auto& [phase, list] : phases) {
        const Core::DashboardTask slot{Core::DashboardTask::Kind::freeRuleSlot(phase), "full",
                                       Core::CloudflareDashboard::rules("acct", "example.com", phase)};
        EXPECT_EQ(SetupConversion::task(slot).kind, DashboardTask::Kind(DashboardTask::FreeRuleSlot{list}));
    }

    const Core::DashboardTask enable{Core::DashboardTask::Kind::enableR2(), "enable",
                                     Core::CloudflareDashboard::r2Overview("acct")};
    const std::pair<Core::SetupStatus, SetupStatus> statuses[] = {
        {Core::SetupStatus::pending(), SetupStatus::pending()},
        {Core::SetupStatus::toDo("a"), {SetupStatus::ToDo{"a"}}},
        {Core::SetupStatus::running("b"), {SetupStatus::Running{"b"}}},
        {Core::SetupStatus::done("c"), {SetupStatus::Done{"c"}}},
        {Core::SetupStatus::alreadyInPlace("d"), {SetupStatus::AlreadyInPlace{"d"}}},
        {Core::SetupStatus::failed("e"), SetupStatus::failed("e")},
        {Core::SetupStatus::needsDashboard(enable),
         {SetupStatus::NeedsDashboard{
             DashboardTask{DashboardTask::EnableR2{}, "enable",
                           std::string(Core::CloudflareDashboard::r2Overview("acct").buffer())}}}},
    };
    for (const auto& [core, status] : statuses) EXPECT_EQ(SetupConversion::status(core), status);
}

TEST(CoreSetupService, KeepsAWorkerBundleThatCannotBeReadAndFailsSetupWithItsError) {
    QuarloTest::TempDir folder;
    CoreSetupService service = serviceAt(folder.path() / "Worker");
    EXPECT_EQ(service.workerBundleVersion(), "Unknown");
    // Kept: a bundle that appears later is not read.
    std::filesystem::create_directories(folder.path() / "Worker");
    EXPECT_EQ(service.workerBundleVersion(), "Unknown");
    const auto host = *Hostname::parse("media.example.com");
    const SitePlan plan{"acct",
                        "films",
                        {host, {"z", "example.com"}},
                        {*Hostname::parse("watch.example.com"), {"z", "example.com"}},
                        ""};
    const auto error = QuarloTest::thrownBy<Core::QuarloError>([&] {
        return service.setUp(SetupRequest{plan, {DailyTokenSource::Create{"Mac"}}}, SetupToken{"t"}, {}, {});
    });
    EXPECT_FALSE(std::string(error.what()).empty());
}

TEST(CoreSetupService, TurnsARefusedTokenIntoTheRefusalText) {
    QuarloTest::StandInServer cloudflare;
    int status = 403;
    cloudflare.route("GET", "/client/v4/accounts", [&status](const QuarloTest::RecordedRequest&) {
        return QuarloTest::StandInResponse{
            status,
            {{"Content-Type", "application/json"}},
            R"({"success":false,"errors":[{"code":6003,"message":"Invalid request headers"}],"messages":[],"result":null})"};
    });
    QuarloTest::TempDir folder;
    CoreSetupService service = serviceAt(folder.path(), cloudflare.url("/client/v4"));
    for (const int answer : {400, 401, 403}) {
        status = answer;
        const auto error = QuarloTest::thrownBy<CoreSetupError>([&] { return service.accounts(SetupToken{"pasted"}); });
        EXPECT_EQ(error.value(), CoreSetupError::Case::setupTokenRefused) << answer;
        EXPECT_TRUE(error.description().starts_with("Cloudflare refused the token.")) << error.description();
        EXPECT_NE(error.description().find("Invalid request headers"), std::string::npos) << error.description();
    }
}
