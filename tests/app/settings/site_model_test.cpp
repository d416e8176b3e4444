#include "site_model_fixture.h"

#include <QSignalSpy>

using namespace Quarlo;
using namespace Quarlo::Testing;
using namespace std::chrono_literals;
using Part = SiteModel::Draft::Part;

namespace {

const std::string missingTokenText =
    "Quarlo cannot find the R2 API Token of this site in the keyring. Set up the site again.";
const std::string noSetupTokenText =
    "This computer has no Cloudflare Account API Token. Use a computer that has the Cloudflare Account API Token, or set up "
    "this computer again.";

class SiteModelTest : public ::testing::Test, protected SiteModelFixture {
protected:
    SitePages bucketPages() const { return sitePages(record.settings); }
    std::vector<SitePages> pageSaves() const { return service->state().sitePagesRequests; }
};

} // namespace

TEST_F(SiteModelTest, StartsFromTheStoredSettingsAndReadsTheRecord) {
    auto& site = make();
    EXPECT_EQ(site.siteRead(), SiteModel::SiteRead::notRead());
    EXPECT_EQ(site.saved(), sitePages(storedSettings()));
    EXPECT_EQ(site.draft(), SiteModel::Draft::fromPages(sitePages(storedSettings())));
    EXPECT_TRUE(site.hasSetupToken());
    for (const Part part : SiteModel::Draft::allParts()) EXPECT_FALSE(site.hasChanges(part));

    std::vector<SiteModel::SiteRead> reads;
    QObject::connect(&site, &SiteModel::siteReadChanged, [&] { reads.push_back(site.siteRead()); });
    await(site.read());
    EXPECT_EQ(reads, (std::vector{SiteModel::SiteRead::reading(), SiteModel::SiteRead::read(record)}));
    EXPECT_EQ(site.saved(), bucketPages());
    EXPECT_EQ(site.draft().homePage.title, "Studio in the bucket") << "a part without edits takes the new values";
    EXPECT_EQ(state->recorded, std::vector{record.settings});
}

TEST_F(SiteModelTest, WithoutCredentialsNothingCanBeSavedAndTheReadFails) {
    state->credentials.reset();
    auto& site = make();
    EXPECT_EQ(site.saved(), std::nullopt);
    EXPECT_EQ(site.draft(), SiteModel::Draft::blank());
    EXPECT_EQ(site.draft().embeds, EmbedSettings::make(EmbedSettings::Sites::noSite, {}));
    auto draft = site.draft();
    draft.audioLoudness = AudioLoudness::original;
    site.setDraft(draft);
    for (const Part part : SiteModel::Draft::allParts()) {
        EXPECT_FALSE(site.hasChanges(part));
        EXPECT_FALSE(site.canSave(part));
    }
    EXPECT_EQ(site.saveWarnings(), SiteModel::SaveWarnings{});

    await(site.read());
    EXPECT_EQ(site.siteRead(), SiteModel::SiteRead::failed(missingTokenText));
    EXPECT_TRUE(state->recorded.empty());
    EXPECT_EQ(service->state().sitePagesRequests.size(), 0u);
}

TEST_F(SiteModelTest, AFailedOrCancelledReadKeepsTheStoredSettings) {
    auto& site = make();
    service->withState([](auto& s) { s.sites.clear(); });
    await(site.read());
    EXPECT_EQ(site.siteRead(), SiteModel::SiteRead::failed("The bucket “site” has no site settings."));
    EXPECT_EQ(site.saved(), sitePages(storedSettings()));

    const auto held = holdSleep();
    const auto reading = start(site.read());
    EXPECT_TRUE(processUntil([&] { return site.siteRead() == SiteModel::SiteRead::reading(); }));
    reading.cancel();
    reading.wait();
    held.release();
    EXPECT_EQ(site.siteRead(), SiteModel::SiteRead::notRead());
}

TEST_F(SiteModelTest, OnlyTheNewestReadStoresItsOutcome) {
    auto& site = make();
    const auto held = holdSleep();
    const auto first = start(site.read());
    waitForSleeps(1);
    await(site.read());
    EXPECT_EQ(site.siteRead(), SiteModel::SiteRead::read(record));

    service->withState([](auto& s) { s.sites.begin()->second.settings.homePage.title = "Later"; });
    held.release();
    first.wait();
    EXPECT_EQ(site.siteRead(), SiteModel::SiteRead::read(record)) << "the first read's result is dropped";
    EXPECT_EQ(site.draft().homePage.title, "Studio in the bucket");
    EXPECT_EQ(state->recorded.size(), 1u);
}

TEST_F(SiteModelTest, PageFolderNormalisation) {
    struct Case {
        const char* typed;
        bool changes;
        bool canSave;
        bool warnsFolder;
    };
    const Case cases[] = {
        {"watch", false, false, false}, {"  /watch/ \n", false, false, false}, {"watch/more", true, true, true},
        {"", true, true, true},         {"Watch", true, false, false},         {"wat--ch", true, false, false},
    };
    auto& site = make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto draft = site.draft();
        draft.pageFolder = c.typed;
        site.setDraft(draft);
        EXPECT_EQ(site.hasChanges(Part::pages), c.changes);
        EXPECT_EQ(site.canSave(Part::pages), c.canSave);
        EXPECT_EQ(site.saveWarnings().changesPageFolder, c.warnsFolder);
        EXPECT_FALSE(site.hasChanges(Part::audio));
    }
}

TEST_F(SiteModelTest, SavingThePagesPartNormalisesWhatWasTyped) {
    auto& site = make();
    await(site.read());
    auto draft = site.draft();
    draft.pageFolder = " /films/new/ ";
    draft.homePage.title = "  New title \n";
    draft.homePage.isPublic = true;
    site.setDraft(draft);
    EXPECT_EQ(site.saveWarnings(), (SiteModel::SaveWarnings{true, true}));

    std::vector<std::optional<Part>> saving;
    QObject::connect(&site, &SiteModel::savingChanged, [&] { saving.push_back(site.saving()); });
    await(site.save(Part::pages));
    EXPECT_EQ(saving, (std::vector<std::optional<Part>>{Part::pages, std::nullopt}));

    ASSERT_EQ(pageSaves().size(), 1u);
    const SitePages sent = pageSaves()[0];
    EXPECT_EQ(sent.pagePath, "films/new");
    EXPECT_EQ(sent.homePage.title, "New title");
    EXPECT_EQ(sent.audioLoudness, bucketPages().audioLoudness);
    EXPECT_TRUE(service->state().corsRequests.empty());

    EXPECT_EQ(site.saved(), sent);
    EXPECT_EQ(site.draft().pageFolder, "films/new");
    EXPECT_EQ(site.draft().homePage.title, "New title");
    EXPECT_FALSE(site.hasChanges(Part::pages));
    EXPECT_EQ(site.siteRead(), SiteModel::SiteRead::read(service->state().sites.begin()->second));
    EXPECT_EQ(state->recorded.back().pagePath, "films/new");
    EXPECT_EQ(site.saveProblem(), std::nullopt);
    EXPECT_EQ(site.saveWarnings(), SiteModel::SaveWarnings{});
}

TEST_F(SiteModelTest, EditsOfOnePartSurviveTheSaveOfAnother) {
    auto& site = make();
    await(site.read());
    auto draft = site.draft();
    draft.audioLoudness = AudioLoudness::original;
    draft.embeds = EmbedSettings::make(EmbedSettings::Sites::noSite, {});
    site.setDraft(draft);

    const auto held = holdSleep();
    const auto saving = start(site.save(Part::audio));
    EXPECT_TRUE(processUntil([&] { return site.saving() == Part::audio; }));
    EXPECT_FALSE(site.canSave(Part::embedding)) << "one save at a time";
    EXPECT_TRUE(site.hasChanges(Part::embedding));
    await(site.save(Part::embedding));
    EXPECT_EQ(pageSaves().size(), 0u);

    draft = site.draft();
    draft.homePage.title = "Typed while saving";
    site.setDraft(draft);
    held.release();
    saving.wait();

    ASSERT_EQ(pageSaves().size(), 1u);
    EXPECT_EQ(pageSaves()[0].embeds, bucketPages().embeds) << "only the audio part is saved";
    EXPECT_EQ(site.saved()->audioLoudness, AudioLoudness::original);
    EXPECT_EQ(site.draft().homePage.title, "Typed while saving");
    EXPECT_EQ(site.draft().embeds, EmbedSettings::make(EmbedSettings::Sites::noSite, {}));
    EXPECT_TRUE(site.hasChanges(Part::pages));
    EXPECT_TRUE(site.canSave(Part::embedding));

    site.revert(Part::pages);
    EXPECT_EQ(site.draft().homePage.title, "Studio in the bucket");
    EXPECT_TRUE(site.hasChanges(Part::embedding));
}

TEST_F(SiteModelTest, ChangedMediaOriginsAreSetBeforeThePagesAreSaved) {
    struct Case {
        const char* name;
        std::vector<WebOrigin> origins;
        std::optional<FakeSetupService::CORSRequest> request;
    };
    const auto a = origin("https://a.example.org");
    const auto b = origin("https://b.example.org");
    const Case cases[] = {
        {"embedding changed, origins not", {a}, std::nullopt},
        {"one added", {a, b}, FakeSetupService::CORSRequest{{a, b}, {b}}},
        {"one removed", {}, FakeSetupService::CORSRequest{{}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SiteModelFixture fixture;
        auto& site = fixture.make();
        auto draft = site.draft();
        draft.embeds = EmbedSettings::make(EmbedSettings::Sites::listed, {b});
        draft.mediaOrigins = c.origins;
        site.setDraft(draft);
        await(site.save(Part::embedding));
        const auto requests = fixture.service->state().corsRequests;
        EXPECT_EQ(requests.size(), c.request ? 1u : 0u);
        if (c.request && !requests.empty()) EXPECT_EQ(requests[0], *c.request);
        EXPECT_EQ(fixture.tokenStore->state().reads.size(), c.request ? 1u : 0u);
        if (c.request) EXPECT_EQ(fixture.tokenStore->state().reads[0], SetupTokenPurpose::changeOtherSites);
        ASSERT_EQ(fixture.service->state().sitePagesRequests.size(), 1u);
        EXPECT_EQ(fixture.service->state().sitePagesRequests[0].mediaOrigins, c.origins);
        EXPECT_EQ(site.saved()->mediaOrigins, c.origins);
        EXPECT_EQ(site.saveProblem(), std::nullopt);
    }
}

TEST_F(SiteModelTest, TheCORSRuleKeepsTheOriginsAnotherComputerAddedBeforeOrDuringTheSave) {
    const auto a = origin("https://a.example.org");
    const auto b = origin("https://b.example.org");
    const auto c = origin("https://c.example.org");
    using Request = FakeSetupService::CORSRequest;
    struct Case {
        const char* name;
        bool duringTheRuleUpdate; // else before the save reads the site
        std::vector<Request> requests;
    };
    const Case cases[] = {
        {"before", false, {Request{{a, c, b}, {b}}}},
        {"during the rule's update", true, {Request{{a, b}, {b}}, Request{{a, c, b}, {}}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        SiteModelFixture fixture;
        auto& site = fixture.make();
        auto draft = site.draft();
        draft.mediaOrigins.push_back(b);
        site.setDraft(draft);
        const auto addElsewhere = [&] {
            fixture.service->withState([&](FakeSetupService::State& state) {
                state.sites.at(FakeSetupService::siteKey("acc1", "site")).settings.mediaOrigins.push_back(c);
            });
        };
        if (!test.duringTheRuleUpdate) {
            addElsewhere();
            await(site.save(Part::embedding));
        } else {
            // The save's second request to the service is the rule's update.
            const std::size_t before = fixture.time.count();
            const auto held = fixture.holdSleep(2);
            const auto saving = start(site.save(Part::embedding));
            fixture.waitForSleeps(before + 2);
            addElsewhere();
            held.release();
            saving.wait();
        }
        EXPECT_EQ(fixture.service->state().corsRequests, test.requests);
        ASSERT_TRUE(site.saved());
        EXPECT_EQ(site.saved()->mediaOrigins, (std::vector{a, c, b}));
        EXPECT_EQ(site.draft().mediaOrigins, site.saved()->mediaOrigins);
        EXPECT_EQ(site.saveProblem(), std::nullopt);
    }
}

TEST_F(SiteModelTest, SaveFailures) {
    struct Case {
        const char* name;
        std::function<void(SiteModelFixture&)> arrange;
        std::optional<std::string> message; // under "Cannot Save the Site Settings"
        std::size_t pageSaves;
        bool hasSetupToken;
    };
    const Case cases[] = {
        {"no credentials", [](auto& f) { f.state->credentials.reset(); }, missingTokenText, 0, true},
        {"no Account API Token", [](auto& f) { f.tokenStore->deleteToken(); }, noSetupTokenText, 0, false},
        {"prompt cancelled", [](auto& f) { f.tokenStore->setCancelsPrompts(true); }, std::nullopt, 0, true},
        {"origin update fails", [](auto& f) { f.service->withState([](auto& s) { s.failsNextCORSRequest = true; }); },
         "Cloudflare returned 503 Service Unavailable. This failure is simulated.", 0, true},
        {"site settings gone", [](auto& f) { f.service->withState([](auto& s) { s.sites.clear(); }); },
         "The bucket “site” has no site settings.", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SiteModelFixture fixture;
        auto& site = fixture.make();
        auto draft = site.draft();
        draft.mediaOrigins.push_back(origin("https://b.example.org"));
        site.setDraft(draft);
        c.arrange(fixture);
        QSignalSpy savingChanged(&site, &SiteModel::savingChanged);
        await(site.save(Part::embedding));
        EXPECT_EQ(site.saving(), std::nullopt);
        if (c.message) {
            ASSERT_TRUE(site.saveProblem());
            EXPECT_EQ(site.saveProblem()->title, "Cannot Save the Site Settings");
            EXPECT_EQ(site.saveProblem()->message, *c.message);
        } else {
            EXPECT_EQ(site.saveProblem(), std::nullopt);
        }
        EXPECT_EQ(fixture.service->state().sitePagesRequests.size(), c.pageSaves);
        EXPECT_EQ(site.hasSetupToken(), c.hasSetupToken);
        EXPECT_EQ(site.draft(), draft) << "the edit stays";
        EXPECT_EQ(site.saved(), sitePages(storedSettings()));
        EXPECT_EQ(savingChanged.count(), std::string(c.name) == "no credentials" ? 0 : 2);
    }
}

TEST_F(SiteModelTest, AWarningOfTheOriginUpdateFollowsTheSave) {
    auto& site = make();
    service->withState([](auto& s) { s.nextCORSWarning = "b.example.org did not allow the origin within a minute."; });
    auto draft = site.draft();
    draft.mediaOrigins.push_back(origin("https://b.example.org"));
    site.setDraft(draft);
    await(site.save(Part::embedding));
    ASSERT_EQ(pageSaves().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<SiteModel::SiteRead::Read>(site.siteRead().value));
    ASSERT_TRUE(site.saveProblem());
    EXPECT_EQ(site.saveProblem()->title, "Cannot Clear the Cache");
    EXPECT_EQ(site.saveProblem()->message,
              "The site settings are saved. A site that tried to read a video before you added it can stay blocked on "
              "that video. b.example.org did not allow the origin within a minute. To try again, remove the site and "
              "save, then add the site and save.");
    const auto first = site.saveProblem()->id;
    site.setSaveProblem(std::nullopt);
    EXPECT_NE(SiteModel::Problem::make("a", "b").id, first) << "every problem has its own id";
}

TEST_F(SiteModelTest, AResetDuringASaveDropsItsOutcome) {
    for (const bool originsChange : {false, true}) {
        SCOPED_TRACE(originsChange);
        SiteModelFixture fixture;
        auto& site = fixture.make();
        auto draft = site.draft();
        if (originsChange)
            draft.mediaOrigins.clear();
        else
            draft.embeds = EmbedSettings::make(EmbedSettings::Sites::listed, {});
        site.setDraft(draft);
        const auto held = fixture.holdSleep();
        const auto saving = start(site.save(Part::embedding));
        fixture.waitForSleeps(1);
        site.reset();
        held.release();
        saving.wait();
        EXPECT_EQ(site.saving(), std::nullopt);
        EXPECT_EQ(site.saveProblem(), std::nullopt);
        EXPECT_EQ(site.siteRead(), SiteModel::SiteRead::notRead());
        EXPECT_EQ(site.saved(), sitePages(storedSettings()));
        EXPECT_EQ(site.draft(), SiteModel::Draft::fromPages(sitePages(storedSettings())));
        // A reset before the page save keeps the pages from being written.
        EXPECT_EQ(fixture.service->state().sitePagesRequests.size(), originsChange ? 0u : 1u);
    }
}

TEST_F(SiteModelTest, TheDraftRemovesEveryCopyOfAMediaOrigin) {
    SiteModel::Draft draft = SiteModel::Draft::blank();
    const auto a = origin("https://a.example.org");
    draft.mediaOrigins = {a, origin("https://b.example.org"), a};
    draft.removeMediaOrigin(a);
    EXPECT_EQ(draft.mediaOrigins, std::vector{origin("https://b.example.org")});
}

TEST_F(SiteModelTest, TheLaunchCheckOffersACheckOncePerModel) {
    struct Case {
        const char* name;
        std::optional<std::string> workerVersion;
        std::optional<std::string> lastChecked;
        bool hasSetupToken;
        std::optional<SiteModel::SiteCheckOffer> offer;
    };
    const Case cases[] = {
        {"no Worker recorded", std::nullopt, "2.0 (7)", true,
         SiteModel::SiteCheckOffer::newerWorker(std::nullopt, "1.4.0")},
        {"older Worker", "1.3.9", "2.0 (7)", true, SiteModel::SiteCheckOffer::newerWorker("1.3.9", "1.4.0")},
        {"checked with this version", "1.4.0", "2.0 (7)", true, std::nullopt},
        {"checked with another version", "1.4.0", "1.9 (3)", true, SiteModel::SiteCheckOffer::newAppVersion()},
        {"never checked", "1.4.0", std::nullopt, true, SiteModel::SiteCheckOffer::newAppVersion()},
        {"no Account API Token", std::nullopt, std::nullopt, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SiteModelFixture fixture(c.workerVersion);
        fixture.state->lastChecked = c.lastChecked;
        if (!c.hasSetupToken) fixture.tokenStore->deleteToken();
        auto& site = fixture.make();
        await(site.checkForUpgrade());
        EXPECT_EQ(site.siteCheckOffer(), c.offer);
        EXPECT_TRUE(site.didCheckAtLaunch());
        EXPECT_TRUE(std::holds_alternative<SiteModel::SiteRead::Read>(site.siteRead().value));

        site.setSiteCheckOffer(std::nullopt);
        const auto sleeps = fixture.time.count();
        await(site.checkForUpgrade());
        EXPECT_EQ(fixture.time.count(), sleeps) << "a second call reads nothing";
        EXPECT_EQ(site.siteCheckOffer(), std::nullopt);
    }
}

TEST_F(SiteModelTest, NoOfferWhenTheReadFails) {
    state->lastChecked = std::nullopt;
    service->withState([](auto& s) { s.sites.clear(); });
    auto& site = make();
    await(site.checkForUpgrade());
    EXPECT_EQ(site.siteCheckOffer(), std::nullopt);
}
