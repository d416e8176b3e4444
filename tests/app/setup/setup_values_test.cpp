#include "setup/setup_run.h"

#include <gtest/gtest.h>

using namespace Quarlo;

namespace {

const CloudflareZone zone{"z1", "example.com"};

SetupRun newRun() {
    SiteChoice choice(SetupSession{SetupToken{"cfat_x"}, DailyTokenMode::managedByQuarlo, {{"acc", "A"}}}, "acc");
    const ZoneHostname media{*Hostname::parse("media.example.com"), zone};
    const ZoneHostname page{*Hostname::parse("watch.example.com"), zone};
    return SetupRun(std::move(choice), SitePlan{"acc", "bucket", media, page, "media"});
}

SetupStatus dashboard(DashboardTask::Kind kind) { return {SetupStatus::NeedsDashboard{DashboardTask{kind, "m", "l"}}}; }

const ManualTokenRequest request{"acc", "bucket", "Object Read & Write"};

} // namespace

TEST(TokenEntry, ChecksOnlyAnAccountTokenAndClassifiesPastes) {
    struct Case {
        std::string text;
        bool canCheck;
        std::optional<TokenEntry::PasteProblem> problem;
    };
    using P = TokenEntry::PasteProblem;
    const std::vector<Case> cases = {
        {"", false, std::nullopt},
        {" \n", false, std::nullopt},
        {"cfa", false, std::nullopt},
        {"cfat_", false, std::nullopt},
        {"cfat_abc", true, std::nullopt},
        {" \tcfat_abc\n", true, std::nullopt},
        {"cfut_abc", false, P::userAPIToken},
        {"xcfat_abc", false, P::notAToken},
        {"some other text", false, P::notAToken},
    };
    for (const Case& c : cases) {
        TokenEntry entry{DailyTokenMode::managedByQuarlo, c.text, TokenEntry::Status::idle(), false};
        EXPECT_EQ(entry.canCheck(), c.canCheck) << c.text;
        EXPECT_EQ(TokenEntry::pasteProblem(c.text), c.problem) << c.text;
        entry.status = TokenEntry::Status::checking();
        EXPECT_FALSE(entry.canCheck()) << c.text;
    }
    EXPECT_EQ((ManualTokenEntry{request, "  value \n", ManualTokenEntry::Status::idle()}.token()), "value");
    EXPECT_EQ((ManualTokenEntry{request, " \n", ManualTokenEntry::Status::idle()}.token()), std::nullopt);
    EXPECT_EQ((ManualTokenEntry{request, "value", ManualTokenEntry::Status::checking()}.token()), std::nullopt);
}

TEST(SetupRun, ANewRunListsTheTwelveStepsPendingAndStatusesLandOnTheirStep) {
    SetupRun run = newRun();
    ASSERT_EQ(run.steps.size(), 12u);
    for (std::size_t i = 0; i < run.steps.size(); ++i) {
        EXPECT_EQ(run.steps[i].kind, allSetupSteps()[i]);
        EXPECT_EQ(run.steps[i].status, SetupStatus::pending());
    }
    EXPECT_FALSE(run.isRunning);
    EXPECT_FALSE(run.manualToken);
    EXPECT_NE(newRun().id, run.id);

    EXPECT_FALSE(run.stepNeedingAttention());
    run.setStatus(dashboard(DashboardTask::EnableR2{}), SetupStep::privacyRule);
    EXPECT_EQ(run.stepNeedingAttention()->kind, SetupStep::privacyRule);
    run.setStatus(SetupStatus::failed("x"), SetupStep::cors);
    EXPECT_EQ(run.stepNeedingAttention()->kind, SetupStep::cors);

    run.isRunning = true;
    run.finish({{SetupStep::bucket, SetupStatus::failed("first")}, {SetupStep::bucket, {SetupStatus::Done{"later"}}}});
    EXPECT_FALSE(run.isRunning);
    EXPECT_EQ(run.steps[1].status, (SetupStatus{SetupStatus::Done{"later"}}));
}

TEST(SetupRun, TheManualTokenEntryFollowsTheDailyTokenStep) {
    const ManualTokenEntry checking{request, "pasted", ManualTokenEntry::Status::checking()};
    const SetupStatus create = dashboard(DashboardTask::CreateDailyToken{request});
    struct Case {
        const char* name;
        std::optional<ManualTokenEntry> before;
        std::vector<SetupStepReport> reports;
        std::optional<ManualTokenEntry> after;
    };
    const std::vector<Case> cases = {
        {"asked for",
         std::nullopt,
         {{SetupStep::dailyToken, create}},
         ManualTokenEntry{request, "", ManualTokenEntry::Status::idle()}},
        {"asked again keeps the text",
         checking,
         {{SetupStep::dailyToken, create}},
         ManualTokenEntry{request, "pasted", ManualTokenEntry::Status::idle()}},
        {"refused",
         checking,
         {{SetupStep::dailyToken, SetupStatus::failed("bad")}},
         ManualTokenEntry{request, "pasted", ManualTokenEntry::Status::failed("bad")}},
        {"done removes it", checking, {{SetupStep::dailyToken, {SetupStatus::Done{"ok"}}}}, std::nullopt},
        {"no report is pending",
         checking,
         {{SetupStep::account, {SetupStatus::Done{"ok"}}}},
         ManualTokenEntry{request, "pasted", ManualTokenEntry::Status::idle()}},
        {"another task changes nothing",
         checking,
         {{SetupStep::dailyToken, dashboard(DashboardTask::EnableR2{})}},
         checking},
    };
    for (const Case& c : cases) {
        SetupRun run = newRun();
        run.manualToken = c.before;
        run.finish(c.reports);
        EXPECT_EQ(run.manualToken, c.after) << c.name;
    }
}
