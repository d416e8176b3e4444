#include "site_model_fixture.h"

using namespace Quarlo;
using namespace Quarlo::Testing;

namespace {

class SiteCheckTest : public ::testing::Test, protected SiteModelFixture {
protected:
    // Every change of the check, in order.
    void record(SiteModel& site) {
        auto changes = std::make_shared<std::vector<SiteCheck>>();
        QObject::connect(&site, &SiteModel::siteCheckChanged, [&site, changes] {
            if (site.siteCheck()) changes->push_back(*site.siteCheck());
        });
        changes_ = changes;
    }
    const std::vector<SiteCheck>& changes() const { return *changes_; }

    std::shared_ptr<std::vector<SiteCheck>> changes_;
};

SetupStatus statusIn(const SiteCheck& check, SetupStep step) { return statusOfSetupStep(check.steps, step); }

template <class Case>
bool is(const SetupStatus& status) {
    return std::holds_alternative<Case>(status.value);
}

const std::string noSetupTokenText =
    "This computer has no Cloudflare Account API Token. Use a computer that has the Cloudflare Account API Token, or set up "
    "this computer again.";

} // namespace

TEST_F(SiteCheckTest, AFirstCheckRepairsTheSiteAndALaterOneFindsEverythingInPlace) {
    auto& site = make();
    site.setSiteCheckOffer(SiteModel::SiteCheckOffer::newAppVersion());
    record(site);
    await(site.checkSite());

    ASSERT_FALSE(changes().empty());
    EXPECT_EQ(changes().front(), SiteCheck::starting());
    EXPECT_EQ(site.siteCheckOffer(), std::nullopt);
    for (std::size_t i = 0; i + 1 < changes().size(); ++i) EXPECT_TRUE(changes()[i].isRunning);
    const auto sawRunning = [&](auto matches) { return std::any_of(changes().begin(), changes().end(), matches); };
    EXPECT_TRUE(sawRunning([](const SiteCheck& check) {
        return statusIn(check, SetupStep::mediaHostname) ==
               SetupStatus{SetupStatus::Running{"Waiting for media.example.com to become active: ownership pending, "
                                                "certificate pending."}};
    })) << "the run's progress is shown while it runs";
    EXPECT_TRUE(sawRunning([](const SiteCheck& check) {
        return check.mediaAccess ==
               SetupStatus{SetupStatus::Running{"Quarlo sends a request to media.example.com as a player on "
                                                "https://www.example.com does."}};
    }));

    const SiteCheck& done = *site.siteCheck();
    EXPECT_FALSE(done.isRunning);
    EXPECT_EQ(done.problem, std::nullopt);
    EXPECT_TRUE(done.passed());
    EXPECT_TRUE(is<SetupStatus::Done>(statusIn(done, SetupStep::dailyToken)));
    EXPECT_TRUE(is<SetupStatus::Done>(statusIn(done, SetupStep::worker)));
    EXPECT_EQ(done.mediaAccess, (SetupStatus{SetupStatus::AlreadyInPlace{
                                    "A player on https://www.example.com can read the files on media.example.com."}}));

    // The new R2 API Token is stored once, as it arrives; the read uses it.
    ASSERT_EQ(state->storedTokens.size(), 1u);
    EXPECT_EQ(state->storedTokens[0].site, storedSettings());
    EXPECT_NE(state->storedTokens[0].credentials.tokenID, "own-token");
    EXPECT_EQ(tokenStore->state().reads, std::vector{SetupTokenPurpose::checkSite});
    EXPECT_EQ(site.siteRead(), SiteModel::SiteRead::read(service->state().sites.begin()->second));
    EXPECT_EQ(state->recorded.size(), 1u);
    EXPECT_EQ(state->workerUpdates, 1);
    EXPECT_EQ(state->recordedChecks, 1);
    // What stopped work left in the bucket, the old files of replacements among it, is finished
    // through the new token.
    ASSERT_EQ(state->finishedWork.size(), 1u);
    EXPECT_EQ(state->finishedWork[0].credentials, state->storedTokens[0].credentials);

    await(site.checkSite());
    const SiteCheck& again = *site.siteCheck();
    EXPECT_TRUE(again.passed());
    for (const auto& report : again.steps) EXPECT_TRUE(is<SetupStatus::AlreadyInPlace>(report.status));
    EXPECT_EQ(state->storedTokens.size(), 1u) << "the run kept this computer's token";
    EXPECT_EQ(state->workerUpdates, 1) << "the Worker was in place";
    EXPECT_EQ(state->recordedChecks, 2);
}

TEST_F(SiteCheckTest, OneCheckAtATime) {
    auto& site = make();
    const auto held = holdSleep();
    const auto first = start(site.checkSite());
    waitForSleeps(1);
    await(site.checkSite());
    EXPECT_EQ(site.siteCheck(), SiteCheck::starting()) << "the second call returned at once";
    held.release();
    first.wait();
    EXPECT_FALSE(site.siteCheck()->isRunning);
    EXPECT_EQ(tokenStore->state().reads.size(), 1u);
}

TEST_F(SiteCheckTest, AStepThatNeedsTheDashboardEndsTheCheckWithoutTheReadAndTheTest) {
    tokenStore->saveToken(SetupToken{"a-manual-setup-token-20c"});
    auto& site = make();
    await(site.checkSite());
    const SiteCheck& check = *site.siteCheck();
    EXPECT_FALSE(check.isRunning);
    EXPECT_EQ(check.problem, std::nullopt);
    EXPECT_TRUE(is<SetupStatus::NeedsDashboard>(statusIn(check, SetupStep::dailyToken)));
    EXPECT_TRUE(is<SetupStatus::Pending>(statusIn(check, SetupStep::cors)));
    EXPECT_EQ(check.mediaAccess, SetupStatus::pending());
    EXPECT_EQ(site.siteRead(), SiteModel::SiteRead::notRead());
    EXPECT_EQ(state->recordedChecks, 0);
    EXPECT_TRUE(state->recorded.empty());
    EXPECT_TRUE(state->finishedWork.empty());
}

TEST_F(SiteCheckTest, Failures) {
    struct Case {
        const char* name;
        std::function<void(SiteModelFixture&)> arrange;
        std::optional<std::string> problem; // none: the check vanished
        bool hasSetupToken;
    };
    const Case cases[] = {
        {"no Account API Token", [](auto& f) { f.tokenStore->deleteToken(); }, noSetupTokenText, false},
        {"prompt cancelled", [](auto& f) { f.tokenStore->setCancelsPrompts(true); }, std::nullopt, true},
        {"no R2 credentials", [](auto& f) { f.state->credentials.reset(); },
         "Quarlo cannot find the R2 API Token of this site in the keyring. Set up the site again.", true},
        {"token refused", [](auto& f) { f.tokenStore->saveToken(SetupToken{"short"}); },
         "Cloudflare refused the token. Check that you copied the complete token value.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SiteModelFixture fixture;
        auto& site = fixture.make();
        c.arrange(fixture);
        await(site.checkSite());
        if (c.problem) {
            ASSERT_TRUE(site.siteCheck());
            EXPECT_FALSE(site.siteCheck()->isRunning);
            EXPECT_EQ(site.siteCheck()->problem, c.problem);
        } else {
            EXPECT_EQ(site.siteCheck(), std::nullopt);
        }
        EXPECT_EQ(site.hasSetupToken(), c.hasSetupToken);
        EXPECT_EQ(site.siteRead(), SiteModel::SiteRead::notRead());
        EXPECT_EQ(fixture.state->recordedChecks, 0);
    }
}

TEST_F(SiteCheckTest, TheMediaTestDecidesWhetherTheCheckIsRecorded) {
    struct Case {
        const char* name;
        MediaAccess answer;
        bool cancelled;
        SetupStatus status;
    };
    const Case cases[] = {
        {"blocked", MediaAccess{MediaAccess::Blocked{"https://media.example.com/a/master.m3u8"}}, false,
         SetupStatus::failed("A player on https://www.example.com cannot read https://media.example.com/a/master.m3u8. "
                             "media.example.com sends no CORS header for the page hostname, although the CORS rule is "
                             "in place. Check again in a few minutes.")},
        {"no video", MediaAccess{MediaAccess::NoVideo{}}, false,
         SetupStatus{SetupStatus::AlreadyInPlace{"The site has no complete video to test with yet."}}},
        {"cancelled", MediaAccess{MediaAccess::Allowed{}}, true, SetupStatus::failed("The test was cancelled.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SiteModelFixture fixture;
        auto& site = fixture.make();
        await(site.checkSite());
        const auto sleeps = fixture.time.count();
        await(site.checkSite());
        const auto perCheck = fixture.time.count() - sleeps;
        const int recorded = fixture.state->recordedChecks;

        fixture.service->withState([&](auto& s) { s.mediaAccess = c.answer; });
        if (c.cancelled) {
            // The media test's wait is the check's last one.
            fixture.holdSleep(perCheck);
            const auto checking = start(site.checkSite());
            fixture.waitForSleeps(sleeps + 2 * perCheck);
            checking.cancel();
            checking.wait();
        } else {
            await(site.checkSite());
        }
        ASSERT_TRUE(site.siteCheck());
        EXPECT_FALSE(site.siteCheck()->isRunning);
        EXPECT_EQ(site.siteCheck()->problem, std::nullopt);
        EXPECT_EQ(site.siteCheck()->mediaAccess, c.status);
        EXPECT_EQ(fixture.state->recordedChecks, recorded + (isInPlace(c.status) ? 1 : 0));
    }
}

TEST_F(SiteCheckTest, TheMediaTestShowsTheLatestMessageOfItsPollUntilItEnds) {
    auto& site = make();
    await(site.checkSite());
    const auto sleeps = time.count();
    await(site.checkSite());
    const auto perCheck = time.count() - sleeps;

    // Two answers block the page, each followed by a pause; the second pause is held.
    service->withState([](auto& s) { s.mediaAccessWaits = 2; });
    record(site);
    const auto held = holdSleep(perCheck + 2);
    const auto checking = start(site.checkSite());
    const SetupStatus waiting{SetupStatus::Running{"Waiting for media.example.com to allow https://www.example.com."}};
    ASSERT_TRUE(processUntil([&] {
        return time.count() >= sleeps + 2 * perCheck + 2 && site.siteCheck() &&
               site.siteCheck()->mediaAccess == waiting;
    }));
    EXPECT_TRUE(site.siteCheck()->isRunning);
    held.release();
    checking.wait();

    // Each status of the test in the order shown: the message replaced the opening text and the
    // outcome replaced the message.
    std::vector<SetupStatus> shown;
    for (const auto& change : changes())
        if (shown.empty() || shown.back() != change.mediaAccess) shown.push_back(change.mediaAccess);
    const std::vector<SetupStatus> expected{
        SetupStatus::pending(),
        SetupStatus{SetupStatus::Running{
            "Quarlo sends a request to media.example.com as a player on https://www.example.com does."}},
        waiting,
        SetupStatus{SetupStatus::AlreadyInPlace{
            "A player on https://www.example.com can read the files on media.example.com."}}};
    EXPECT_EQ(shown, expected);
    EXPECT_FALSE(site.siteCheck()->isRunning);
    EXPECT_EQ(state->recordedChecks, 3);
}

TEST_F(SiteCheckTest, ANewTokenThatCannotBeStoredFailsItsStepAndTheEarlierTokenStays) {
    auto& site = make();
    const auto earlier = state->credentials;
    const auto tokensIn = [&] {
        std::vector<QuarloToken> all;
        for (const auto& [account, tokens] : service->state().tokens)
            all.insert(all.end(), tokens.begin(), tokens.end());
        return all;
    };
    const auto tokensBefore = tokensIn();
    state->failsTokenStores = true;
    await(site.checkSite());
    ASSERT_TRUE(site.siteCheck());
    EXPECT_FALSE(site.siteCheck()->isRunning);
    EXPECT_EQ(statusIn(*site.siteCheck(), SetupStep::dailyToken),
              SetupStatus::failed("The keychain refused the item."));
    EXPECT_FALSE(site.siteCheck()->passed());
    // The earlier token is still this computer's, and the account holds no token of the check.
    EXPECT_EQ(state->credentials, earlier);
    EXPECT_TRUE(state->storedTokens.empty());
    EXPECT_EQ(tokensIn(), tokensBefore);
    EXPECT_EQ(state->recordedChecks, 0);
}

TEST_F(SiteCheckTest, AResetDuringTheCheckLeavesTheModelAloneButStoresTheNewToken) {
    auto& site = make();
    const auto held = holdSleep(2); // the first step
    const auto checking = start(site.checkSite());
    waitForSleeps(2);
    site.reset();
    EXPECT_EQ(site.siteCheck(), std::nullopt);
    held.release();
    checking.wait();
    EXPECT_EQ(site.siteCheck(), std::nullopt);
    EXPECT_EQ(site.siteRead(), SiteModel::SiteRead::notRead());
    EXPECT_EQ(state->storedTokens.size(), 1u);
    EXPECT_EQ(state->recordedChecks, 0);
    EXPECT_EQ(state->workerUpdates, 0);
    EXPECT_TRUE(state->recorded.empty());
}

TEST_F(SiteCheckTest, CancellingTheCheck) {
    {
        SCOPED_TRACE("while the site's host names are looked up: the check vanishes");
        SiteModelFixture fixture;
        auto& site = fixture.make();
        fixture.holdSleep();
        const auto checking = start(site.checkSite());
        fixture.waitForSleeps(1);
        checking.cancel();
        checking.wait();
        EXPECT_EQ(site.siteCheck(), std::nullopt);
    }
    {
        SCOPED_TRACE("during the run: the run shows where it stopped");
        SiteModelFixture fixture;
        auto& site = fixture.make();
        fixture.holdSleep(3); // the second step
        const auto checking = start(site.checkSite());
        fixture.waitForSleeps(3);
        checking.cancel();
        checking.wait();
        ASSERT_TRUE(site.siteCheck());
        EXPECT_FALSE(site.siteCheck()->isRunning);
        EXPECT_EQ(site.siteCheck()->problem, std::nullopt);
        EXPECT_TRUE(is<SetupStatus::AlreadyInPlace>(statusIn(*site.siteCheck(), SetupStep::account)));
        EXPECT_EQ(statusIn(*site.siteCheck(), SetupStep::bucket), SetupStatus::failed("Setup was cancelled."));
        EXPECT_EQ(site.siteRead(), SiteModel::SiteRead::notRead());
        EXPECT_EQ(fixture.state->recordedChecks, 0);
    }
}
