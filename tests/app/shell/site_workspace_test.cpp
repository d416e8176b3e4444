#include "support/app/app_fixtures.h"
#include "support/app/event_loop.h"
#include "support/app/workspace_fixture.h"
#include "support/temp_dir.h"
#include "workspace/site_workspace.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>

using namespace Quarlo;
using namespace Quarlo::Testing;
using namespace std::chrono_literals;

namespace {

class Workspace : public ::testing::Test, protected WorkspaceFixture {
protected:
    // A screen of every case.
    static std::vector<std::pair<const char*, Screen>> screens() {
        const auto inspection = VideoInspection{.source = "/media/a.mov"};
        const auto request =
            PublishRequest{.details = VideoDetails::make("A", std::nullopt, std::nullopt, Visibility::public_),
                           .access = BucketAccess{site(), credentials()}};
        return {
            {"inspecting", Screen::inspecting("/media/a.mov")},
            {"confirm", Screen::confirm(ConfirmState{.inspection = inspection})},
            {"confirmReplacement", Screen::confirmReplacement(ReplacementConfirmState{.entry = publishedEntry("a", "A"),
                                                                                      .inspection = inspection})},
            {"publishing", Screen::publishing(PublishingState{.request = request})},
            {"reviewingPoster", Screen::reviewingPoster(PosterReviewState{.job = PublishingState{.request = request}})},
            {"published", Screen::published(PublishedState{.links = VideoLinks::make(site(), "videos/a/", "h", "d")})},
            {"failed", Screen::failed(Failure{.title = "Publishing Failed"})},
            {"start", Screen::start()},
        };
    }
};

TEST_F(Workspace, ReadsTheCredentialsOnTheFirstBucketOperationAndThenKeepsThem) {
    auto& site = make();
    EXPECT_EQ(site.credentials(), SiteWorkspace::CredentialStatus::stored());
    EXPECT_EQ(credentialStore->loads, 0) << "not read at launch";
    EXPECT_TRUE(site.holdsCredentials());
    EXPECT_TRUE(site.flow()->canOpenVideo());

    QSignalSpy changed(&site, &SiteWorkspace::credentialsChanged);
    auto access = site.accessCallback();
    EXPECT_EQ(access(), (BucketAccess{local.settings, credentials()}));
    EXPECT_EQ(access(), (BucketAccess{local.settings, credentials()}));
    EXPECT_EQ(credentialStore->loads, 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(site.credentials(), SiteWorkspace::CredentialStatus::loaded(credentials()));

    // Once the workspace is gone the callback refuses.
    workspace.reset();
    EXPECT_THROW(
        {
            try {
                access();
            } catch (const SettingsError& error) {
                EXPECT_EQ(error, SettingsError::notSetUp());
                EXPECT_STREQ(error.what(), "Set up Quarlo on this computer first.");
                throw;
            }
        },
        SettingsError);
}

TEST_F(Workspace, FinishesTheStoppedReplacementsOfTheSiteOnceTheKeyringGaveItsCredentials) {
    credentialStore->waits = true;
    auto& site = make();
    ASSERT_TRUE(
        processUntil([&] { return site.credentials() == SiteWorkspace::CredentialStatus::loaded(credentials()); }));
    ASSERT_TRUE(processUntil([&] { return !library->replacementFinishes().empty(); }));
    EXPECT_EQ(library->replacementFinishes(), std::vector<BucketAccess>{(BucketAccess{local.settings, credentials()})});

    // Without credentials nothing is asked: the finish starts only where the read gave them.
    credentialStore->credentials_.reset();
    library = std::make_shared<SubtitleLibraryService>();
    auto& again = make();
    ASSERT_TRUE(processUntil([&] { return again.credentials() == SiteWorkspace::CredentialStatus::missing(); }));
    EXPECT_TRUE(library->replacementFinishes().empty());
}

TEST_F(Workspace, MissingOrUnreadableCredentials) {
    const auto missingToken = [](SiteWorkspace& site) {
        try {
            site.bucketAccess();
        } catch (const SettingsError& error) {
            EXPECT_STREQ(error.what(),
                         "Quarlo cannot find the R2 API Token of this site in the keyring. Set up the site again.");
            return error == SettingsError::missingToken();
        }
        return false;
    };
    {
        SCOPED_TRACE("no item at launch");
        credentialStore->credentials_.reset();
        auto& site = make();
        EXPECT_EQ(site.credentials(), SiteWorkspace::CredentialStatus::missing());
        EXPECT_FALSE(site.holdsCredentials());
        EXPECT_FALSE(site.flow()->canOpenVideo());
        EXPECT_TRUE(missingToken(site));
        EXPECT_EQ(credentialStore->loads, 0) << "the keychain is not asked";
    }
    {
        SCOPED_TRACE("the keychain cannot say at launch");
        credentialStore = std::make_shared<CountingCredentialStore>(credentials());
        credentialStore->failsQuestions = true;
        EXPECT_EQ(make().credentials(), SiteWorkspace::CredentialStatus::missing());
    }
    {
        SCOPED_TRACE("the item went away after launch");
        credentialStore = std::make_shared<CountingCredentialStore>(credentials());
        auto& site = make();
        credentialStore->credentials_.reset();
        EXPECT_TRUE(missingToken(site));
        EXPECT_EQ(site.credentials(), SiteWorkspace::CredentialStatus::missing());
        EXPECT_TRUE(missingToken(site));
        EXPECT_EQ(credentialStore->loads, 1) << "not asked again";
    }
    {
        SCOPED_TRACE("a failed read is tried again");
        credentialStore = std::make_shared<CountingCredentialStore>(credentials());
        credentialStore->failsReads = true;
        auto& site = make();
        EXPECT_THROW(site.bucketAccess(), std::runtime_error);
        EXPECT_EQ(site.credentials(), SiteWorkspace::CredentialStatus::stored());
        credentialStore->failsReads = false;
        EXPECT_EQ(site.currentCredentials(), credentials());
        EXPECT_EQ(credentialStore->loads, 2);
    }
}

TEST_F(Workspace, TheUploadLimitStartsAtTheDefaultAndIsAlwaysPassedOn) {
    auto& site = make();
    EXPECT_EQ(site.flow()->uploadLimit(), UploadLimit::megabitsPerSecond(50));
    EXPECT_EQ(publish->limits(), std::vector<UploadLimit>{UploadLimit::megabitsPerSecond(50)});

    QSignalSpy changed(site.flow(), &PublishFlow::uploadLimitChanged);
    site.flow()->setUploadLimit(UploadLimit::megabitsPerSecond(50));
    EXPECT_EQ(changed.count(), 0);
    site.flow()->setUploadLimit(UploadLimit::unlimited());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(publish->limits(),
              (std::vector<UploadLimit>{UploadLimit::megabitsPerSecond(50), UploadLimit::megabitsPerSecond(50),
                                        UploadLimit::unlimited()}));
}

TEST_F(Workspace, CanOpenAVideoOnlyWhenNothingIsInWorkAndNoBatchRuns) {
    for (const auto& [name, screen] : screens()) {
        SCOPED_TRACE(name);
        auto& site = make(screen);
        const bool idle = screen.is<Screen::Start>() || screen.is<PublishedState>() || screen.is<Failure>();
        EXPECT_EQ(site.flow()->canOpenVideo(), idle);
        QuarloTest::setBulkUploadRunning(site, true);
        EXPECT_FALSE(site.flow()->canOpenVideo());
        EXPECT_TRUE(site.isBatchRunning());
        QuarloTest::setBulkUploadRunning(site, false);
        QuarloTest::setVimeoSyncRunning(site, true);
        EXPECT_FALSE(site.flow()->canOpenVideo());
    }
}

TEST_F(Workspace, RecordsTheSiteAndTheCheckAndSavesEachChange) {
    auto& site = make();
    QSignalSpy changed(&site, &SiteWorkspace::localChanged);
    site.recordSite(local.settings);
    EXPECT_TRUE(host->saved.empty());
    EXPECT_EQ(changed.count(), 0);

    auto settings = local.settings;
    settings.pagePath = "films";
    site.recordSite(settings);
    EXPECT_EQ(site.local().settings, settings);
    ASSERT_EQ(host->saved.size(), 1u);
    EXPECT_EQ(host->saved.back(), site.local());
    EXPECT_EQ(changed.count(), 1);

    site.recordAppVersionCheck();
    EXPECT_EQ(site.local().lastCheckedAppVersion, "2.1 (40)");
    EXPECT_EQ(host->saved.back(), site.local());
}

TEST_F(Workspace, StoringANewTokenReplacesTheSiteOnlyForAnotherAccountOrBucket) {
    struct Case {
        const char* name;
        SiteSettings site;
        bool replaces;
    };
    auto renamed = local.settings;
    renamed.pagePath = "elsewhere";
    const Case cases[] = {
        {"same account and bucket", renamed, false},
        {"another bucket", site("account-1", "other"), true},
        {"another account", site("account-2", "media"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host = std::make_shared<HostRecord>();
        credentialStore = std::make_shared<CountingCredentialStore>(credentials());
        auto& site = make();
        const auto renewed = credentials("token-2");
        awaitTask(SiteWorkspace::storeDailyToken(&site, BucketAccess{c.site, renewed}));
        EXPECT_EQ(site.credentials(), SiteWorkspace::CredentialStatus::loaded(renewed));
        EXPECT_EQ(credentialStore->credentials_, renewed);
        EXPECT_EQ(site.local().settings, c.replaces ? c.site : local.settings);
        EXPECT_EQ(host->saved.size(), c.replaces ? 1u : 0u);
    }

    // A failed save changes nothing.
    credentialStore = std::make_shared<CountingCredentialStore>(credentials());
    credentialStore->failsSaves = true;
    auto& site = make();
    EXPECT_THROW(awaitTask(SiteWorkspace::storeDailyToken(
                     &site, BucketAccess{this->site("account-2", "x"), credentials("token-3")})),
                 std::runtime_error);
    EXPECT_THROW(
        awaitTask(SiteWorkspace::install(&site, BucketAccess{this->site("account-2", "x"), credentials("token-3")})),
        std::runtime_error);
    EXPECT_EQ(site.credentials(), SiteWorkspace::CredentialStatus::stored());
    EXPECT_EQ(site.local(), local);

    // Installing again always takes the new settings.
    credentialStore->failsSaves = false;
    host->saved.clear();
    awaitTask(SiteWorkspace::install(&site, BucketAccess{renamed, credentials("token-3")}));
    EXPECT_EQ(site.local().settings, renamed);
    EXPECT_EQ(host->saved.size(), 1u);
    EXPECT_EQ(site.credentials(), SiteWorkspace::CredentialStatus::loaded(credentials("token-3")));
}

TEST_F(Workspace, ForgettingTheSiteIsRefusedWhileAVideoIsReadOrPublishedOrABatchRuns) {
    for (const auto& [name, screen] : screens()) {
        SCOPED_TRACE(name);
        credentialStore = std::make_shared<CountingCredentialStore>(credentials());
        host = std::make_shared<HostRecord>();
        auto& site = make(screen);
        const bool busy = screen.isBusy();
        if (busy) {
            EXPECT_THROW(awaitTask(SiteWorkspace::forgetSite(&site)), SettingsError);
            EXPECT_TRUE(credentialStore->credentials_) << "nothing is deleted";
            EXPECT_TRUE(host->removed.empty());
        } else {
            QuarloTest::setVimeoSyncRunning(site, true);
            EXPECT_THROW(awaitTask(SiteWorkspace::forgetSite(&site)), SettingsError);
            QuarloTest::setVimeoSyncRunning(site, false);
            awaitTask(SiteWorkspace::forgetSite(&site));
            EXPECT_EQ(host->removed, std::vector<SiteID>{local.id});
        }
        site.flow()->setUpAgain();
        EXPECT_EQ(host->setUpAgain.size(), busy ? 0u : 1u);
    }
}

TEST_F(Workspace, ForgettingTheSiteDeletesWhatThisComputerKeepsOfIt) {
    const QuarloTest::TempDir temp;
    cacheFolder = temp.path() / "site-1";
    std::filesystem::create_directories(*cacheFolder);
    std::ofstream(*cacheFolder / "library.json") << "{}";
    setupTokens->saveToken(SetupToken{"account-token"});
    vimeoTokens->saveToken("vimeo-token");
    vimeoSelections->saveSelection(VimeoSelection{}, "key");
    auto& site = make();

    awaitTask(SiteWorkspace::forgetSite(&site));
    EXPECT_FALSE(credentialStore->credentials_);
    EXPECT_FALSE(setupTokens->hasToken());
    EXPECT_FALSE(vimeoTokens->loadToken());
    EXPECT_TRUE(vimeoSelections->stored.empty());
    EXPECT_EQ(library->cacheClears, 1);
    EXPECT_FALSE(std::filesystem::exists(*cacheFolder));
    EXPECT_EQ(site.credentials(), SiteWorkspace::CredentialStatus::missing());
    EXPECT_EQ(host->removed, std::vector<SiteID>{local.id});

    // A keychain deletion that fails stops the removal; the site stays.
    credentialStore = std::make_shared<CountingCredentialStore>(credentials());
    credentialStore->failsDeletes = true;
    host = std::make_shared<HostRecord>();
    auto& other = make();
    EXPECT_THROW(awaitTask(SiteWorkspace::forgetSite(&other)), std::runtime_error);
    EXPECT_TRUE(host->removed.empty());
    EXPECT_EQ(other.credentials(), SiteWorkspace::CredentialStatus::stored());
    EXPECT_NO_THROW(other.bucketAccess()) << "a removal that stopped short lets go of the site";
}

TEST_F(Workspace, ASiteOnItsWayOffThisComputerStartsNoNewWork) {
    std::promise<void> looked;
    auto goOn = looked.get_future().share();
    std::atomic<bool> deleting = false;
    credentialStore->whileDeleting = [&deleting, goOn] {
        deleting = true;
        goOn.wait_for(5s);
    };
    auto& site = make();
    std::optional<Outcome<void>> forgotten;
    auto task = QuarloCore::spawn<void>(
        SiteWorkspace::forgetSite(&site), [&](Outcome<void> outcome) { forgotten = std::move(outcome); },
        boost::asio::any_io_executor(mainExecutor()));
    ASSERT_TRUE(processUntil([&] { return deleting.load(); }, 5s));
    // While the keyring is asked, the site gives its bucket access to no new work.
    EXPECT_THROW(site.bucketAccess(), SettingsError);
    looked.set_value();
    ASSERT_TRUE(processUntil([&] { return forgotten.has_value(); }, 5s));
    EXPECT_TRUE(forgotten->succeeded());
    EXPECT_EQ(host->removed, std::vector<SiteID>{local.id});
}

TEST_F(Workspace, StoredDailyTokenReadsTheStoreWhateverTheStateAndFailsToNone) {
    auto& site = make();
    EXPECT_EQ(site.storedDailyToken(), credentials());
    EXPECT_EQ(site.storedDailyToken(), credentials());
    EXPECT_EQ(credentialStore->loads, 2);
    credentialStore->failsReads = true;
    EXPECT_EQ(site.storedDailyToken(), std::nullopt);
}

TEST(SettingsError, DescribesEachCase) {
    const std::pair<SettingsError, const char*> cases[] = {
        {SettingsError::notSetUp(), "Set up Quarlo on this computer first."},
        {SettingsError::missingToken(),
         "Quarlo cannot find the R2 API Token of this site in the keyring. Set up the site again."},
        {SettingsError::busy(), "Wait until the current video is published, then try again."},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.description(), text);
    EXPECT_FALSE(SettingsError::busy() == SettingsError::notSetUp());
}

} // namespace
