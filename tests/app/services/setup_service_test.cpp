#include "common/dashboard.h"
#include "services/publish_service.h"
#include "services/setup_service.h"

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
    std::vector<QuarloToken> tokens{
        {"a", "A", std::nullopt}, {"b", "B", t0 + 1h}, {"c", "C", std::nullopt}, {"d", "D", t0}};
    sortTokens(tokens);
    std::string order;
    for (const auto& token : tokens) order += token.id;
    EXPECT_EQ(order, "dbac");
    EXPECT_EQ(tokenDisplayName("Ann", ProductTokenKind::invite), "Invite Ann");
    EXPECT_EQ(tokenDisplayName("Studio", ProductTokenKind::mac), "Studio");

    std::ostringstream text;
    text << SetupToken{"secret"} << PastedToken{"pasted"}
         << Invite{"the-code", QuarloToken{"i", "Invite Ann", std::nullopt}};
    EXPECT_EQ(text.str(), "SetupToken(<hidden>)PastedToken(<hidden>)Invite(token: Invite Ann, code: <hidden>)");
    EXPECT_TRUE(ReplacementProblem::oldFiles("no access").ends_with("(no access)"));
}

#include "services/player_options.h"
#include "services/viewer_service.h"

TEST(PlayerOptions, PartsDefaultsAndSpeeds) {
    EXPECT_EQ(title(SeekBarPart::base), "Not buffered");
    EXPECT_EQ(defaultColor(SeekBarPart::buffered), "rgba(255, 255, 255, 0.54)");
    EXPECT_EQ(defaultColor(ControlColorPart::menuBackground), "rgba(28, 28, 28, 0.9)");
    EXPECT_EQ(controlColorPart("buttonBackground"), ControlColorPart::buttonBackground);
    EXPECT_FALSE(controlColorPart("button_background"));
    PlayerOptions emptyBar;
    emptyBar.controlPanelElements = std::vector<std::string>{};
    EXPECT_NE(emptyBar, PlayerOptions::defaults());
    EXPECT_EQ(playbackRateLabel(1.5, "en_US"), "1.5\u00D7");
    EXPECT_EQ(playbackRateLabel(2, "en_US"), "2\u00D7");
    EXPECT_EQ(playbackRateLabel(1.333, "en_US"), "1.33\u00D7");
    EXPECT_EQ(playbackRateLabel(0.75, "de_DE"), "0,75\u00D7");
    EXPECT_NE(ViewerServiceError::changedElsewhere().description().find("made a passkey"), std::string::npos);
}

TEST(PlayerOptions, ColourTexts) {
    EXPECT_EQ(cssColorText(QColor(0, 0, 0, 128)), "rgba(0, 0, 0, 0.502)");
    EXPECT_EQ(cssColorText(QColor::fromRgbF(0, 0, 0, 0.5)), "rgba(0, 0, 0, 0.5)");
    EXPECT_EQ(cssColorText(QColor(255, 255, 255)), "rgb(255, 255, 255)");
    EXPECT_EQ(cssColorText(QColor()), "rgb(0, 0, 0)");
    EXPECT_EQ(defaultColor(SeekBarPart::base), "rgba(255, 255, 255, 0.3)");
    EXPECT_EQ(defaultColor(ControlColorPart::buttonBackground), "rgba(0, 0, 0, 0.5)");
}
