#include "services/publish_service.h"
#include "services/setup_service.h"
#include "shell/dashboard.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Quarlo;
using namespace std::chrono_literals;

TEST(SetupSteps, TitlesStatusesAndTasks) {
    EXPECT_EQ(allSetupSteps().size(), 12u);
    EXPECT_EQ(title(SetupStep::r2Dev), "r2.dev access");
    EXPECT_EQ(title(SetupStep::account), "Account and Cloudflare Account API Token");
    for (auto step : allSetupSteps()) EXPECT_EQ(statusOfSetupStep({}, step), SetupStatus::pending());
    const std::vector<SetupStepReport> reports{{SetupStep::cors, SetupStatus{SetupStatus::Running{"a"}}},
                                               {SetupStep::cors, SetupStatus{SetupStatus::Done{"b"}}}};
    EXPECT_EQ(statusOfSetupStep(reports, SetupStep::cors), (SetupStatus{SetupStatus::Running{"a"}}));

    const DashboardTask cache{DashboardTask::FreeRuleSlot{DashboardTask::ZoneRuleList::cacheRules}, "m", "https://a/"};
    EXPECT_EQ(cache.buttonTitle(), "Open the Cache Rules");
    EXPECT_NE(cache, (DashboardTask{cache.kind, "m", "https://b/"}));
    EXPECT_EQ(DashboardTask::noDomain().link, Dashboard::addSite());
    EXPECT_EQ(DashboardTask::noDomain().buttonTitle(), "Add a Domain");
}

TEST(SetupValues, ZonesTokensAndHiddenTexts) {
    const std::vector<CloudflareZone> zones{{"1", "example.com"}, {"2", "media.example.com"}, {"3", "ample.com"}};
    EXPECT_EQ(zoneOfHostname(*Hostname::parse("v.media.example.com"), zones)->id, "2");
    EXPECT_EQ(zoneOfHostname(*Hostname::parse("example.com"), zones)->id, "1");
    EXPECT_FALSE(zoneOfHostname(*Hostname::parse("xexample.org"), zones));
    EXPECT_FALSE(zoneOfHostname(*Hostname::parse("b.xample.com"), {{"3", "ample.com"}})) << "a suffix after a dot only";

    const auto t0 = std::chrono::system_clock::time_point{} + 1000h;
    std::vector<QuarloToken> tokens{{"a", "A", std::nullopt}, {"b", "B", t0 + 1h}, {"c", "C", std::nullopt}, {"d", "D", t0}};
    sortTokens(tokens);
    std::string order;
    for (const auto& token : tokens) order += token.id;
    EXPECT_EQ(order, "dbac");
    EXPECT_EQ(tokenDisplayName("Ann", ProductTokenKind::invite), "Invite Ann");
    EXPECT_EQ(tokenDisplayName("Studio", ProductTokenKind::mac), "Studio");

    std::ostringstream text;
    text << SetupToken{"secret"} << PastedToken{"pasted"} << Invite{"the-code", QuarloToken{"i", "Invite Ann", std::nullopt}};
    EXPECT_EQ(text.str(), "SetupToken(<hidden>)PastedToken(<hidden>)Invite(token: Invite Ann, code: <hidden>)");
    EXPECT_TRUE(ReplacementProblem::oldFiles("no access").ends_with("(no access)"));
}
