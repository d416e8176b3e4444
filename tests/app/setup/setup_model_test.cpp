#include "platform/coroutine.h"
#include "services/site_check.h"
#include "setup/setup_wizard_model.h"
#include "simulation/fake_setup_service.h"
#include "stores/keychain_stores.h"
#include "support/app/app_fixtures.h"
#include "support/app/event_loop.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Quarlo;
using namespace std::chrono_literals;
using Stage = SetupModel::Stage;

namespace {

const std::string goodToken = "cfat_a-setup-token-of-many-characters";
const CloudflareZone exampleZone{"z1", "example.com"};

Hostname host(const char* name) { return *Hostname::parse(name); }

class FailingSaveTokenStore : public InMemorySetupTokenStore {
public:
    using InMemorySetupTokenStore::InMemorySetupTokenStore;
    void saveToken(const SetupToken& token) override {
        if (failsSaves) throw std::runtime_error("The keychain refused the item.");
        InMemorySetupTokenStore::saveToken(token);
    }
    std::atomic<bool> failsSaves{false};
};

FakeSetupService::State accountState() {
    FakeSetupService::State state;
    state.accounts.push_back(
        FakeSetupService::Account{{"acc1", "Studio"},
                                  {exampleZone},
                                  {{"archive", {ZoneHostname{host("cdn.example.com"), exampleZone}}},
                                   {"old", {}},
                                   {"fail-site", {}},
                                   {"site-newer", {}}},
                                  true});
    state.accounts.push_back(FakeSetupService::Account{{"acc2", "Empty"}, {}, {}, false});
    SiteSettings existing{.accountID = "acc1",
                          .bucket = "old",
                          .folderPath = "clips",
                          .mediaHost = host("m.example.com"),
                          .pageHost = host("tv.example.com")};
    state.sites.insert_or_assign(FakeSetupService::siteKey("acc1", "old"), SiteRecord{existing, "1.0.0"});
    return state;
}

class SetupModelTest : public ::testing::Test {
protected:
    std::shared_ptr<QuarloTest::SleepGate> gate = std::make_shared<QuarloTest::SleepGate>();
    std::shared_ptr<FakeSetupService> service;
    std::shared_ptr<FailingSaveTokenStore> tokens = std::make_shared<FailingSaveTokenStore>();
    std::unique_ptr<SetupModel> model;

    // What the callbacks were asked, in order.
    std::vector<std::string> calls;
    std::vector<BucketAccess> storedTokens;
    std::vector<BucketAccess> installed;
    std::optional<R2Credentials> keptToken;
    bool refusesStore = false;
    bool refusesInstall = false;

    void make(FakeSetupService::State state = accountState()) {
        service = std::make_shared<FakeSetupService>(FakeSetupService::Configuration{0ms, 0ms, "1.4.0"},
                                                     std::move(state), QuarloTest::gatedSleep(gate));
        SetupModel::Callbacks callbacks;
        callbacks.storedDailyToken = [this] { return keptToken; };
        callbacks.storeDailyToken = Testing::mainThreadStep<BucketAccess>([this](const BucketAccess& access) {
            calls.push_back("store");
            if (refusesStore) throw std::runtime_error("This computer already has the site \u201cOther\u201d.");
            storedTokens.push_back(access);
        });
        callbacks.install = Testing::mainThreadStep<BucketAccess>([this](const BucketAccess& access) {
            calls.push_back("install");
            if (refusesInstall) throw std::runtime_error("The settings cannot be saved.");
            installed.push_back(access);
        });
        callbacks.finish = [this] { calls.push_back("finish"); };
        model =
            std::make_unique<SetupModel>(Stage::beforeYouBegin(), service, tokens, "Studio Mac", std::move(callbacks));
    }

    void waitFor(const std::function<bool()>& condition) { ASSERT_TRUE(QTest::qWaitFor(condition, 5000)); }

    const TokenEntry& entry() const { return *model->stage().tokenEntry(); }
    const SiteChoice& choice() const { return *model->stage().choice(); }
    const SetupRun& run() const { return *model->stage().setupRun(); }

    // Through the token page to a choice whose reads have ended.
    void openChoice(const std::string& token = goodToken) {
        model->begin();
        model->setTokenText(token);
        model->checkToken();
        waitFor([&] { return model->stage().choice() != nullptr; });
        waitChoiceRead();
    }
    void waitChoiceRead() {
        waitFor([&] { return !choice().overview.isLoading() && !choice().isReadingBucket(); });
    }
    void waitRunEnd() {
        waitFor([&] { return model->stage().setupRun() && !run().isRunning; });
    }
    SetupStatus statusOf(SetupStep step) const {
        for (const auto& s : run().steps)
            if (s.kind == step) return s.status;
        return SetupStatus::pending();
    }
};

} // namespace

TEST_F(SetupModelTest, TheTokenPageChecksTheTrimmedTokenSavesItAndOpensTheFirstAccount) {
    make();
    EXPECT_FALSE(model->canGoBack());
    model->setTokenText("ignored"); // only on the token page
    EXPECT_EQ(model->stage(), Stage::beforeYouBegin());
    model->begin();
    EXPECT_EQ(entry(), (TokenEntry{DailyTokenMode::managedByQuarlo, "", TokenEntry::Status::idle(), false}));
    EXPECT_TRUE(model->canGoBack());

    // Only an account token longer than its prefix is checked.
    model->setTokenText("cfat_");
    model->checkToken();
    EXPECT_FALSE(entry().status.isChecking());

    const std::string typed = "  " + goodToken + "\n";
    model->setTokenText(typed);
    model->checkToken();
    EXPECT_TRUE(entry().status.isChecking());
    model->setTokenText("edited while checking");
    EXPECT_EQ(entry().text, typed);
    waitFor([&] { return model->stage().choice() != nullptr; });

    EXPECT_EQ(tokens->state().token, SetupToken{goodToken});
    EXPECT_EQ(choice().session.token, SetupToken{goodToken});
    EXPECT_EQ(choice().session.accounts, (std::vector<CloudflareAccount>{{"acc1", "Studio"}, {"acc2", "Empty"}}));
    EXPECT_EQ(choice().accountID, "acc1");
    waitChoiceRead();
    EXPECT_EQ(choice().newBucketName, "quarlo-media");
    EXPECT_EQ(choice().newMediaHost, (SiteChoice::HostnameEntry{"media", exampleZone}));
    EXPECT_EQ(choice().pageHost, (SiteChoice::HostnameEntry{"watch", exampleZone}));

    // Back shows the trimmed token and asks the store again.
    model->goBack();
    EXPECT_EQ(entry(), (TokenEntry{DailyTokenMode::managedByQuarlo, goodToken, TokenEntry::Status::idle(), true}));
    model->goBack();
    EXPECT_EQ(model->stage(), Stage::beforeYouBegin());
}

TEST_F(SetupModelTest, FailedChecksStayOnTheTokenPageWithTheirMessage) {
    struct Case {
        std::string name;
        std::string token;
        bool noAccounts;
        bool failsSave;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"refused", "cfat_short", false, false, "Cloudflare refused the token. This failure is simulated."},
        {"no account", goodToken, true, false,
         "Cloudflare accepted the token, but the token cannot access an account. Make a Cloudflare Account API Token "
         "with the permissions above."},
        {"save fails", goodToken, false, true, "The keychain refused the item."},
    };
    for (const Case& c : cases) {
        make(c.noAccounts ? FakeSetupService::State{} : accountState());
        tokens->failsSaves = c.failsSave;
        model->begin();
        model->setTokenText(c.token);
        model->checkToken();
        waitFor([&] { return !entry().status.isChecking(); });
        ASSERT_TRUE(model->stage().tokenEntry()) << c.name;
        const auto* failed = std::get_if<EntryStatus::Failed>(&entry().status.value);
        ASSERT_TRUE(failed) << c.name;
        if (c.name != "refused") EXPECT_EQ(failed->message, c.message) << c.name;
        EXPECT_EQ(entry().text, c.token);
        // The first edit clears the failure.
        model->setTokenText(c.token + "x");
        EXPECT_EQ(entry().status, TokenEntry::Status::idle());
        tokens->failsSaves = false;
    }
}

TEST_F(SetupModelTest, TheStoredTokenIsReadWithoutBeingSavedAgain) {
    make();
    tokens = std::make_shared<FailingSaveTokenStore>(InMemorySetupTokenStore::State{SetupToken{goodToken}, {}, true});
    make();
    model->begin();
    ASSERT_TRUE(entry().hasStoredToken);

    // A dismissed prompt returns to idle without a message.
    model->useStoredToken();
    waitFor([&] { return !entry().status.isChecking(); });
    EXPECT_EQ(entry().status, TokenEntry::Status::idle());

    tokens->setCancelsPrompts(false);
    tokens->failsSaves = true; // a save would fail the check
    model->useStoredToken();
    waitFor([&] { return model->stage().choice() != nullptr; });
    EXPECT_EQ(choice().session.token, SetupToken{goodToken});
    EXPECT_EQ(tokens->state().reads, (std::vector{SetupTokenPurpose::setUp, SetupTokenPurpose::setUp}));

    // A token that is gone by the time it is read stops the offer.
    model->goBack();
    EXPECT_TRUE(entry().hasStoredToken);
    tokens->deleteToken();
    model->useStoredToken();
    waitFor([&] { return !entry().status.isChecking(); });
    EXPECT_EQ(entry().status, TokenEntry::Status::idle());
    EXPECT_FALSE(entry().hasStoredToken);
}

TEST_F(SetupModelTest, AccountsAndBucketsAreListedAndLateReadsAreDropped) {
    make();
    openChoice();
    const auto* overview = choice().overview.value();
    ASSERT_TRUE(overview);
    EXPECT_EQ(std::get<AccountOverview::Available>(overview->buckets).names,
              (std::vector<std::string>{"archive", "fail-site", "old", "site-newer"}));
    EXPECT_TRUE(choice().plan());

    // An existing bucket: its custom domain becomes the media host.
    model->selectBucket("archive");
    EXPECT_TRUE(choice().isReadingBucket());
    waitChoiceRead();
    EXPECT_EQ(choice().customDomains.value()->size(), 1u);
    EXPECT_EQ(choice().media, SiteChoice::MediaSelection::of(ZoneHostname{host("cdn.example.com"), exampleZone}));
    EXPECT_EQ(choice().plan()->mediaHost.hostname, host("cdn.example.com"));

    // Back to a new bucket at once, without a read; a bucket chosen while another is read wins.
    gate->held = true;
    model->selectBucket("old");
    model->selectBucket(std::nullopt);
    EXPECT_FALSE(choice().isReadingBucket());
    EXPECT_EQ(choice().bucketSite, Loadable<BucketSite>::loaded(BucketSite{BucketSite::NoSite{}}));
    model->selectBucket("archive");
    gate->held = false;
    waitChoiceRead();
    EXPECT_EQ(choice().bucket, SiteChoice::BucketSelection::named("archive"));
    EXPECT_EQ(choice().bucketSite, Loadable<BucketSite>::loaded(BucketSite{BucketSite::NoSite{}}));

    // Another account: R2 is off and it has no zones; an overview read meanwhile is not applied to it.
    const int waits = gate->waits;
    model->selectAccount("acc1");
    EXPECT_EQ(gate->waits, waits) << "the same account reads nothing";
    gate->held = true;
    model->reloadOverview();
    model->selectAccount("acc2");
    gate->held = false;
    waitChoiceRead();
    EXPECT_EQ(choice().accountID, "acc2");
    EXPECT_EQ(choice().accountProblem(),
              (SiteChoice::AccountProblem{SiteChoice::AccountProblem::Kind::r2NotEnabled, {}}));
    EXPECT_FALSE(choice().plan());
    model->setUpSite();
    EXPECT_TRUE(model->stage().choice()) << "no plan, no run";
}

TEST_F(SetupModelTest, ABucketWithASiteIsSetUpAgainWithItsOwnHostsAndANewerOneIsRefused) {
    make();
    openChoice();
    model->setPageHost({"ignored", exampleZone});
    model->selectBucket("old");
    waitChoiceRead();
    const auto plan = choice().plan();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->mediaHost, (ZoneHostname{host("m.example.com"), exampleZone}));
    EXPECT_EQ(plan->pageHost, (ZoneHostname{host("tv.example.com"), exampleZone}));
    EXPECT_EQ(plan->folderPath, "clips");

    model->selectBucket("site-newer");
    waitChoiceRead();
    EXPECT_EQ(choice().bucketProblem(), "Quarlo cannot use the settings of this bucket. A newer version of Quarlo can "
                                        "have written them. Update Quarlo, or choose a different bucket.");
    EXPECT_FALSE(choice().plan());
}

TEST_F(SetupModelTest, ACompleteRunReportsItsStepsInOrderStoresTheTokenOnceAndInstallsTheSite) {
    make();
    openChoice();
    model->setFolderPath(" videos/2026 ");
    QSignalSpy running(model.get(), &SetupModel::runningChanged);
    std::vector<std::vector<SetupRun::Step>> seen;
    QObject::connect(model.get(), &SetupModel::stageChanged, [&] {
        if (const SetupRun* r = model->stage().setupRun()) seen.push_back(r->steps);
    });
    model->setUpSite();
    ASSERT_TRUE(model->stage().setupRun());
    EXPECT_TRUE(model->isRunning());
    EXPECT_FALSE(model->canGoBack());
    EXPECT_EQ(run().plan.folderPath, "videos/2026");
    waitFor([&] { return !calls.empty() && calls.back() == "finish"; });

    EXPECT_EQ(calls, (std::vector<std::string>{"store", "install", "finish"}));
    ASSERT_EQ(storedTokens.size(), 1u);
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed[0], storedTokens[0]);
    const SiteSettings& site = installed[0].site;
    EXPECT_EQ(site.bucket, "quarlo-media");
    EXPECT_EQ(site.mediaHost, host("media.example.com"));
    EXPECT_EQ(site.pageHost, host("watch.example.com"));
    EXPECT_EQ(site.mediaZoneID, "z1");
    EXPECT_EQ(site.embeds.sites, EmbedSettings::Sites::noSite);
    EXPECT_FALSE(site.homePage.isPublic);
    EXPECT_EQ(site.audioLoudness, AudioLoudness::broadcast);
    EXPECT_TRUE(run().isComplete());
    EXPECT_FALSE(model->canGoBack());
    EXPECT_EQ(running.count(), 2) << "started and stopped";

    // Steps reached done one after another, each seen running first.
    std::size_t lastDone = 0;
    for (std::size_t i = 0; i < allSetupSteps().size(); ++i) {
        std::size_t firstDone = seen.size(), firstRunning = seen.size();
        for (std::size_t k = 0; k < seen.size(); ++k) {
            if (firstRunning == seen.size() && std::holds_alternative<SetupStatus::Running>(seen[k][i].status.value))
                firstRunning = k;
            if (firstDone == seen.size() && isInPlace(seen[k][i].status)) firstDone = k;
        }
        EXPECT_LT(firstDone, seen.size()) << title(allSetupSteps()[i]);
        EXPECT_LE(lastDone, firstDone) << title(allSetupSteps()[i]);
        lastDone = firstDone;
    }
}

TEST_F(SetupModelTest, AFailedRunStopsAndARetryKeepsTheFinishedStepsAndReusesTheToken) {
    make();
    openChoice();
    model->selectBucket("fail-site");
    waitChoiceRead();
    model->setUpSite();
    waitRunEnd();
    EXPECT_TRUE(std::holds_alternative<SetupStatus::Failed>(statusOf(SetupStep::cors).value));
    EXPECT_TRUE(isInPlace(statusOf(SetupStep::dailyToken)));
    EXPECT_EQ(statusOf(SetupStep::worker), SetupStatus::pending());
    EXPECT_EQ(run().stepNeedingAttention()->kind, SetupStep::cors);
    EXPECT_EQ(calls, std::vector<std::string>{"store"}) << "nothing is installed";
    EXPECT_TRUE(model->canGoBack());

    const auto made = storedTokens.at(0).credentials;
    EXPECT_EQ(model->dailyTokenSource(run()), DailyTokenSource{DailyTokenSource::Stored{made}});
    const auto bucketStatus = statusOf(SetupStep::bucket);
    gate->held = true;
    model->runSetup();
    EXPECT_EQ(statusOf(SetupStep::bucket), bucketStatus) << "finished steps stay";
    EXPECT_EQ(statusOf(SetupStep::cors), SetupStatus::pending());
    model->goBack();
    EXPECT_TRUE(model->stage().setupRun()) << "no way back while running";
    gate->held = false;
    waitFor([&] { return !calls.empty() && calls.back() == "finish"; });
    EXPECT_EQ(calls, (std::vector<std::string>{"store", "install", "finish"}));
    EXPECT_EQ(installed.at(0).credentials, made);
}

TEST_F(SetupModelTest, BackFromAStoppedRunShowsItsChoiceAndAnotherBucketNeedsItsOwnToken) {
    make();
    openChoice();
    model->selectBucket("fail-site");
    waitChoiceRead();
    const SiteChoice before = choice();
    model->setUpSite();
    waitRunEnd();
    const int waits = gate->waits;
    model->goBack();
    EXPECT_EQ(choice(), before);
    EXPECT_EQ(gate->waits, waits) << "nothing is read again";

    model->selectBucket("archive");
    waitChoiceRead();
    model->setUpSite();
    EXPECT_EQ(model->dailyTokenSource(run()), DailyTokenSource{DailyTokenSource::Create{"Studio Mac"}});
    waitFor([&] { return !calls.empty() && calls.back() == "finish"; });
    ASSERT_EQ(storedTokens.size(), 2u);
    EXPECT_EQ(installed.at(0).site.bucket, "archive");
    EXPECT_EQ(installed.at(0).credentials, storedTokens[1].credentials);
}

TEST_F(SetupModelTest, TheTokenSourceFollowsTheIssuedStoredAndPastedTokens) {
    make();
    keptToken = R2Credentials{"kept", "key", "secret", std::nullopt};
    openChoice(goodToken + "-manual");
    model->setUpSite();
    EXPECT_EQ(model->dailyTokenSource(run()), (DailyTokenSource{DailyTokenSource::Replace{*keptToken, "Studio Mac"}}));
    waitRunEnd();
    keptToken.reset();
    EXPECT_EQ(model->dailyTokenSource(run()), DailyTokenSource{DailyTokenSource::Create{"Studio Mac"}});

    // The token cannot make tokens: the user pastes one made by hand.
    ASSERT_TRUE(run().manualToken);
    EXPECT_EQ(run().manualToken->request, (ManualTokenRequest{"acc1", "quarlo-media", "Object Read & Write"}));
    model->setManualTokenText("   ");
    model->useManualToken();
    EXPECT_FALSE(run().isRunning);
    model->setManualTokenText("too-short");
    model->useManualToken();
    EXPECT_TRUE(run().manualToken->status.isChecking());
    waitRunEnd();
    const auto* failed = std::get_if<EntryStatus::Failed>(&run().manualToken->status.value);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message, "Cloudflare refused the token. Check that you copied the complete token value.");

    model->setManualTokenText("a-pasted-token-value-1234");
    model->useManualToken();
    waitFor([&] { return !calls.empty() && calls.back() == "finish"; });
    EXPECT_FALSE(run().manualToken);
    EXPECT_EQ(storedTokens.size(), 1u);
    EXPECT_EQ(installed.at(0).credentials, storedTokens.at(0).credentials);
}

TEST_F(SetupModelTest, RefusedStoresAndInstallsFailTheirStepsAndNothingFinishes) {
    struct Case {
        bool refusesStore;
        bool refusesInstall;
        SetupStep failedStep;
        std::string message;
    };
    const std::vector<Case> cases = {
        {true, false, SetupStep::dailyToken, "This computer already has the site \u201cOther\u201d."},
        {false, true, SetupStep::siteSettings, "The settings cannot be saved."},
    };
    for (const Case& c : cases) {
        calls.clear();
        make();
        refusesStore = c.refusesStore;
        refusesInstall = c.refusesInstall;
        openChoice();
        model->setUpSite();
        waitRunEnd();
        EXPECT_EQ(statusOf(c.failedStep), SetupStatus::failed(c.message)) << title(c.failedStep);
        EXPECT_TRUE(std::find(calls.begin(), calls.end(), "finish") == calls.end());
        EXPECT_TRUE(model->canGoBack());
        model->goBack();
        ASSERT_TRUE(model->stage().choice());
        EXPECT_FALSE(choice().isReadingBucket());
    }
}

TEST_F(SetupModelTest, ARunEndedByReleasingTheModelAppliesNothing) {
    make();
    openChoice();
    gate->held = true;
    const int waits = gate->waits;
    model->setUpSite();
    EXPECT_TRUE(model->isRunning());
    waitFor([&] { return gate->waits > waits; });
    model.reset();
    gate->held = false;
    QTest::qWait(50);
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "install") == calls.end());
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "finish") == calls.end());
}
