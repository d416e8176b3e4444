// Expressions of zone rules evaluated for the requests to the site's two hosts.
#include "setup/rule_expression.h"
#include "setup/site_rules.h"

#include <gtest/gtest.h>

using namespace QuarloCore;
using RuleOutcome = RuleExpression::Outcome;

namespace {

const std::string media = "media.example.test";
const std::string page = "watch.example.test";

} // namespace

TEST(RuleExpression, EvaluatesEachFormForTheRequestsToEachHost) {
    struct Case {
        const char* expression;
        RuleOutcome media;
        RuleOutcome page;
    };
    const RuleOutcome never = RuleOutcome::never, sometimes = RuleOutcome::sometimes, always = RuleOutcome::always;
    const Case cases[] = {
        {R"(http.host eq "media.example.test")", always, never},
        {R"(http.host == "watch.example.test")", never, always},
        {R"(http.host in {"example.test" "media.example.test"})", always, never},
        {R"(ends_with(http.host, ".example.test"))", always, always},
        {R"(ends_with(http.host, "shop.example.test"))", never, never},
        {R"(http.host contains "media")", always, never},
        {R"(http.host wildcard "*.example.test")", always, always},
        {R"(http.host wildcard "MEDIA.*")", always, never},
        {R"(http.host strict wildcard "MEDIA.*")", never, never},
        {R"(http.host strict wildcard "w*.example.test")", never, always},
        {R"(http.host ne "www.example.test")", always, always},
        {R"(http.host != "media.example.test")", never, always},
        {R"(not http.host in {"example.test" "www.example.test"})", always, always},
        {R"(!(http.host in {"media.example.test"}))", never, always},
        {R"(starts_with(http.request.full_uri, "https://media.example.test/"))", always, never},
        {R"(http.request.full_uri wildcard "https://media.example.test/*")", always, never},
        {R"(http.request.full_uri eq "https://watch.example.test/")", never, sometimes},
        {R"(http.request.full_uri contains "/videos/")", sometimes, sometimes},
        {R"(http.request.uri wildcard "/*.m3u8")", sometimes, sometimes},
        {R"(starts_with(http.request.uri.path, "/_quarlo"))", sometimes, sometimes},
        {R"(http.host ne "media.example.test" and http.host ne "watch.example.test")", never, never},
        {R"(http.host eq "shop.example.test" or http.host eq "watch.example.test")", never, always},
        {R"(http.host eq "media.example.test" && ip.src.country ne "NL")", sometimes, never},
        {R"((http.host eq "shop.example.test" || cf.client.bot))", sometimes, sometimes},
        {R"(http.host eq "media.example.test" xor http.host contains "example")", never, always},
        {R"(http.host matches "^(media|cdn)\\.example\\.test$")", always, never},
        {R"(http.host ~ r"^www\.")", never, never},
        {R"(http.request.full_uri matches "^https://media\\.example\\.test/")", always, never},
        {R"(http.request.full_uri matches r"\.m3u8$")", sometimes, sometimes},
        {R"(http.request.full_uri ~ r"//(www|watch)\.")", sometimes, always},
        {R"(http.request.uri matches "^/videos/")", sometimes, sometimes},
        {R"(lower(http.host) eq "media.example.test")", always, never},
        {R"(http.host eq "MEDIA.example.test")", never, never},
        {R"(upper(http.host) eq "MEDIA.EXAMPLE.TEST")", always, never},
        {R"(raw.http.request.full_uri contains "media.example.test")", always, sometimes},
        {R"(http.host in {r"media.example.test" r#"watch"example"#})", always, never},
        {R"(ip.src in {192.0.2.0/24 2001:db8::/32} and tcp.dstport in {443 8000..8443})", sometimes, sometimes},
        {R"(any(lower(http.request.headers.names[*])[*] eq "x-debug"))", sometimes, sometimes},
        {R"(http.request.headers["x-key"][0] eq "secret")", sometimes, sometimes},
        {R"(ip.src in $office or cf.threat_score gt -1)", sometimes, sometimes},
        {"(true)", always, always},
        {"false or ssl", sometimes, sometimes},
        {"not ssl and not true", never, never},
        {"cf.client.bot", sometimes, sometimes},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(RuleExpression::forHost(each.expression, media), each.media) << each.expression;
        EXPECT_EQ(RuleExpression::forHost(each.expression, page), each.page) << each.expression;
    }
}

TEST(RuleExpression, NamesWhatItCannotEvaluateAsUnreadable) {
    const std::string deep = std::string(200, '(') + "true" + std::string(200, ')');
    const std::string unreadable[] = {
        "",
        R"(http.host eq "media.example.test)",
        R"(http.host eq "media.example.test" and)",
        R"((http.host eq "media.example.test")",
        R"(http.host)",
        R"(http.host eq)",
        R"(http.host in "media.example.test")",
        R"(http.host eq 443)",
        R"(http.host strict "x")",
        R"(http.host matches "(")",
        R"(http.host wildcard r"media\x")",
        R"(len(http.host) gt 10)",
        R"(http.host in $site_hosts)",
        R"(concat(http.host, "/") eq "media.example.test/")",
        R"(substring(http.request.full_uri, 8, 26) eq "media.example.test")",
        R"(starts_with(http.host, http.host))",
        R"(http.host eq "a" "b")",
        R"(http.host eq "\q")",
        deep,
        std::string(17 * 1024, ' ') + "true",
    };
    for (const auto& expression : unreadable)
        EXPECT_EQ(RuleExpression::forHost(expression, media), RuleOutcome::unreadable) << expression.substr(0, 80);
}

TEST(RuleExpression, ARuleIsAimedAtAHostWhenTheHostDecides) {
    const std::pair<const char*, SiteRules::HostReach> cases[] = {
        {R"(http.host eq "watch.example.test")", SiteRules::HostReach::none},
        {"(cf.client.bot)", SiteRules::HostReach::incidental},
        {R"(http.host eq "shop.example.test" or cf.client.bot)", SiteRules::HostReach::incidental},
        {R"(http.host eq "media.example.test" and cf.client.bot)", SiteRules::HostReach::aimed},
        {R"(http.host ne "www.example.test")", SiteRules::HostReach::aimed},
        {"(true)", SiteRules::HostReach::aimed},
        {R"(http.host eq "media.example.test)", SiteRules::HostReach::unreadable},
    };
    for (const auto& [expression, reach] : cases)
        EXPECT_EQ(SiteRules::expressionReach(expression, media), reach) << expression;
}
