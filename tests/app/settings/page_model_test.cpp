#include "page_model_support.h"
#include "platform/errors.h"
#include "support/temp_dir.h"
#include "workspace/site_workspace.h"

#include <fstream>

using namespace Quarlo;
using namespace Quarlo::Testing;
using namespace std::chrono_literals;
using Part = PageDraft::Part;

namespace {

const PageStylesheet lora{"https://fonts.example.com/lora.css", {"Lora"}, {"https://fonts.example.com"}};
const PageStylesheet inter{"https://fonts.example.com/inter.css", {"Inter"}, {"https://fonts.example.com"}};

// A site with a hosted family, one stylesheet and a player file holding other settings.
FakePageService::State storedSite() {
    FakePageService::State state;
    state.settings.template_ = PageTemplateChoice::light;
    state.settings.fonts = PageFonts{"Inter", "Inter", "Inter", "Lora", {lora}};
    state.settings.playerFileHasOtherSettings = true;
    return state;
}

PlayerOptions autoplaying() {
    auto options = PlayerOptions::defaults();
    options.autoplay = true;
    return options;
}

class PageModelTest : public PageModelFixture {
protected:
    void make(FakePageService::State state = storedSite()) { PageModelFixture::make(std::move(state)); }
    void makeLoaded(FakePageService::State state = storedSite()) {
        make(std::move(state));
        load();
        ASSERT_EQ(model->loadState(), PageModel::Load::loaded());
    }
    void save(Part part) {
        Completion done;
        model->save(part, done.callback());
        ASSERT_TRUE(done.wait());
    }
    void waitForSleeps(std::size_t count) {
        ASSERT_TRUE(processUntil([&] { return clock.count() >= count; }));
    }
    void editDraft(const std::function<void(PageDraft&)>& edit) {
        auto draft = model->draft();
        edit(draft);
        model->setDraft(std::move(draft));
    }
    // Changes the site's files behind the model's back, as another Mac would.
    void changeElsewhere(PageSiteChanges changes, std::optional<PlayerOptions> player = std::nullopt) {
        QuarloCore::runBlocking(fake->savePage(std::move(changes), tuning, QuarloTest::siteAccess()));
        if (player)
            QuarloCore::runBlocking(
                fake->savePlayerOptions(fake->state().settings.player, *player, QuarloTest::siteAccess()));
    }
};

} // namespace

TEST_F(PageModelTest, TheFirstReadShowsLoadingAndMakesTheDraftFromTheSettings) {
    make();
    EXPECT_EQ(model->draft(), PageModel::emptyDraft());
    editDraft([](PageDraft& draft) { draft.player.autoplay = true; });
    EXPECT_FALSE(model->hasChanges(Part::design));
    EXPECT_FALSE(model->hasChanges(Part::player)); // nothing read yet, whatever the draft holds

    QSignalSpy loads(model.get(), &PageModel::loadChanged);
    clock.hold();
    Completion done;
    model->load(done.callback());
    EXPECT_EQ(model->loadState(), PageModel::Load::loading());
    clock.release();
    ASSERT_TRUE(done.wait());
    EXPECT_EQ(loads.count(), 2);
    EXPECT_EQ(model->loadState(), PageModel::Load::loaded());
    EXPECT_EQ(model->saved(), storedSite().settings);
    EXPECT_EQ(model->draft(), PageDraft(storedSite().settings));
    EXPECT_FALSE(model->hasChanges(Part::player));

    // A re-read keeps showing the read state while it runs.
    clock.hold();
    Completion again;
    model->load(again.callback());
    EXPECT_EQ(model->loadState(), PageModel::Load::loaded());
    clock.release();
    ASSERT_TRUE(again.wait());
    EXPECT_EQ(loads.count(), 2);
}

TEST_F(PageModelTest, AFailedReadShowsItsDescriptionAndACancelledFirstReadNothing) {
    make();
    accessFailure = errorPointer(SettingsError::missingToken());
    load();
    EXPECT_EQ(model->loadState(),
              PageModel::Load::failed("Quarlo cannot find the R2 API Token of this site in the keyring. "
                                      "Set up the site again."));
    EXPECT_EQ(clock.count(), 0u);

    accessFailure = nullptr;
    service->failCall("readPageSettings", 1, errorPointer(QuarloCore::CancellationError()));
    load();
    EXPECT_EQ(model->loadState(), PageModel::Load::notLoaded());
    EXPECT_FALSE(model->problem());

    load();
    ASSERT_EQ(model->loadState(), PageModel::Load::loaded());
    editDraft([](PageDraft& draft) { draft.template_ = PageTemplateChoice::dark; });
    const auto draft = model->draft();
    service->failCall(
        "readPageSettings", 3,
        errorPointer(FakePageService::SimulatedError(FakePageService::SimulatedError::Case::writeFailed)));
    load();
    EXPECT_EQ(model->loadState(),
              PageModel::Load::failed("The storage is busy. Try again later. This failure is simulated."));
    EXPECT_EQ(model->saved(), storedSite().settings);
    EXPECT_EQ(model->draft(), draft);

    // A cancelled re-read changes nothing.
    service->failCall("readPageSettings", 4, errorPointer(QuarloCore::CancellationError()));
    load();
    EXPECT_EQ(model->loadState(),
              PageModel::Load::failed("The storage is busy. Try again later. This failure is simulated."));
}

TEST_F(PageModelTest, OfTwoReadsOnlyTheLaterOneCounts) {
    make();
    const auto failure = errorPointer(std::runtime_error("The bucket cannot be read."));
    clock.hold();
    Completion first, second;
    model->load(first.callback());
    waitForSleeps(1);
    service->failCall("readPageSettings", 2, failure);
    model->load(second.callback());
    waitForSleeps(2);
    clock.open(2);
    ASSERT_TRUE(second.wait());
    EXPECT_EQ(model->loadState(), PageModel::Load::failed("The bucket cannot be read."));
    clock.open(1);
    ASSERT_TRUE(first.wait());
    EXPECT_EQ(model->loadState(), PageModel::Load::failed("The bucket cannot be read.")); // its success is dropped
    EXPECT_FALSE(model->saved());

    // And the other way round: the earlier read's failure is dropped.
    clock.release();
    load();
    clock.hold();
    Completion third, fourth;
    service->failCall("readPageSettings", 4, failure);
    model->load(third.callback());
    waitForSleeps(4);
    model->load(fourth.callback());
    waitForSleeps(5);
    clock.open(5);
    ASSERT_TRUE(fourth.wait());
    clock.open(4);
    ASSERT_TRUE(third.wait());
    EXPECT_EQ(model->loadState(), PageModel::Load::loaded());
}

TEST_F(PageModelTest, AReadInFlightWhenASaveEndsIsDropped) {
    makeLoaded();
    editDraft([](PageDraft& draft) { draft.player.autoplay = true; });
    const auto failure = errorPointer(std::runtime_error("The bucket cannot be read."));
    service->failCall("readPageSettings", 2, failure);
    service->failCall("readPageSettings", 3, failure);

    // The read ends after the save: dropped.
    clock.hold();
    const auto before = clock.count();
    Completion saved, read;
    model->save(Part::player, saved.callback());
    waitForSleeps(before + 1);
    EXPECT_EQ(model->saving(), Part::player);
    model->load(read.callback());
    waitForSleeps(before + 2);
    clock.open(before + 1);
    ASSERT_TRUE(saved.wait());
    EXPECT_FALSE(model->saving());
    clock.open(before + 2);
    ASSERT_TRUE(read.wait());
    EXPECT_EQ(model->loadState(), PageModel::Load::loaded());

    // The read ends while the save still runs: stored.
    editDraft([](PageDraft& draft) { draft.player.loop = true; });
    Completion savedAgain, readAgain;
    model->save(Part::player, savedAgain.callback());
    waitForSleeps(before + 3);
    model->load(readAgain.callback());
    waitForSleeps(before + 4);
    clock.open(before + 4);
    ASSERT_TRUE(readAgain.wait());
    EXPECT_EQ(model->loadState(), PageModel::Load::failed("The bucket cannot be read."));
    clock.open(before + 3);
    ASSERT_TRUE(savedAgain.wait());
}

TEST_F(PageModelTest, AReReadTakesTheNewValueOfEachGroupTheUserLeftAlone) {
    makeLoaded();
    editDraft([](PageDraft& draft) { draft.fonts.stylesheets.push_back(inter); }); // the user's only edit
    PageSiteChanges elsewhere;
    elsewhere.template_ = PageTemplateChoice::dark;
    elsewhere.fontNames = PageFontNames{"Lora", std::nullopt, std::nullopt};
    elsewhere.stylesheets = std::vector<PageStylesheet>{inter, lora};
    changeElsewhere(elsewhere, autoplaying());

    load();
    const auto& draft = model->draft();
    EXPECT_EQ(draft.template_, PageTemplateChoice::dark);
    EXPECT_EQ(draft.fonts.text, "Lora");
    EXPECT_EQ(draft.fonts.headings, std::nullopt);
    EXPECT_EQ(draft.fonts.hostedFamily, "Inter");
    EXPECT_EQ(draft.fonts.stylesheets, (std::vector<PageStylesheet>{lora, inter})); // kept
    EXPECT_EQ(draft.player, autoplaying());
    EXPECT_EQ(model->saved()->fonts.stylesheets, (std::vector<PageStylesheet>{inter, lora}));
    EXPECT_TRUE(model->hasChanges(Part::design));
    EXPECT_FALSE(model->hasChanges(Part::player));
}

TEST_F(PageModelTest, AReReadLeavesAPreparedFontAndADraftedPlayerReset) {
    makeLoaded();
    model->resetPlayer();
    Answer<bool> prepared;
    model->prepareFont(PageFontSource{PageFontSource::GoogleFonts{"Roboto"}}, PageModel::FontRead::googleFonts,
                       "Cannot Copy the Font", prepared.callback());
    ASSERT_TRUE(prepared.wait());

    PageSiteChanges elsewhere;
    elsewhere.hostedFont = PageHostedFontChange{PageHostedFontChange::Remove{}};
    changeElsewhere(elsewhere, autoplaying());
    load();
    EXPECT_EQ(model->draft().fonts.hostedFamily, "Roboto");
    EXPECT_EQ(model->draft().player, PlayerOptions::defaults());
    EXPECT_TRUE(model->draft().resetsPlayerFile);
    EXPECT_EQ(model->saved()->player, autoplaying());
}

TEST_F(PageModelTest, SavingTheDesignSendsOnlyWhatChangedAndTakesTheStoredResult) {
    makeLoaded();
    editDraft([](PageDraft& draft) {
        draft.template_ = PageTemplateChoice::dark;
        draft.fonts.headings = "Lora";
    });
    ASSERT_TRUE(model->hasChanges(Part::design));
    QSignalSpy savings(model.get(), &PageModel::savingChanged);
    const int generation = model->readGeneration();
    save(Part::design);
    EXPECT_EQ(savings.count(), 2);
    EXPECT_EQ(service->calls("savePage"), 1);
    EXPECT_EQ(fake->state().saveUploadTuning, tuning);
    EXPECT_EQ(fake->state().settings.template_, PageTemplateChoice::dark);
    EXPECT_EQ(model->saved()->template_, PageTemplateChoice::dark);
    EXPECT_EQ(model->saved()->fonts.headings, "Lora");
    EXPECT_FALSE(model->hasChanges(Part::design));
    EXPECT_EQ(model->readGeneration(), generation + 1);
    EXPECT_FALSE(model->problem());

    // A value changed and changed back is no change, and its save does nothing at all.
    editDraft([](PageDraft& draft) { draft.player.loop = true; });
    editDraft([](PageDraft& draft) { draft.player.loop = false; });
    const auto sleeps = clock.count();
    save(Part::player);
    save(Part::design);
    EXPECT_EQ(clock.count(), sleeps);
    EXPECT_EQ(model->readGeneration(), generation + 1);
    EXPECT_EQ(savings.count(), 2);
}

TEST_F(PageModelTest, AFailedSaveKeepsTheDraftAndTheLastStoredValues) {
    auto state = storedSite();
    state.failsWrites = true;
    makeLoaded(state);
    editDraft([](PageDraft& draft) { draft.template_ = PageTemplateChoice::dark; });
    const auto draft = model->draft();
    save(Part::design);
    EXPECT_EQ(problemTitle(), "Cannot Save the Page Settings");
    EXPECT_EQ(model->problem()->message, "The storage is busy. Try again later. This failure is simulated.");
    EXPECT_EQ(model->saved(), storedSite().settings);
    EXPECT_EQ(model->draft(), draft);
    EXPECT_TRUE(model->hasChanges(Part::design));
    EXPECT_FALSE(model->saving());

    // The same failure twice is shown twice; a missing access fails the save the same way.
    const auto firstID = model->problem()->id;
    accessFailure = errorPointer(SettingsError::missingToken());
    save(Part::design);
    EXPECT_EQ(problemTitle(), "Cannot Save the Page Settings");
    EXPECT_NE(model->problem()->id, firstID);
    EXPECT_EQ(model->problem()->message, SettingsError::missingToken().description());

    model->clearProblem();
    accessFailure = errorPointer(QuarloCore::CancellationError());
    save(Part::design);
    EXPECT_FALSE(model->problem());
    EXPECT_FALSE(model->saving());
}

TEST_F(PageModelTest, ThePlayerHalfResetsTheFileFirstAndThenSavesTheOptions) {
    makeLoaded();
    model->resetPlayer();
    save(Part::player);
    EXPECT_EQ(service->calls("resetPlayerFile"), 1);
    EXPECT_EQ(service->calls("savePlayerOptions"), 0); // the options are the defaults already
    EXPECT_FALSE(model->draft().resetsPlayerFile);
    EXPECT_FALSE(model->saved()->playerFileHasOtherSettings);
    EXPECT_FALSE(model->hasChanges(Part::player));

    // The reset succeeds and the options fail.
    makeLoaded();
    model->resetPlayer();
    editDraft([](PageDraft& draft) { draft.player.muted = true; });
    service->failCall("savePlayerOptions", 1,
                      errorPointer(std::runtime_error("The player settings cannot be written.")));
    save(Part::player);
    EXPECT_EQ(service->calls("resetPlayerFile"), 1);
    EXPECT_EQ(model->saved()->player, PlayerOptions::defaults());
    EXPECT_FALSE(model->draft().resetsPlayerFile);
    EXPECT_TRUE(model->draft().player.muted);
    EXPECT_TRUE(model->hasChanges(Part::player));
    EXPECT_EQ(problemTitle(), "Cannot Save the Page Settings");
    EXPECT_EQ(model->problem()->message, "The player settings cannot be written.");

    // Saving again sends only the options.
    save(Part::player);
    EXPECT_EQ(service->calls("resetPlayerFile"), 1);
    EXPECT_EQ(service->calls("savePlayerOptions"), 2);
    EXPECT_TRUE(model->saved()->player.muted);
    EXPECT_FALSE(model->hasChanges(Part::player));
}

TEST_F(PageModelTest, OnlyThePlayerHalfSavesWhileAFontIsRead) {
    makeLoaded();
    editDraft([](PageDraft& draft) {
        draft.template_ = PageTemplateChoice::dark;
        draft.player.autoplay = true;
    });
    clock.hold();
    const auto before = clock.count();
    Answer<bool> prepared;
    model->prepareFont(PageFontSource{PageFontSource::GoogleFonts{"Roboto"}}, PageModel::FontRead::googleFonts,
                       "Cannot Copy the Font", prepared.callback());
    EXPECT_EQ(model->fontRead(), PageModel::FontRead::googleFonts);
    waitForSleeps(before + 1);
    save(Part::design);
    EXPECT_EQ(service->calls("savePage"), 0);
    EXPECT_FALSE(model->saving());

    Completion playerSaved;
    model->save(Part::player, playerSaved.callback());
    EXPECT_EQ(model->saving(), Part::player);
    clock.release();
    ASSERT_TRUE(playerSaved.wait());
    EXPECT_TRUE(prepared.wait());
    EXPECT_EQ(fake->state().settings.player, autoplaying());
    EXPECT_FALSE(model->fontRead());
}

TEST_F(PageModelTest, OneSaveRunsAtATime) {
    makeLoaded();
    editDraft([](PageDraft& draft) {
        draft.template_ = PageTemplateChoice::dark;
        draft.player.autoplay = true;
    });
    clock.hold();
    Completion design;
    model->save(Part::design, design.callback());
    save(Part::player); // refused at once
    clock.release();
    ASSERT_TRUE(design.wait());
    EXPECT_EQ(service->calls("savePlayerOptions"), 0);
    EXPECT_TRUE(model->hasChanges(Part::player));
}

TEST_F(PageModelTest, RevertingAHalfRestoresItAndDropsAFontOnItsWay) {
    makeLoaded();
    editDraft([](PageDraft& draft) {
        draft.template_ = PageTemplateChoice::dark;
        draft.templateFile = TemplateCandidate{"mine.html", "<html>{{player}}</html>", {}, {}};
        draft.player.loop = true;
    });
    model->resetPlayer();
    model->revert(Part::player);
    EXPECT_EQ(model->draft().player, storedSite().settings.player);
    EXPECT_FALSE(model->draft().resetsPlayerFile);
    EXPECT_TRUE(model->hasChanges(Part::design));

    clock.hold();
    const auto before = clock.count();
    Answer<bool> prepared;
    model->prepareFont(PageFontSource{PageFontSource::Files{{"/fonts/Roboto.ttf"}}}, PageModel::FontRead::fontFiles,
                       "Cannot Copy the Font", prepared.callback());
    waitForSleeps(before + 1);
    const int generation = model->draftGeneration();
    model->revert(Part::design);
    EXPECT_EQ(model->draftGeneration(), generation + 1);
    clock.release();
    EXPECT_FALSE(prepared.wait());
    EXPECT_EQ(model->draft(), PageDraft(storedSite().settings));
    EXPECT_FALSE(model->problem());
}

TEST_F(PageModelTest, AResetForgetsEverythingAndDropsWorkInFlight) {
    makeLoaded();
    editDraft([](PageDraft& draft) { draft.player.autoplay = true; });
    clock.hold();
    const auto before = clock.count();
    Completion read;
    model->load(read.callback());
    Answer<bool> stylesheet;
    model->addStylesheet(inter.url, stylesheet.callback());
    waitForSleeps(before + 2);
    model->reset();
    EXPECT_EQ(model->loadState(), PageModel::Load::notLoaded());
    EXPECT_FALSE(model->saved());
    EXPECT_EQ(model->draft(), PageModel::emptyDraft());
    EXPECT_EQ(model->fontRead(), PageModel::FontRead::stylesheets); // the read in flight still runs
    clock.release();
    ASSERT_TRUE(read.wait());
    EXPECT_FALSE(stylesheet.wait());
    EXPECT_EQ(model->loadState(), PageModel::Load::notLoaded());
    EXPECT_EQ(model->draft(), PageModel::emptyDraft());
    EXPECT_FALSE(model->fontRead());
}

TEST_F(PageModelTest, ThePlayerCanBeResetWhenItDiffersFromTheDefaultsOrTheFileHoldsMore) {
    struct Case {
        const char* name;
        bool fileHasOtherSettings;
        bool changesOptions;
        bool drafted;
        bool expected;
    };
    const Case cases[] = {
        {"other settings in the file", true, false, false, true},
        {"a plain file", false, false, false, false},
        {"changed options", false, true, false, true},
        {"a reset drafted", true, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = storedSite();
        state.settings.playerFileHasOtherSettings = c.fileHasOtherSettings;
        makeLoaded(state);
        if (c.drafted) model->resetPlayer();
        if (c.changesOptions) editDraft([](PageDraft& draft) { draft.player.muted = true; });
        EXPECT_EQ(model->canResetPlayer(), c.expected);
    }
    make();
    EXPECT_FALSE(model->canResetPlayer()); // nothing read yet
}

// Templates.

TEST_F(PageModelTest, ACustomTemplateCanBeChosenOnlyWhenThereIsOne) {
    make();
    model->chooseTemplate(PageTemplateChoice::dark);
    EXPECT_EQ(model->draft().template_, PageTemplateChoice::automatic); // nothing read yet

    load();
    model->chooseTemplate(PageTemplateChoice::custom);
    EXPECT_EQ(problemTitle(), "Cannot Use a Custom Template");
    EXPECT_EQ(model->problem()->message, "Import a template file first.");
    EXPECT_EQ(model->draft().template_, PageTemplateChoice::light);
    model->chooseTemplate(PageTemplateChoice::dark);
    EXPECT_EQ(model->draft().template_, PageTemplateChoice::dark);

    auto state = storedSite();
    state.settings.customTemplate = CustomTemplateInfo{"ours.html", visitTime()};
    makeLoaded(state);
    EXPECT_EQ(model->customTemplate(), state.settings.customTemplate);
    model->chooseTemplate(PageTemplateChoice::custom);
    EXPECT_EQ(model->draft().template_, PageTemplateChoice::custom);
    EXPECT_FALSE(model->problem());
}

class PageTemplateImport : public PageModelTest {
protected:
    QuarloTest::TempDir folder;
    std::filesystem::path write(const std::string& name, const std::string& contents) {
        const auto file = folder.path() / name;
        std::ofstream(file, std::ios::binary) << contents;
        return file;
    }
};

TEST_F(PageTemplateImport, ACompleteTemplateGoesIntoTheDraftAndRevertingRemovesIt) {
    makeLoaded();
    model->importTemplate(write("mine.html", "<html>{{head}}{{title}}{{player}}</html>"));
    EXPECT_EQ(model->draft().template_, PageTemplateChoice::custom);
    ASSERT_TRUE(model->draft().templateFile);
    EXPECT_EQ(model->draft().templateFile->fileName, "mine.html");
    EXPECT_EQ(model->customTemplate(), (CustomTemplateInfo{"mine.html", std::nullopt}));
    EXPECT_FALSE(model->importReview());

    // Choosing a built-in template keeps the file for the save.
    model->chooseTemplate(PageTemplateChoice::dark);
    EXPECT_TRUE(model->draft().templateFile);
    model->revert(Part::design);
    EXPECT_FALSE(model->draft().templateFile);
    EXPECT_EQ(model->draft().template_, PageTemplateChoice::light);
    EXPECT_FALSE(model->hasCustomTemplate());
}

TEST_F(PageTemplateImport, ATemplateWithWrongPlaceholdersWaitsForReview) {
    makeLoaded();
    model->importTemplate(write("odd.html", "<html>{{head}}{{title}}{{player}}{{wat}}</html>"));
    ASSERT_TRUE(model->importReview());
    EXPECT_EQ(model->importReview()->unknownPlaceholders, std::vector<std::string>{"{{wat}}"});
    EXPECT_EQ(model->draft(), PageDraft(storedSite().settings));
    model->acceptImportReview();
    EXPECT_FALSE(model->importReview());
    EXPECT_EQ(model->draft().template_, PageTemplateChoice::custom);
    EXPECT_EQ(model->draft().templateFile->fileName, "odd.html");

    model->revert(Part::design);
    model->importTemplate(write("broken.html", "<html>{{head}}{{title}}</html>"));
    ASSERT_TRUE(model->importReview());
    EXPECT_EQ(model->importReview()->missingPlaceholders, std::vector<std::string>{"{{player}}"});
    model->acceptImportReview();
    EXPECT_TRUE(model->importReview()); // never taken
    EXPECT_FALSE(model->draft().templateFile);
    model->clearImportReview();
    EXPECT_FALSE(model->importReview());
}

TEST_F(PageTemplateImport, AnUnreadableFileIsAProblemNamedAfterIt) {
    makeLoaded();
    struct Case {
        const char* name;
        std::filesystem::path file;
        std::string title;
        std::string messageStart;
    };
    const Case cases[] = {
        {"too large", write("big.html", std::string(262'145, 'a')), "Cannot Import \u201Cbig.html\u201D",
         "The file has "},
        {"not text", write("bin.html", std::string("\xff\xfe", 2)), "Cannot Import \u201Cbin.html\u201D",
         "The file is not UTF-8 text. Save the template as UTF-8 text, then try again."},
        {"missing", folder.path() / "gone.html", "Cannot Import \u201Cgone.html\u201D", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->clearProblem();
        model->importTemplate(c.file);
        EXPECT_EQ(problemTitle(), c.title);
        if (model->problem())
            EXPECT_TRUE(model->problem()->message.starts_with(c.messageStart)) << model->problem()->message;
        EXPECT_EQ(model->draft(), PageDraft(storedSite().settings));
    }
}

TEST_F(PageTemplateImport, ExportsOfferTheTemplateUnderItsFileName) {
    makeLoaded();
    // A built-in template comes from the service.
    Completion light;
    model->exportTemplate(PageTemplateChoice::light, light.callback());
    EXPECT_TRUE(model->isPreparingExport());
    ASSERT_TRUE(light.wait());
    EXPECT_FALSE(model->isPreparingExport());
    EXPECT_EQ(model->pendingExport(), (TemplateExport{"Quarlo Light Template.html",
                                                      FakePageService::builtInTemplate(PageTemplateChoice::light)}));
    model->finishExport(nullptr);
    EXPECT_FALSE(model->pendingExport());
    EXPECT_FALSE(model->problem());

    // A second request while one is prepared is ignored.
    clock.hold();
    Completion first, second;
    model->exportTemplate(PageTemplateChoice::dark, first.callback());
    model->exportTemplate(PageTemplateChoice::automatic, second.callback());
    EXPECT_TRUE(second.called());
    clock.release();
    ASSERT_TRUE(first.wait());
    EXPECT_EQ(service->calls("exportTemplate"), 2);
    EXPECT_EQ(model->pendingExport()->fileName, "Quarlo Dark Template.html");

    // The site has no custom template.
    Completion custom;
    model->exportTemplate(PageTemplateChoice::custom, custom.callback());
    ASSERT_TRUE(custom.wait());
    EXPECT_EQ(problemTitle(), "Cannot Export the Template");
    EXPECT_EQ(model->problem()->message, "The site has no custom template. Import a template first.");

    // A drafted file is offered under its own name without asking the service.
    const std::string html = "<html>{{head}}{{title}}{{player}}</html>";
    model->importTemplate(write("mine.html", html));
    const auto calls = service->calls("exportTemplate");
    model->exportTemplate(PageTemplateChoice::custom);
    EXPECT_EQ(model->pendingExport(), (TemplateExport{"mine.html", html}));
    EXPECT_EQ(service->calls("exportTemplate"), calls);
    EXPECT_FALSE(model->isPreparingExport());
}

TEST_F(PageModelTest, ExportFileNamesAndTheSavePanelsOutcome) {
    auto state = storedSite();
    state.settings.customTemplate = CustomTemplateInfo{std::nullopt, visitTime()};
    state.customHTML = "<html>{{player}}</html>";
    makeLoaded(state);
    EXPECT_EQ(model->exportFileName(PageTemplateChoice::custom), "Quarlo Custom Template.html");
    EXPECT_EQ(model->exportFileName(PageTemplateChoice::automatic), "Quarlo Automatic Template.html");
    Completion done;
    model->exportTemplate(PageTemplateChoice::custom, done.callback());
    ASSERT_TRUE(done.wait());
    EXPECT_EQ(model->pendingExport(), (TemplateExport{"Quarlo Custom Template.html", "<html>{{player}}</html>"}));

    model->finishExport(errorPointer(QuarloCore::CancellationError())); // the user cancelled the panel
    EXPECT_FALSE(model->pendingExport());
    EXPECT_FALSE(model->problem());
    model->finishExport(errorPointer(std::runtime_error("The volume is read-only.")));
    EXPECT_EQ(problemTitle(), "Cannot Save the Template");
    EXPECT_EQ(model->problem()->message, "The volume is read-only.");

    // Without access the export fails before the service is asked.
    accessFailure = errorPointer(SettingsError::missingToken());
    model->exportTemplate(PageTemplateChoice::dark);
    EXPECT_EQ(problemTitle(), "Cannot Export the Template");
    EXPECT_FALSE(model->isPreparingExport());
}

TEST_F(PageModelTest, ResetClearsTheReviewTheExportAndTheProblem) {
    auto state = storedSite();
    makeLoaded(state);
    Completion done;
    model->exportTemplate(PageTemplateChoice::dark, done.callback());
    ASSERT_TRUE(done.wait());
    model->chooseTemplate(PageTemplateChoice::custom);
    ASSERT_TRUE(model->problem());
    ASSERT_TRUE(model->pendingExport());
    model->reset();
    EXPECT_FALSE(model->problem());
    EXPECT_FALSE(model->pendingExport());
    EXPECT_FALSE(model->importReview());
}

TEST_F(PageModelTest, AModelGoneWhileWorkRunsHearsNothingOfIt) {
    makeLoaded();
    editDraft([](PageDraft& draft) { draft.player.autoplay = true; });
    clock.hold();
    const auto before = clock.count();
    Completion read, saved;
    model->load(read.callback());
    model->save(Part::player, saved.callback());
    waitForSleeps(before + 2);
    model.reset();
    clock.release();
    processFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(read.called());
    EXPECT_FALSE(saved.called());
}
