// The setup model's values, setup codes and the names of Quarlo's tokens.
#include "media/tokens.h"
#include "setup/daily_tokens.h"
#include "setup/quarlo_token_name.h"
#include "setup/setup_code.h"
#include "setup/setup_model.h"
#include "setup/site_rules.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace QuarloCore;
using Error = SetupCode::ParseError;

namespace {

const std::string account = "0123456789abcdef0123456789abcdef";

std::string base64URLEncodedText(const std::string& text) {
    return base64URLEncoded(std::vector<std::uint8_t>(text.begin(), text.end()));
}

} // namespace

TEST(SetupStep, RawValuesAreCaseSensitiveAndInOrder) {
    EXPECT_EQ(parseSetupStep("r2Dev"), SetupStep::r2Dev);
    EXPECT_EQ(parseSetupStep("r2dev"), std::nullopt);
    EXPECT_EQ(parseSetupStep("Account"), std::nullopt);
    EXPECT_EQ(allSetupSteps[0], SetupStep::account);
    EXPECT_EQ(allSetupSteps[11], SetupStep::siteSettings);
    EXPECT_EQ(title(SetupStep::r2Dev), "r2.dev access");
    for (SetupStep step : allSetupSteps) EXPECT_EQ(parseSetupStep(toString(step)), step);
}

TEST(SetupReport, CompletenessAndStatusOfAStep) {
    EXPECT_EQ(SetupStatus::pending().message(), "Not checked.");
    for (const auto& status :
         {SetupStatus::toDo("a"), SetupStatus::running("a"), SetupStatus::failed("a"), SetupStatus::pending()})
        EXPECT_FALSE(status.isComplete()) << status;
    SetupReport report;
    EXPECT_TRUE(report.isComplete());
    report.steps = {{SetupStep::account, SetupStatus::alreadyInPlace("a")},
                    {SetupStep::bucket, SetupStatus::done("b")},
                    {SetupStep::bucket, SetupStatus::failed("second")}};
    EXPECT_FALSE(report.isComplete());
    EXPECT_EQ(report.status(SetupStep::bucket), SetupStatus::done("b"));
    EXPECT_EQ(report.status(SetupStep::worker), SetupStatus::pending());
    report.steps.pop_back();
    EXPECT_TRUE(report.isComplete());

    const ManualTokenRequest request(account, "media");
    const DashboardTask task{DashboardTask::Kind::createDailyToken(request), request.message(), request.url};
    EXPECT_EQ(SetupStatus::needsDashboard(task).message(), request.message());
}

TEST(CloudflareDashboard, PagesOfTheAccountAndZone) {
    EXPECT_EQ(CloudflareDashboard::r2APITokens("acc").buffer(), "https://dash.cloudflare.com/acc/r2/api-tokens");
    EXPECT_EQ(CloudflareDashboard::r2Overview("acc").buffer(), "https://dash.cloudflare.com/acc/r2/overview");
    EXPECT_EQ(CloudflareDashboard::rules("acc", "example.com", RulesetPhase::cacheSettings).buffer(),
              "https://dash.cloudflare.com/acc/example.com/caching/cache-rules");
    EXPECT_EQ(CloudflareDashboard::rules("acc", "example.com", RulesetPhase::firewallCustom).buffer(),
              "https://dash.cloudflare.com/acc/example.com/security/waf/custom-rules");
    const ManualTokenRequest request("acc", "media");
    EXPECT_EQ(request.permission, "Object Read & Write");
    EXPECT_EQ(
        request.message(),
        "The Cloudflare Account API Token cannot create tokens. In the dashboard, create an R2 API Token with the "
        "permission “Object Read & Write” on the bucket “media” only. Then paste the token value.");
}

TEST(SetupNames, WorkerAndNamespaceOfABucket) {
    EXPECT_EQ(SiteSetup::workerName("media"), "quarlo-media");
    EXPECT_EQ(SiteSetup::sessionsNamespaceTitle("media"), "quarlo-media-sessions");
}

TEST(DailyToken, DerivesTheKeyPairAndHidesTheSecrets) {
    const DailyToken token("token-id", APIToken{"secret-token-value"});
    EXPECT_EQ(token.credentials.accessKeyID, "token-id");
    EXPECT_EQ(token.credentials.secretAccessKey, sha256Hex("secret-token-value"));
    EXPECT_EQ(token.credentials.secretAccessKey.size(), 64u);
    std::ostringstream text;
    text << token << " " << token.credentials << " " << *token.value;
    EXPECT_EQ(token.description(), "DailyToken(tokenID: token-id, …)");
    EXPECT_EQ(text.str().find("secret-token-value"), std::string::npos);
    EXPECT_EQ(text.str().find(token.credentials.secretAccessKey), std::string::npos);
}

// ---- Setup codes -----------------------------------------------------------------------------

TEST(SetupCode, RoundTripsAndHidesTheToken) {
    const SetupCode code{account, "my-site", APIToken{"tok/en+value"}};
    const std::string text = code.text();
    EXPECT_TRUE(text.starts_with("quarlo1:"));
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 8),
              std::string::npos);
    EXPECT_EQ(SetupCode::parse(text), code);
    EXPECT_EQ(SetupCode::parse("\n  " + text + " \t\n"), code);
    EXPECT_EQ(code.description(), "SetupCode(account: " + account + ", bucket: my-site, token: …)");
    std::ostringstream out;
    out << code;
    EXPECT_EQ(out.str().find("tok/en+value"), std::string::npos);
}

TEST(SetupCode, EachParseErrorWithItsMessage) {
    auto body = [](const std::string& json) { return "quarlo1:" + base64URLEncodedText(json); };
    const std::string valid = R"({"account":")" + account + R"(","bucket":"my-site","token":"t"})";
    const std::pair<std::string, Error> cases[] = {
        {"Quarlo1:" + base64URLEncodedText(valid), Error::notASetupCode()},
        {"other1:abc", Error::notASetupCode()},
        {"quarlo:abc", Error::notASetupCode()},
        {"quarlo0:abc", Error::notASetupCode()},
        {"quarlo1x:abc", Error::notASetupCode()},
        {"quarlo1", Error::notASetupCode()},
        {"quarlo99999999999999999999:abc", Error::notASetupCode()},
        {"quarlo2:anything at all", Error::newerVersion("quarlo2:")},
        {"quarlo1:", Error::notReadable()},
        {"quarlo1:abc+", Error::notReadable()},
        {"quarlo1:abc=", Error::notReadable()},
        {"quarlo1:ab cd", Error::notReadable()},
        {body("[1]"), Error::notReadable()},
        {body("not json"), Error::notReadable()},
        {body(R"({"account":")" + account + R"(","bucket":"b1c","token":"t","n":1})"), Error::notReadable()},
        {body(R"({"account":"","bucket":"my-site","token":"t"})"), Error::missingValue("account")},
        {body(R"({"account":")" + account + R"(","token":"t"})"), Error::missingValue("bucket")},
        {body(R"({"account":")" + account + R"(","bucket":"my-site"})"), Error::missingValue("token")},
        {body(R"({"account":")" + account + R"(","bucket":"my-site","token":" \n\t "})"), Error::missingValue("token")},
        {body(R"({"account":"0123456789ABCDEF0123456789ABCDEF","bucket":"my-site","token":"t"})"),
         Error::invalidAccount()},
        {body(R"({"account":")" + account.substr(1) + R"(","bucket":"my-site","token":"t"})"), Error::invalidAccount()},
        {body(R"({"account":")" + account + R"(","bucket":"my_site","token":"t"})"), Error::invalidBucket()},
        {body(R"({"account":")" + account + R"(","bucket":"ab","token":"t"})"), Error::invalidBucket()},
    };
    for (const auto& [text, expected] : cases) {
        try {
            SetupCode::parse(text);
            ADD_FAILURE() << "no error for " << text;
        } catch (const Error& error) {
            EXPECT_EQ(error, expected) << text << ": " << error.what();
        }
    }
    EXPECT_EQ(SetupCode::parse("quarlo01:" + base64URLEncodedText(valid)).bucket, "my-site");
    EXPECT_EQ(
        SetupCode::parse(body(R"({"account":")" + account + R"(","bucket":"my-site","token":"  t \n"})")).token.value,
        "t");
    EXPECT_STREQ(Error::newerVersion("quarlo2:").what(),
                 "This setup code (“quarlo2:”) is from a newer version of Quarlo. Update the app.");
    EXPECT_STREQ(Error::missingValue("account").what(), "The setup code has no account. Ask for a new code.");
    EXPECT_STREQ(Error::notASetupCode().what(),
                 "This is not a Quarlo setup code. A setup code starts with “quarlo1:”.");
    EXPECT_STREQ(Error::notReadable().what(), "The setup code is damaged. Copy the whole code again.");
    EXPECT_STREQ(Error::invalidAccount().what(),
                 "The setup code has an account ID that is not valid. Ask for a new code.");
    EXPECT_STREQ(Error::invalidBucket().what(),
                 "The setup code has a bucket name that is not valid. Ask for a new code.");
}

// ---- Token names -------------------------------------------------------------------------------

TEST(QuarloTokenName, NamesAndReadsBack) {
    EXPECT_EQ(QuarloTokenName::mac("  Studio iMac \n").description(), "Quarlo – Studio iMac");
    EXPECT_EQ(QuarloTokenName::mac("   ").description(), "Quarlo – ");
    EXPECT_EQ(QuarloTokenName::parse("Quarlo – "), QuarloTokenName::mac(""));
    EXPECT_EQ(QuarloTokenName::parse("Quarlo – invite x"), QuarloTokenName::invite("x"));
    EXPECT_EQ(QuarloTokenName::parse("Quarlo – Studio"), QuarloTokenName::mac("Studio"));
    EXPECT_EQ(QuarloTokenName::parse("quarlo – Studio"), std::nullopt);
    EXPECT_EQ(QuarloTokenName::parse("Quarlo - Studio"), std::nullopt);

    // Cut after 120 user-perceived characters, the prefix included; a flag is one character.
    std::string long_;
    for (int i = 0; i < 200; ++i) long_ += "\U0001F1E9\U0001F1EA";
    const std::string cut = QuarloTokenName::mac(long_).description();
    EXPECT_EQ(
        cut, "Quarlo – " + [&] {
            std::string flags;
            for (int i = 0; i < 111; ++i) flags += "\U0001F1E9\U0001F1EA";
            return flags;
        }());
    EXPECT_EQ(QuarloTokenName::parse(cut)->description(), cut);
}

TEST(QuarloTokenName, InvitationsAreStampedInUTC) {
    using namespace std::chrono;
    const auto date = sys_days(year(2026) / 12 / 31) + hours(23) + minutes(30) + std::chrono::seconds(59);
    EXPECT_EQ(QuarloTokenName::invite(" Vezo Vevu ", date).description(),
              "Quarlo – invite 2026-12-31 23:30 UTC for Vezo Vevu");
    EXPECT_EQ(QuarloTokenName::invite("  ", date).description(), "Quarlo – invite 2026-12-31 23:30 UTC");
}

TEST(DailyTokens, PoliciesReachTheBucketAndThePurgeOfTheMediaZone) {
    const CloudflareAPI api("t", nullptr);
    DailyTokens tokens{api, "acc", "media", std::nullopt};
    DailyTokenGroups groups{{"w", "r"}, std::nullopt};
    EXPECT_EQ(tokens.bucketResource(), "com.cloudflare.edge.r2.bucket.acc_default_media");
    ASSERT_EQ(tokens.policies(groups).size(), 1u);
    EXPECT_EQ(tokens.policies(groups)[0],
              (TokenPolicy{"allow", {{"com.cloudflare.edge.r2.bucket.acc_default_media", "*"}}, {"w", "r"}}));
    tokens.mediaZoneID = "zone1";
    groups.purge = "p";
    const auto policies = tokens.policies(groups);
    ASSERT_EQ(policies.size(), 2u);
    EXPECT_EQ(policies[1], (TokenPolicy{"allow", {{"com.cloudflare.api.account.zone.zone1", "*"}}, {"p"}}));
}

TEST(SiteRules, NameTheRulesOfOthersThatWouldOverrideTheSitesOnTheMediaHost) {
    const std::string host = "media.example.com";
    const auto rule = [](std::string description, std::string expression, std::string action,
                         std::optional<JSONValue> parameters = std::nullopt, bool enabled = true) {
        return RulesetRule{"id-" + description, description, expression, action, parameters, enabled};
    };
    const RulesetRule site = rule("site", "(http.host eq \"media.example.com\")", "set_cache_settings");
    const JSONValue bypass = JSONValue::object({{"cache", JSONValue::boolean(false)}});
    const JSONValue edge = JSONValue::object({{"edge_ttl", JSONValue::object({{"mode", "override_origin"}})}});
    const JSONValue skipRest = JSONValue::object({{"ruleset", "current"}});
    const JSONValue skipPhase = JSONValue::object({{"phases", JSONValue::array({"http_request_firewall_custom"})}});
    const JSONValue skipProducts = JSONValue::object({{"products", JSONValue::array({"bic"})}});
    struct Case {
        const char* name;
        RulesetPhase phase;
        std::vector<RulesetRule> rules; // the site's rule, "site", where the site's rule stands
        std::vector<std::string> named;
    };
    const Case cases[] = {
        {"a bypass of the host before the site's",
         RulesetPhase::cacheSettings,
         {rule("Bypass media", "(http.host eq \"media.example.com\")", "set_cache_settings", bypass), site},
         {"The Cache Rule “Bypass media” turns the cache off for media.example.com."}},
        {"a bypass of every host",
         RulesetPhase::cacheSettings,
         {site, rule("All", "(true)", "set_cache_settings", bypass)},
         {"The Cache Rule “All” turns the cache off for media.example.com."}},
        {"a TTL after the site's, by a host in a set",
         RulesetPhase::cacheSettings,
         {site,
          rule("Short", "(http.host in {\"www.example.com\" \"media.example.com\"})", "set_cache_settings", edge)},
         {"The Cache Rule “Short” runs after the site's Cache Rule and overrides its cache settings for media.example.com."}},
        {"a TTL before the site's, which the site's overrides",
         RulesetPhase::cacheSettings,
         {rule("Short", "(http.host eq \"media.example.com\")", "set_cache_settings", edge), site},
         {}},
        {"a TTL of a new site's rule, which comes last",
         RulesetPhase::cacheSettings,
         {rule("Short", "(http.host eq \"media.example.com\")", "set_cache_settings", edge)},
         {}},
        {"rules of other hosts, turned off, or of another kind",
         RulesetPhase::cacheSettings,
         {site, rule("Shop", "(http.host eq \"shop.example.com\")", "set_cache_settings", bypass),
          rule("Off", "(true)", "set_cache_settings", bypass, false),
          rule("Upper", "(http.host eq \"MEDIA.example.com\")", "set_cache_settings", bypass),
          rule("Others", "(http.host ne \"media.example.com\" and http.host ne \"watch.example.com\")",
               "set_cache_settings", bypass)},
         {}},
        {"rules that reach the host without naming it",
         RulesetPhase::cacheSettings,
         {site, rule("Ends", "(ends_with(http.host, \".example.com\"))", "set_cache_settings", bypass),
          rule("Not www", "(http.host ne \"www.example.com\")", "set_cache_settings", bypass)},
         {"The Cache Rule “Ends” turns the cache off for media.example.com.",
          "The Cache Rule “Not www” turns the cache off for media.example.com."}},
        {"aimed at the host by any form, or not aimed",
         RulesetPhase::firewallCustom,
         {rule("Wild", "(http.host wildcard \"*.example.com\")", "managed_challenge"),
          rule("Media", "(http.host contains \"media\" and ip.src.country ne \"NL\")", "block"),
          rule("Outside", "(not http.host in {\"example.com\" \"www.example.com\"})", "js_challenge"),
          rule("Uri", "(starts_with(http.request.full_uri, \"https://media.example.com/\"))", "block"),
          rule("Shop or bots", "(http.host eq \"shop.example.com\" or cf.client.bot)", "block"), site},
         {"The WAF custom rule “Wild” challenges requests to media.example.com, which a player cannot answer.",
          "The WAF custom rule “Media” blocks requests to media.example.com.",
          "The WAF custom rule “Outside” challenges requests to media.example.com, which a player cannot answer.",
          "The WAF custom rule “Uri” blocks requests to media.example.com."}},
        {"expressions that cannot be read, where the action would matter",
         RulesetPhase::firewallCustom,
         {rule("Long", "(len(http.host) gt 20)", "block"),
          rule("Typo", "(http.host eq \"media.example.com\"", "skip", skipRest),
          rule("Logged", "(len(http.host) gt 20)", "log"), site},
         {"Quarlo could not read the expression of the WAF custom rule “Long”, so it cannot tell whether the rule "
          "blocks requests to media.example.com.",
          "Quarlo could not read the expression of the WAF custom rule “Typo”, so it cannot tell whether the rule runs "
          "before the site's WAF custom rule and lets requests to media.example.com skip it, so that the private files "
          "of the site can be read."}},
        {"a block and a challenge aimed at the host",
         RulesetPhase::firewallCustom,
         {rule("Lock", "(http.host eq \"media.example.com\" and ip.src.country ne \"NL\")", "block"),
          rule("Check", "(http.host eq \"media.example.com\")", "js_challenge"), site},
         {"The WAF custom rule “Lock” blocks requests to media.example.com.",
          "The WAF custom rule “Check” challenges requests to media.example.com, which a player cannot answer."}},
        {"a block of the zone's own policy",
         RulesetPhase::firewallCustom,
         {rule("Bots", "(cf.client.bot)", "block"), site},
         {}},
        {"skips before the site's rule",
         RulesetPhase::firewallCustom,
         {rule("Office", "(ip.src in {192.0.2.0/24})", "skip", skipRest),
          rule("Partners", "(http.host eq \"media.example.com\")", "skip", skipPhase),
          rule("Bots", "(true)", "skip", skipProducts), site},
         {"The WAF custom rule “Office” runs before the site's WAF custom rule and lets requests to media.example.com "
          "skip it, so that the private files of the site can be read.",
          "The WAF custom rule “Partners” runs before the site's WAF custom rule and lets requests to media.example.com "
          "skip it, so that the private files of the site can be read."}},
        {"a skip after the site's rule",
         RulesetPhase::firewallCustom,
         {site, rule("Office", "(true)", "skip", skipRest)},
         {}},
        {"a rule without a description",
         RulesetPhase::cacheSettings,
         {site, RulesetRule{"r9", std::nullopt, "(true)", "set_cache_settings", bypass, true}},
         {"The Cache Rule without a description (ID r9) turns the cache off for media.example.com."}},
    };
    for (const auto& each : cases) {
        const Ruleset ruleset{"rs", std::string(toString(each.phase)), each.rules};
        EXPECT_EQ(SiteRules::overridingRules(ruleset, "site", each.phase, host), each.named) << each.name;
    }
}
