#include "foundation/error_description.h"
#include "site_model_fixture.h"

using namespace Quarlo;
using namespace Quarlo::Testing;
using TokenList = SiteModel::TokenList;
using Activity = SiteModel::Activity;

namespace {

const std::string noSetupTokenText =
    "This computer has no Cloudflare Account API Token. Use a computer that has the Cloudflare Account API Token, or set up "
    "this computer again.";
const std::string refusedText = "Cloudflare refused the token. Check that you copied the complete token value.";

const QuarloToken ownToken{"own-token", "Studio Mac", std::nullopt};
const QuarloToken annToken{"ann-token", "Invite Ann", std::nullopt};
const QuarloToken bobToken{"bob-token", "Bob’s Mac", std::nullopt};

class SiteTokensTest : public ::testing::Test, protected SiteModelFixture {
protected:
    SiteTokensTest() {
        service->withState([](auto& s) { s.tokens["acc1"] = {ownToken, annToken, bobToken}; });
    }
    std::vector<QuarloToken> tokensInCloudflare() const { return service->state().tokens.at("acc1"); }
};

} // namespace

TEST_F(SiteTokensTest, ListsTheTokensAndRevokesAnyButThisMacsOwn) {
    auto& site = make();
    EXPECT_EQ(site.tokens(), TokenList::hidden());
    std::vector<TokenList> lists;
    QObject::connect(&site, &SiteModel::tokensChanged, [&] { lists.push_back(site.tokens()); });
    await(site.loadTokens());
    EXPECT_EQ(lists, (std::vector{TokenList::loading(), TokenList::loaded({ownToken, annToken, bobToken})}));
    EXPECT_EQ(tokenStore->state().reads, std::vector{SetupTokenPurpose::listTokens});

    EXPECT_FALSE(site.canRevoke(ownToken));
    EXPECT_TRUE(site.canRevoke(annToken));
    await(site.revoke(ownToken));
    EXPECT_EQ(tokensInCloudflare().size(), 3u) << "this computer's token goes only with the site";

    std::vector<std::set<std::string>> revoking;
    QObject::connect(&site, &SiteModel::revokingChanged, [&] { revoking.push_back(site.revoking()); });
    await(site.revoke(annToken));
    EXPECT_EQ(revoking, (std::vector<std::set<std::string>>{{"ann-token"}, {}}));
    EXPECT_EQ(site.tokens(), TokenList::loaded({ownToken, bobToken}));
    EXPECT_EQ(tokensInCloudflare(), (std::vector{ownToken, bobToken}));
    EXPECT_EQ(tokenStore->state().reads.back(), SetupTokenPurpose::revokeToken);
    EXPECT_EQ(site.problem(), std::nullopt);
}

TEST_F(SiteTokensTest, ARevocationRunsOncePerTokenAndLeavesALoadingListAlone) {
    auto& site = make();
    const auto held = holdSleep();
    const auto first = start(site.revoke(annToken));
    waitForSleeps(1);
    EXPECT_FALSE(site.canRevoke(annToken));
    await(site.revoke(annToken));
    EXPECT_EQ(tokenStore->state().reads.size(), 1u) << "the second request returned at once";

    held.release();
    first.wait();
    EXPECT_EQ(tokensInCloudflare(), (std::vector{ownToken, bobToken}));

    // A revocation that ends while the list loads leaves the list to that read.
    const auto heldList = holdSleep();
    const auto listing = start(site.loadTokens());
    waitForSleeps(2);
    EXPECT_EQ(site.tokens(), TokenList::loading());
    await(site.revoke(bobToken));
    EXPECT_EQ(site.tokens(), TokenList::loading());
    heldList.release();
    listing.wait();
    EXPECT_EQ(site.tokens(), TokenList::loaded({ownToken}));
    EXPECT_TRUE(site.revoking().empty());
}

TEST_F(SiteTokensTest, FailuresOfTheListAndOfARevocation) {
    struct Case {
        const char* name;
        std::function<void(SiteModelFixture&)> arrange;
        TokenList list;
        std::optional<std::string> revokeProblem;
        bool hasSetupToken;
    };
    const Case cases[] = {
        {"no Account API Token", [](auto& f) { f.tokenStore->deleteToken(); }, TokenList::failed(noSetupTokenText),
         noSetupTokenText, false},
        {"prompt cancelled", [](auto& f) { f.tokenStore->setCancelsPrompts(true); }, TokenList::hidden(), std::nullopt,
         true},
        {"no R2 credentials", [](auto& f) { f.state->credentials.reset(); },
         TokenList::failed("Quarlo cannot find the R2 API Token of this site in the keyring. Set up the site again."),
         "Quarlo cannot find the R2 API Token of this site in the keyring. Set up the site again.", true},
        {"refused by Cloudflare", [](auto& f) { f.tokenStore->saveToken(SetupToken{"short"}); },
         TokenList::failed(refusedText), refusedText, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SiteModelFixture fixture;
        fixture.service->withState([](auto& s) { s.tokens["acc1"] = {ownToken, annToken}; });
        auto& site = fixture.make();
        c.arrange(fixture);
        await(site.loadTokens());
        EXPECT_EQ(site.tokens(), c.list);
        await(site.revoke(annToken));
        if (c.revokeProblem) {
            ASSERT_TRUE(site.problem());
            EXPECT_EQ(site.problem()->title, "Cannot Revoke “Invite Ann”");
            EXPECT_EQ(site.problem()->message, *c.revokeProblem);
        } else {
            EXPECT_EQ(site.problem(), std::nullopt);
        }
        EXPECT_TRUE(site.revoking().empty());
        EXPECT_EQ(site.hasSetupToken(), c.hasSetupToken);
        EXPECT_EQ(fixture.service->state().tokens.at("acc1").size(), 2u);
    }
}

TEST_F(SiteTokensTest, AnInviteJoinsALoadedListOnly) {
    auto& site = make();
    const auto made = await(site.invite("Cleo"));
    ASSERT_TRUE(made.succeeded());
    const Invite first = *made.value;
    EXPECT_TRUE(first.code.starts_with("quarlo1."));
    EXPECT_EQ(site.tokens(), TokenList::hidden());
    EXPECT_EQ(tokenStore->state().reads, std::vector{SetupTokenPurpose::invite});

    await(site.loadTokens());
    auto second = await(site.invite("Dan"));
    ASSERT_TRUE(second.succeeded());
    EXPECT_EQ(site.tokens(), TokenList::loaded({ownToken, annToken, bobToken, first.token, second.value->token}));
}

TEST_F(SiteTokensTest, AFailedInviteIsThrownToTheSheet) {
    {
        SCOPED_TRACE("no Account API Token");
        tokenStore->deleteToken();
        auto& site = make();
        const auto outcome = await(site.invite("Cleo"));
        EXPECT_EQ(QuarloCore::errorDescription(outcome.error), noSetupTokenText);
        EXPECT_FALSE(site.hasSetupToken());
    }
    {
        SCOPED_TRACE("prompt cancelled");
        SiteModelFixture fixture;
        fixture.tokenStore->setCancelsPrompts(true);
        auto& site = fixture.make();
        EXPECT_TRUE(await(site.invite("Cleo")).cancelled());
        EXPECT_TRUE(fixture.service->state().invites.empty());
    }
}

TEST_F(SiteTokensTest, RemovingTheSiteRevokesThisMacsTokenFirst) {
    auto& site = make();
    std::vector<Activity> removal;
    QObject::connect(&site, &SiteModel::removalChanged, [&] { removal.push_back(site.removal()); });
    await(site.remove(true));
    EXPECT_EQ(removal, (std::vector{Activity::running(), Activity::idle()}));
    EXPECT_EQ(tokensInCloudflare(), (std::vector{annToken, bobToken}));
    EXPECT_EQ(tokenStore->state().reads, std::vector{SetupTokenPurpose::removeMac});
    EXPECT_EQ(state->forgets, 1);
}

TEST_F(SiteTokensTest, RemovalCases) {
    struct Case {
        const char* name;
        bool revokingToken;
        std::function<void(SiteModelFixture&)> arrange;
        Activity removal;
        int forgets;
        std::size_t tokensLeft;
        std::size_t tokenReads;
    };
    const Case cases[] = {
        {"this computer only", false, [](auto&) {}, Activity::idle(), 1, 3, 0},
        {"no Account API Token on this computer", true,
         [](auto& f) {
             f.tokenStore->deleteToken();
             f.model->setHasSetupToken(false);
         },
         Activity::idle(), 1, 3, 0},
        {"revocation refused", true, [](auto& f) { f.tokenStore->saveToken(SetupToken{"short"}); },
         Activity::failed(refusedText), 0, 3, 1},
        {"prompt cancelled", true, [](auto& f) { f.tokenStore->setCancelsPrompts(true); }, Activity::idle(), 0, 3, 1},
        {"a video is being published", false, [](auto& f) { f.state->forgetRefuses = true; },
         Activity::failed("Wait until the current video is published, then try again."), 0, 3, 0},
        // The busy check comes before the revocation, which would lock this computer out.
        {"a video is being published, revoking", true, [](auto& f) { f.state->forgetRefuses = true; },
         Activity::failed("Wait until the current video is published, then try again."), 0, 3, 0},
        {"token gone from the keychain since", true, [](auto& f) { f.tokenStore->deleteToken(); },
         Activity::failed(noSetupTokenText), 0, 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SiteModelFixture fixture;
        fixture.service->withState([](auto& s) { s.tokens["acc1"] = {ownToken, annToken, bobToken}; });
        auto& site = fixture.make();
        c.arrange(fixture);
        await(site.remove(c.revokingToken));
        EXPECT_EQ(site.removal(), c.removal);
        EXPECT_EQ(fixture.state->forgets, c.forgets);
        EXPECT_EQ(fixture.service->state().tokens.at("acc1").size(), c.tokensLeft);
        EXPECT_EQ(fixture.tokenStore->state().reads.size(), c.tokenReads);
        // A removal that stops short lets go of the site.
        EXPECT_EQ(fixture.state->leaving, c.forgets == 1);
    }
}

TEST_F(SiteTokensTest, OneRemovalAtATimeAndAResetClearsTheirState) {
    auto& site = make();
    const auto held = holdSleep();
    const auto removing = start(site.remove(true));
    waitForSleeps(1);
    await(site.remove(true));
    EXPECT_EQ(tokenStore->state().reads.size(), 1u);
    held.release();
    removing.wait();
    EXPECT_EQ(state->forgets, 1);

    site.setProblem(SiteModel::Problem::make("Cannot Revoke “A”", "failed"));
    await(site.loadTokens());
    tokenStore->deleteToken();
    site.reset();
    EXPECT_EQ(site.tokens(), TokenList::hidden());
    EXPECT_EQ(site.removal(), Activity::idle());
    EXPECT_EQ(site.problem(), std::nullopt);
    EXPECT_FALSE(site.hasSetupToken());
}

TEST_F(SiteTokensTest, TheModelMayGoWhileItsWorkRuns) {
    state->forgetDropsModel = true;
    await(make().remove(true));
    EXPECT_EQ(model, nullptr);
    EXPECT_EQ(state->forgets, 1);

    auto& site = make();
    const auto held = holdSleep();
    const auto listing = start(site.loadTokens());
    waitForSleeps(2);
    delete model;
    model = nullptr;
    held.release();
    EXPECT_TRUE(listing.wait().succeeded()) << "the outcome has no model to go to";
}
