#include "library/catalog_model.h"
#include "library/library_model.h"
#include "settings/site_model.h"
#include "simulation/fake_catalog_service.h"
#include "simulation/fake_setup_service.h"
#include "stores/local_settings_store.h"
#include "support/app/app_fixtures.h"
#include "support/app/event_loop.h"
#include "support/app/workspace_fixture.h"
#include "workspace/app_model.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

using namespace Quarlo;
using namespace QuarloTest;
using namespace std::chrono_literals;
using Quarlo::Testing::processUntil;

namespace {

struct AppModelTest : testing::Test {
    TempDir dir;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(dir / "defaults.ini");
    std::shared_ptr<LocalSettingsStore> store = std::make_shared<LocalSettingsStore>(defaults, "settings");
    InMemorySites sites;
    std::shared_ptr<JoiningSetupService> setup = std::make_shared<JoiningSetupService>();

    LocalSite a = localSite("a", siteSettings("acc", "bucket-a", "  Site A \n"));
    LocalSite b = localSite("b", siteSettings("acc", "bucket-b", "", "b.example.com"));

    std::unique_ptr<AppModel> launch(Screen first = Screen::start()) {
        AppServices services{setup, store, "Test Computer", "1.4 (27)", nullptr, sites.factory()};
        return std::make_unique<AppModel>(std::move(services), 400ms, 20s, std::move(first));
    }
    void storeSites(std::vector<LocalSite> list, std::vector<SiteID> lastOpen = {}) {
        LocalSettings settings;
        settings.sites = std::move(list);
        settings.lastOpenLibraries = std::move(lastOpen);
        store->save(settings);
    }
    // The stored sites, the one named keeping its credentials in `credentials`.
    std::unique_ptr<AppModel> launchWith(const SiteID& site, std::shared_ptr<CredentialStore> credentials) {
        SiteServicesFactory factory = [site, credentials, base = sites.factory()](const SiteID& id, bool isLegacy) {
            SiteServices services = base(id, isLegacy);
            if (id == site) services.credentials = credentials;
            return services;
        };
        AppServices services{setup, store, "Test Computer", "1.4 (27)", nullptr, std::move(factory)};
        return std::make_unique<AppModel>(std::move(services), 400ms, 20s, Screen::start());
    }
    static std::vector<SiteID> ids(const std::vector<SiteWorkspace*>& workspaces) {
        std::vector<SiteID> result;
        for (auto* workspace : workspaces) result.push_back(workspace->id());
        return result;
    }
    static void setRunning(SetupModel& model, bool running) {
        SetupRun run = QuarloTest::setupRunOf(model);
        run.isRunning = running;
        model.setStage(SetupModel::Stage::run(std::move(run)));
    }
    static void runRunning(SetupModel& model) { setRunning(model, true); }
    static Outcome<SiteID> joinNow(AppModel& app, const std::string& code) {
        std::optional<Outcome<SiteID>> result;
        app.join(code, [&](Outcome<SiteID> outcome) { result = std::move(outcome); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
        return result.value_or(Outcome<SiteID>{});
    }
    static std::string failureText(const Outcome<SiteID>& outcome) {
        try {
            std::rethrow_exception(outcome.error);
        } catch (const std::exception& error) {
            return error.what();
        }
    }
};

TEST_F(AppModelTest, ALaunchWithoutSitesOpensTheSetupOfANewSiteUnderALowerCaseID) {
    auto app = launch();
    EXPECT_TRUE(app->workspaces().empty());
    EXPECT_TRUE(app->librariesToOpen().empty());
    ASSERT_TRUE(app->setup());
    EXPECT_TRUE(app->setup()->isNewSite);
    const std::string id = app->setup()->site.value;
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(QString::fromStdString(id).toLower().toStdString(), id);
    EXPECT_EQ(store->load().unfinishedSetup, app->setup()->site);
    EXPECT_EQ(app->setup()->model->stage(), SetupModel::Stage::beforeYouBegin());
    EXPECT_EQ(app->setup()->model->computerName(), "Test Computer");

    // A second call keeps the open setup; a relaunch reuses the set-aside id.
    const auto model = app->setup()->model;
    app->setUpNewSite();
    EXPECT_EQ(app->setup()->model, model);
    auto again = launch();
    EXPECT_EQ(again->setup()->site.value, id);
}

TEST_F(AppModelTest, WorkspacesFollowTheStoredSitesWithTheFirstScreenAndTheEarlierSetupFlag) {
    LocalSettings settings;
    settings.sites = {a, b};
    settings.legacySite = b.id;
    store->save(settings);
    const Screen failed = Screen::failed(Failure{"Publishing Failed", "No bucket.", std::nullopt, {}});
    auto app = launch(failed);
    EXPECT_EQ(ids(app->workspaces()), (std::vector<SiteID>{a.id, b.id}));
    EXPECT_EQ(app->workspaces()[0]->flow()->screen(), failed);
    EXPECT_EQ(app->workspaces()[1]->flow()->screen(), Screen::start());
    EXPECT_EQ(sites.calls, (std::vector<InMemorySites::Call>{{a.id, false}, {b.id, true}}));
    EXPECT_FALSE(app->setup());
    EXPECT_EQ(app->workspace(b.id), app->workspaces()[1]);
    EXPECT_EQ(app->workspace(SiteID{"x"}), nullptr);
}

TEST_F(AppModelTest, LibrariesToOpenAndTheRememberedOpenLibraries) {
    storeSites({a, b}, {b.id, SiteID{"x"}});
    EXPECT_EQ(launch()->librariesToOpen(), std::vector<SiteID>{b.id});
    storeSites({a, b});
    auto app = launch();
    EXPECT_EQ(app->librariesToOpen(), std::vector<SiteID>{a.id});

    app->libraryDidOpen(a.id);
    app->libraryDidOpen(b.id);
    app->libraryDidOpen(a.id);
    EXPECT_EQ(app->openLibraries(), (std::vector<SiteID>{b.id, a.id}));
    EXPECT_EQ(store->load().lastOpenLibraries, (std::vector<SiteID>{b.id, a.id}));

    // Closing every window never stores an empty list.
    app->libraryDidClose(a.id);
    app->libraryDidClose(b.id);
    EXPECT_TRUE(app->openLibraries().empty());
    EXPECT_EQ(store->load().lastOpenLibraries, std::vector<SiteID>{b.id});

    // The windows that close while quitting stay in the list.
    app->libraryDidOpen(a.id);
    app->libraryDidOpen(b.id);
    app->setQuitting();
    app->libraryDidClose(a.id);
    app->libraryDidClose(b.id);
    EXPECT_EQ(store->load().lastOpenLibraries, (std::vector<SiteID>{a.id, b.id}));
}

TEST_F(AppModelTest, RemovingTheOnlySiteSavesOpensANewSetupAndClearsTheEarlierSetup) {
    LocalSettings settings;
    settings.sites = {a};
    settings.legacySite = a.id;
    settings.lastOpenLibraries = {a.id};
    store->save(settings);
    auto app = launch();
    QPointer<SiteWorkspace> workspace = app->workspaces()[0];
    QSignalSpy changed(app.get(), &AppModel::workspacesChanged);

    app->removeSite(a.id);
    const LocalSettings saved = store->load();
    EXPECT_TRUE(saved.sites.empty());
    EXPECT_TRUE(saved.lastOpenLibraries.empty());
    EXPECT_FALSE(saved.legacySite);
    EXPECT_TRUE(app->workspaces().empty());
    EXPECT_EQ(changed.count(), 1);
    ASSERT_TRUE(app->setup());
    EXPECT_TRUE(app->setup()->isNewSite);
    EXPECT_EQ(saved.unfinishedSetup, app->setup()->site);
    // The workspace goes once its own call has returned.
    EXPECT_TRUE(QTest::qWaitFor([&] { return workspace.isNull(); }, 2000));

    // A removal of an unknown site changes no list.
    app->removeSite(SiteID{"nope"});
    EXPECT_TRUE(app->setup());
}

TEST_F(AppModelTest, ReportsOfAWorkspaceAndTheUploadSettingsAreSaved) {
    storeSites({a, b});
    auto app = launch();
    LocalSite changed = b;
    changed.lastVisibility = Visibility::unlisted;
    app->workspaces()[1]->host().save(changed);
    app->workspaces()[0]->host().recordUploadRate(1.5e6);
    app->setDefaultUploadLimit(UploadLimit::megabitsPerSecond(20));
    const LocalSettings saved = store->load();
    EXPECT_EQ(saved.sites, (std::vector<LocalSite>{a, changed}));
    EXPECT_EQ(saved.lastUploadRate, 1.5e6);
    EXPECT_EQ(saved.defaultUploadLimit, UploadLimit::megabitsPerSecond(20));
    EXPECT_EQ(app->workspaces()[0]->host().macSettings(), saved);
    // The limit of existing workspaces stays.
    EXPECT_EQ(app->workspaces()[0]->flow()->uploadLimit(), UploadLimit::unlimited());

    QSignalSpy tab(app.get(), &AppModel::settingsTabChanged);
    app->setSettingsTab(SettingsTab::uploads);
    EXPECT_EQ(tab.count(), 0);
    app->setSettingsTab(SettingsTab::updates);
    EXPECT_EQ(tab.count(), 1);
}

TEST_F(AppModelTest, WorkInProgressFollowsTheScreenTheBatchesAndTheSetupRun) {
    storeSites({a});
    EXPECT_FALSE(launch(Screen::failed(Failure{"Publishing Failed", "x", std::nullopt, {}}))->hasWorkInProgress());
    auto app = launch(Screen::inspecting("/videos/a.mov"));
    EXPECT_TRUE(app->hasWorkInProgress());
    EXPECT_FALSE(app->isSettingUpSite());

    auto idle = launch();
    EXPECT_FALSE(idle->hasWorkInProgress());
    QuarloTest::setBulkUploadRunning(*idle->workspaces()[0], true);
    EXPECT_TRUE(idle->hasWorkInProgress());
    // The end of a batch is a change a waiting relaunch hears of.
    int batchEnds = 0;
    idle->onNextObservedChange([&] { ++batchEnds; });
    QuarloTest::setBulkUploadRunning(*idle->workspaces()[0], false);
    EXPECT_EQ(batchEnds, 1);
    EXPECT_FALSE(idle->hasWorkInProgress());

    // An open edit window of the library counts, and its closing is heard of.
    const auto entry = Quarlo::Testing::WorkspaceFixture::publishedEntry("harbour", "The Harbour");
    idle->workspaces()[0]->library()->beginEditing(entry);
    EXPECT_TRUE(idle->hasWorkInProgress());
    int edits = 0;
    idle->onNextObservedChange([&] { ++edits; });
    idle->workspaces()[0]->library()->endEditing(entry);
    EXPECT_EQ(edits, 1);
    EXPECT_FALSE(idle->hasWorkInProgress());

    // A running setup, with its change told to a watcher once.
    idle->setUpNewSite();
    int told = 0;
    idle->onNextObservedChange([&] { ++told; });
    runRunning(*idle->setup()->model);
    EXPECT_TRUE(idle->isSettingUpSite());
    EXPECT_TRUE(idle->hasWorkInProgress());
    setRunning(*idle->setup()->model, false);
    EXPECT_FALSE(idle->isSettingUpSite());
    EXPECT_EQ(told, 1);
}

// Sites whose token is in the keyring and whose catalogue rebuilds on one simulated service.
struct AppModelCatalogueTest : AppModelTest {
    std::shared_ptr<FakeCatalogService> catalogue =
        std::make_shared<FakeCatalogService>(FakeCatalogService::Configuration{.latency = 1ms});
    std::unique_ptr<AppModel> launchWithTokens() {
        auto base = sites.factory();
        SiteServicesFactory factory = [base, catalogue = catalogue](const SiteID& id, bool isLegacy) {
            SiteServices services = base(id, isLegacy);
            services.credentials->saveCredentials(r2Credentials());
            services.catalog = catalogue;
            return services;
        };
        AppServices services{setup, store, "Test Computer", "1.4 (27)", nullptr, factory};
        return std::make_unique<AppModel>(std::move(services), 400ms, 20s, Screen::start());
    }
    bool savedDue() { return store->load().sites.at(0).catalogDue; }
};

TEST_F(AppModelCatalogueTest, AQuitRightAfterAPublishDuringARunRebuildsTheCatalogueFirst) {
    storeSites({a});
    auto app = launchWithTokens();
    SiteWorkspace& site = *app->workspaces()[0];
    CatalogModel* catalog = site.catalog();
    EXPECT_FALSE(app->finishCatalogsBeforeQuit([] { ADD_FAILURE() << "nothing is due"; }));

    // The first publish of a run rebuilds at once; the next waits behind the interval.
    setBulkUploadRunning(site, true);
    catalog->requestRebuild();
    ASSERT_TRUE(waitForCatalogue(site));
    EXPECT_FALSE(savedDue());
    catalog->requestRebuild();
    ASSERT_TRUE(catalog->waitingRebuild());
    setBulkUploadRunning(site, false);
    // The waiting rebuild is work in progress, and it is recorded on this computer.
    EXPECT_TRUE(app->hasWorkInProgress());
    EXPECT_TRUE(savedDue());

    bool quit = false;
    catalogue->setHeld(true);
    ASSERT_TRUE(app->finishCatalogsBeforeQuit([&] { quit = true; }));
    ASSERT_TRUE(processUntil([&] { return catalogue->heldRebuildCount() == 1; }, 5s));
    QTest::qWait(20);
    EXPECT_FALSE(quit) << "the quit waits for the rebuild";
    EXPECT_TRUE(app->hasWorkInProgress());
    catalogue->releaseHeldRebuilds();
    ASSERT_TRUE(processUntil([&] { return quit; }, 5s));
    EXPECT_EQ(catalogue->rebuildCount(), 2);
    EXPECT_FALSE(app->hasWorkInProgress());
    EXPECT_FALSE(savedDue());
}

TEST_F(AppModelCatalogueTest, ARebuildLeftDueRunsAtTheNextStartAndAFailedOneStaysDue) {
    a.catalogDue = true;
    storeSites({a, b});
    catalogue->setFailsRebuilds(true);
    {
        auto app = launchWithTokens();
        // Only the site that was left due rebuilds.
        ASSERT_TRUE(waitForCatalogue(*app->workspaces()[0]));
        EXPECT_EQ(catalogue->rebuildCount(), 1);
        EXPECT_FALSE(app->workspaces()[1]->madeCatalog());
        EXPECT_TRUE(savedDue());
    }
    catalogue->setFailsRebuilds(false);
    auto app = launchWithTokens();
    ASSERT_TRUE(waitForCatalogue(*app->workspaces()[0]));
    EXPECT_EQ(catalogue->rebuildCount(), 2);
    EXPECT_FALSE(savedDue());
    EXPECT_FALSE(app->hasWorkInProgress());
}

TEST_F(AppModelTest, TheDuplicateCheckComparesAccountAndBucket) {
    storeSites({a, b});
    auto app = launch();
    struct Case {
        std::string account, bucket;
        std::optional<SiteID> leavingOut;
        std::optional<std::string> refusedName;
    };
    const std::vector<Case> cases = {
        {"acc", "bucket-c", std::nullopt, std::nullopt}, {"other", "bucket-a", std::nullopt, std::nullopt},
        {"acc", "bucket-a", std::nullopt, "Site A"},     {"acc", "bucket-b", std::nullopt, "b.example.com"},
        {"acc", "bucket-a", a.id, std::nullopt},         {"acc", "bucket-b", a.id, "b.example.com"},
    };
    for (const Case& c : cases) {
        const BucketAccess access{siteSettings(c.account, c.bucket), r2Credentials()};
        try {
            app->ensureNotOnThisMac(access, c.leavingOut);
            EXPECT_FALSE(c.refusedName) << c.account << "/" << c.bucket;
        } catch (const SiteListError& error) {
            EXPECT_EQ(c.refusedName, error.name()) << c.account << "/" << c.bucket;
            EXPECT_EQ(error.description(), "This computer already has the site \u201c" + error.name() + "\u201d.");
        }
    }
}

TEST_F(AppModelTest, ANewSiteIsStoredInstalledAndFinishedThroughItsSetupModel) {
    storeSites({a});
    auto app = launch();
    app->setUpNewSite();
    ASSERT_TRUE(app->setup());
    const SiteID id = app->setup()->site;
    auto model = app->setup()->model;
    const BucketAccess access{siteSettings("acc", "bucket-new", "New"), r2Credentials("new")};

    EXPECT_FALSE(model->callbacks().storedDailyToken());
    // A site this computer has is refused before anything is stored.
    const BucketAccess duplicate{a.settings, r2Credentials("dup")};
    EXPECT_THROW(Testing::awaitTask(model->callbacks().storeDailyToken(duplicate)), SiteListError);
    EXPECT_FALSE(sites.made[id.value].credentials->loadCredentials());
    Testing::awaitTask(model->callbacks().storeDailyToken(access));
    EXPECT_EQ(model->callbacks().storedDailyToken(), access.credentials);

    Testing::awaitTask(model->callbacks().install(access));
    model->callbacks().finish();
    EXPECT_FALSE(app->setup());
    ASSERT_EQ(ids(app->workspaces()), (std::vector<SiteID>{a.id, id}));
    const LocalSettings saved = store->load();
    EXPECT_FALSE(saved.unfinishedSetup);
    ASSERT_EQ(saved.sites.size(), 2u);
    EXPECT_EQ(saved.sites[1].settings, access.site);
    EXPECT_EQ(saved.sites[1].lastVisibility, Visibility::public_);
    EXPECT_EQ(saved.sites[1].lastCheckedAppVersion, "1.4 (27)");

    // `finish` of a setup that was closed in the meantime changes nothing.
    model->callbacks().finish();
    EXPECT_FALSE(app->setup());
}

TEST_F(AppModelTest, AFailedCredentialSaveAddsNoSiteAndKeepsTheSetAsideID) {
    storeSites({});
    LocalSettings settings;
    settings.unfinishedSetup = SiteID{"kept"};
    store->save(settings);
    sites.failingSaves = {"kept"};
    auto app = launch();
    ASSERT_EQ(app->setup()->site, SiteID{"kept"});
    const BucketAccess access{siteSettings("acc", "bucket-new"), r2Credentials()};
    EXPECT_THROW(Testing::awaitTask(app->setup()->model->callbacks().install(access)), std::runtime_error);
    EXPECT_TRUE(app->workspaces().empty());
    EXPECT_EQ(store->load().unfinishedSetup, SiteID{"kept"});
    EXPECT_TRUE(store->load().sites.empty());
}

TEST_F(AppModelTest, ARunningSetupStaysOpenWhenClosedOrJoinedAroundAndAnIdleOneGivesWay) {
    setup->codes.insert_or_assign("code-x", BucketAccess{siteSettings("acc", "bucket-x", "X"), r2Credentials("x")});
    setup->codes.insert_or_assign("code-y", BucketAccess{siteSettings("acc", "bucket-y", "Y"), r2Credentials("y")});
    auto app = launch();
    const SiteID setAside = app->setup()->site;
    runRunning(*app->setup()->model);
    app->closeSetup();
    ASSERT_TRUE(app->setup());

    const Outcome<SiteID> joined = joinNow(*app, "code-x");
    ASSERT_TRUE(joined.succeeded()) << failureText(joined);
    EXPECT_TRUE(app->setup()); // running: it stays
    EXPECT_EQ(app->workspaces().size(), 1u);
    EXPECT_EQ(sites.made[joined.value->value].credentials->loadCredentials(), r2Credentials("x"));
    EXPECT_FALSE(store->load().sites[0].lastCheckedAppVersion);

    setRunning(*app->setup()->model, false);
    ASSERT_TRUE(joinNow(*app, "code-y").succeeded());
    EXPECT_FALSE(app->setup()); // idle: the new site's setup gives way
    EXPECT_EQ(store->load().unfinishedSetup, setAside);
}

TEST_F(AppModelTest, JoiningASiteThisComputerHasFailsAndOverlappingJoinsAddItOnce) {
    setup->codes.insert_or_assign("code-a", BucketAccess{a.settings, r2Credentials("a")});
    storeSites({a});
    auto app = launch();
    const Outcome<SiteID> refused = joinNow(*app, "code-a");
    EXPECT_EQ(failureText(refused), "This computer already has the site \u201cSite A\u201d.");
    EXPECT_EQ(sites.calls.size(), 1u); // no services, no stored credentials, for the refused site
    EXPECT_EQ(failureText(joinNow(*app, "nonsense")), "bad code");

    setup->codes.insert_or_assign("code-n", BucketAccess{siteSettings("acc", "bucket-n", "N"), r2Credentials("n")});
    std::vector<Outcome<SiteID>> outcomes;
    app->join("code-n", [&](Outcome<SiteID> outcome) { outcomes.push_back(outcome); });
    app->join("code-n", [&](Outcome<SiteID> outcome) { outcomes.push_back(outcome); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.size() == 2; }, 5000));
    EXPECT_NE(outcomes[0].succeeded(), outcomes[1].succeeded());
    EXPECT_EQ(app->workspaces().size(), 2u);
}

// Both joins of one site write their keyring items before either adds the site.
class MeetingCredentialStore : public InMemoryCredentialStore {
public:
    explicit MeetingCredentialStore(std::shared_ptr<std::atomic<int>> saves) : saves_(std::move(saves)) {}
    void saveCredentials(const R2Credentials& credentials) override {
        InMemoryCredentialStore::saveCredentials(credentials);
        ++*saves_;
        const auto limit = std::chrono::steady_clock::now() + 5s;
        while (*saves_ < 2 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
    }

private:
    std::shared_ptr<std::atomic<int>> saves_;
};

TEST_F(AppModelTest, TheLoserOfOverlappingJoinsLeavesNoKeyringItem) {
    setup->codes.insert_or_assign("code-n", BucketAccess{siteSettings("acc", "bucket-n", "N"), r2Credentials("n")});
    auto saves = std::make_shared<std::atomic<int>>(0);
    std::map<std::string, std::shared_ptr<CredentialStore>> stores;
    auto base = sites.factory();
    SiteServicesFactory factory = [&, base](const SiteID& id, bool isLegacy) {
        SiteServices services = base(id, isLegacy);
        services.credentials = std::make_shared<MeetingCredentialStore>(saves);
        stores[id.value] = services.credentials;
        return services;
    };
    auto app = std::make_unique<AppModel>(AppServices{setup, store, "Test Computer", "1.4 (27)", nullptr, factory},
                                          400ms, 20s, Screen::start());
    std::vector<Outcome<SiteID>> outcomes;
    app->join("code-n", [&](Outcome<SiteID> outcome) { outcomes.push_back(outcome); });
    app->join("code-n", [&](Outcome<SiteID> outcome) { outcomes.push_back(outcome); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.size() == 2; }, 10000));
    ASSERT_EQ(*saves, 2);
    ASSERT_NE(outcomes[0].succeeded(), outcomes[1].succeeded());
    const SiteID winner = outcomes[0].succeeded() ? *outcomes[0].value : *outcomes[1].value;
    ASSERT_EQ(ids(app->workspaces()), std::vector<SiteID>{winner});
    // Of the two items written, only the winner's is left.
    for (const auto& [id, credentials] : stores) EXPECT_EQ(credentials->hasCredentials(), id == winner.value) << id;
}

// A keyring item of a site that is read on the core pool and answers once it is let go: with
// its credentials, or with the failure of a keyring that stayed locked.
class HeldCredentialStore : public InMemoryCredentialStore {
public:
    bool mayWait() const override { return true; }
    std::optional<R2Credentials> loadCredentials() override {
        std::unique_lock lock(mutex_);
        answered_.wait(lock, [this] { return answer_.has_value(); });
        if (!*answer_) throw std::runtime_error("The keyring stayed locked.");
        return InMemoryCredentialStore::loadCredentials();
    }
    void answer(bool reads) {
        {
            std::lock_guard lock(mutex_);
            answer_ = reads;
        }
        answered_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable answered_;
    std::optional<bool> answer_;
};

// Sites a and b share an account. While b's token is not known (its read runs, or failed),
// a's list offers no token to revoke, for any may be b's; once known, b's is marked and kept.
TEST_F(AppModelTest, NoTokenIsOfferedToRevokeWhileAnotherSitesTokenOfTheAccountIsNotKnown) {
    const R2Credentials held{"token-of-b", "key-b", "secret-b", std::nullopt};
    const QuarloToken ofB{held.tokenID, "Quarlo – Test Computer", std::nullopt};
    const QuarloToken ofNoSite{"token-of-ann", "Quarlo – Ann", std::nullopt};
    for (const bool reads : {true, false}) {
        SCOPED_TRACE(reads ? "the read ends" : "the read fails");
        storeSites({a, b});
        auto storeOfB = std::make_shared<HeldCredentialStore>();
        storeOfB->saveCredentials(held);
        auto app = launchWith(b.id, storeOfB);
        SiteModel* site = app->workspace(a.id)->site();
        QSignalSpy known(site, &SiteModel::otherSitesTokensChanged);
        ASSERT_TRUE(app->workspace(b.id)->isReadingCredentials());
        for (const QuarloToken& token : {ofB, ofNoSite}) {
            EXPECT_FALSE(site->canRevoke(token)) << token.id << " offered while b's token is read";
            EXPECT_FALSE(site->isOtherSiteToken(token)) << token.id;
        }
        storeOfB->answer(reads);
        ASSERT_TRUE(processUntil([&] { return !app->workspace(b.id)->isReadingCredentials(); }, 5s));
        EXPECT_GE(known.count(), 1);
        EXPECT_FALSE(site->canRevoke(ofB)) << "offered after the read " << (reads ? "ended" : "failed");
        EXPECT_EQ(site->isOtherSiteToken(ofB), reads);
        EXPECT_EQ(site->canRevoke(ofNoSite), reads);
    }
    // A site of another account holds none of the tokens listed, known or not.
    LocalSite elsewhere = localSite("c", siteSettings("other-account", "bucket-c", "C"));
    storeSites({a, elsewhere});
    auto storeOfC = std::make_shared<HeldCredentialStore>();
    auto app = launchWith(elsewhere.id, storeOfC);
    ASSERT_TRUE(app->workspace(elsewhere.id)->isReadingCredentials());
    EXPECT_TRUE(app->workspace(a.id)->site()->canRevoke(ofNoSite));
    storeOfC->answer(true);
    ASSERT_TRUE(processUntil([&] { return !app->workspace(elsewhere.id)->isReadingCredentials(); }, 5s));
}

TEST_F(AppModelTest, SettingUpASiteAgainChecksTheOtherSitesAndFinishesItsOwnSetup) {
    storeSites({a, b});
    auto app = launch();
    app->workspaces()[0]->host().setUpAgain(a.id);
    ASSERT_TRUE(app->setup());
    EXPECT_FALSE(app->setup()->isNewSite);
    auto model = app->setup()->model;
    // Another setup call leaves this one.
    app->setUpNewSite();
    app->setUpAgain(b.id);
    EXPECT_EQ(app->setup()->model, model);

    EXPECT_NO_THROW(
        Testing::awaitTask(model->callbacks().storeDailyToken(BucketAccess{a.settings, r2Credentials("renewed")})));
    EXPECT_EQ(sites.made[a.id.value].credentials->loadCredentials(), r2Credentials("renewed"));
    try {
        Testing::awaitTask(model->callbacks().install(BucketAccess{b.settings, r2Credentials()}));
        ADD_FAILURE() << "the site of b was accepted for a";
    } catch (const SiteListError& error) {
        EXPECT_EQ(error.name(), "b.example.com");
    }
    model->callbacks().finish();
    EXPECT_FALSE(app->setup());
    EXPECT_EQ(store->load().sites[0].lastCheckedAppVersion, "1.4 (27)");
}

TEST_F(AppModelTest, TheCommandWorkspaceIsTheFocusedOneElseTheOnlyOne) {
    storeSites({a, b});
    auto two = launch();
    SiteWorkspace* second = two->workspaces()[1];
    EXPECT_EQ(two->commandWorkspace(second), second);
    EXPECT_EQ(two->commandWorkspace(nullptr), nullptr);
    two->removeSite(b.id);
    EXPECT_EQ(two->commandWorkspace(second), two->workspaces()[0]); // gone: the only one
    two->removeSite(a.id);
    EXPECT_EQ(two->commandWorkspace(nullptr), nullptr);
}

} // namespace

TEST_F(AppModelTest, ARealSetupRunHoldsTheQuitGuardAndItsEndInstallsTheNewSite) {
    const CloudflareZone zone{"z1", "example.com"};
    FakeSetupService::State state;
    state.accounts.push_back(FakeSetupService::Account{{"acc", "Studio"}, {zone}, {}, true});
    auto gate = std::make_shared<SleepGate>();
    auto fake = std::make_shared<FakeSetupService>(FakeSetupService::Configuration{0ms, 0ms, "1.4.0"}, std::move(state),
                                                   gatedSleep(gate));
    AppServices services{fake, store, "Test Computer", "1.4 (27)", nullptr, sites.factory()};
    AppModel app(std::move(services), 400ms, 20s, Screen::start());
    ASSERT_TRUE(app.setup());
    const SiteID id = app.setup()->site;
    SetupModel& model = *app.setup()->model;

    model.begin();
    model.setTokenText("cfat_a-token-of-enough-characters");
    model.checkToken();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.stage().choice() && model.stage().choice()->plan(); }, 5000));
    gate->held = true;
    const int waits = gate->waits;
    int told = 0;
    app.onNextObservedChange([&] { ++told; });
    model.setUpSite();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->waits > waits; }, 5000));
    EXPECT_TRUE(app.isSettingUpSite());
    EXPECT_TRUE(app.hasWorkInProgress());
    EXPECT_EQ(told, 1);
    app.closeSetup();
    EXPECT_TRUE(app.setup()) << "a running setup stays open";

    gate->held = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.setup(); }, 5000));
    EXPECT_FALSE(app.isSettingUpSite());
    ASSERT_EQ(ids(app.workspaces()), std::vector<SiteID>{id});
    const LocalSettings saved = store->load();
    EXPECT_FALSE(saved.unfinishedSetup);
    ASSERT_EQ(saved.sites.size(), 1u);
    EXPECT_EQ(saved.sites[0].settings.bucket, "quarlo-media");
    EXPECT_EQ(saved.sites[0].settings.pageHost.name(), "watch.example.com");
    EXPECT_TRUE(sites.made[id.value].credentials->loadCredentials());
}
