// The embedding, audio, Cloudflare and collaborators panes on the simulated setup service,
// driven through their widgets.
#include "settings/audio_settings_view.h"
#include "settings/cloudflare_settings_view.h"
#include "settings/collaborators_view.h"
#include "settings/embedding_settings_view.h"
#include "settings/invite_sheet.h"
#include "settings/origin_list_editor.h"
#include "settings/other_players_section.h"
#include "settings/site_pane_sections.h"
#include "settings/site_work_state.h"
#include "site_model_fixture.h"
#include "support/app/app_fixtures.h"
#include "support/app/workspace_fixture.h"
#include "widgets/pickers.h"
#include "widgets/symbols.h"
#include "windows/site_panes_window.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace Quarlo;
using namespace Quarlo::Testing;
using Part = SiteModel::Draft::Part;
using Sites = EmbedSettings::Sites;
using TokenList = SiteModel::TokenList;

namespace {

class TestWorkState : public SiteWorkState {
public:
    bool busy = false;
    bool isBusy() override { return busy; }
    void setBusy(bool value) {
        busy = value;
        Q_EMIT busyChanged();
    }
};

QPushButton* button(QMessageBox* box, const QString& text) {
    for (QAbstractButton* each : box->buttons())
        if (each->text() == text) return qobject_cast<QPushButton*>(each);
    return nullptr;
}

class SitePanesTest : public ::testing::Test, protected SiteModelFixture {
protected:
    SitePanesTest() { windows.resize(700, 800); }

    // The site as the window's root gives it to the panes.
    SiteSettingsContext& makeContext(bool missing = false) {
        if (missing) state->credentials.reset();
        context = std::make_unique<SiteSettingsContext>(storedSettings(), missing);
        context->openWindow = [this](WindowID id) { opened.push_back(id); };
        return *context;
    }
    // Shows the pane in a window, as a tab shows it.
    template <class Pane>
    Pane& show(Pane* pane) {
        pane->setParent(&windows);
        pane->resize(660, 760);
        windows.show();
        pane->show();
        return *pane;
    }
    bool readSettled(SiteModel& site) {
        return processUntil([&] {
            return site.siteRead().record() ||
                   std::holds_alternative<SiteModel::SiteRead::Failed>(site.siteRead().value);
        });
    }

    QWidget windows;
    std::unique_ptr<SiteSettingsContext> context;
    std::vector<WindowID> opened;
};

} // namespace

// --- Embedding ---

TEST_F(SitePanesTest, EmbeddingShowsOnlyWhatTheCredentialsAndTheReadAllow) {
    {
        auto& site = make();
        auto& pane = show(new EmbeddingSettingsView(&makeContext(true), &site));
        EXPECT_TRUE(pane.missingToken()->isVisible());
        EXPECT_FALSE(pane.embeds()->isVisible());
        EXPECT_FALSE(pane.saveBar()->isVisible());
        EXPECT_FALSE(pane.isReading());
        processFor(std::chrono::milliseconds(50));
        EXPECT_EQ(site.siteRead(), SiteModel::SiteRead::notRead()) << "no read without credentials";
        delete &pane;
        delete model;
        model = nullptr;
    }
    state->credentials = R2Credentials{"own-token", "own-key", "own-secret", std::nullopt};
    auto& site = make();
    auto& pane = show(new EmbeddingSettingsView(&makeContext(), &site));
    EXPECT_FALSE(pane.missingToken()->isVisible());
    EXPECT_TRUE(pane.embeds()->isVisible()) << "the settings stored here show while the read runs";
    EXPECT_TRUE(pane.isReading());
    ASSERT_TRUE(readSettled(site));
    EXPECT_EQ(site.siteRead().record()->settings.homePage.title, "Studio in the bucket");
}

TEST_F(SitePanesTest, EmbeddingBeforeAnySettingsShowsOnlyTheReadProblem) {
    state->credentials.reset();
    auto& site = make(); // its access fails: nothing is saved
    auto& pane = show(new EmbeddingSettingsView(&makeContext(false), &site));
    ASSERT_TRUE(readSettled(site));
    EXPECT_TRUE(pane.readProblem()->isVisible());
    EXPECT_FALSE(pane.embeds()->isVisible());
    EXPECT_FALSE(pane.otherPlayers()->isVisible());
    EXPECT_FALSE(pane.saveBar()->saveButton()->isEnabled());
}

TEST_F(SitePanesTest, TheEmbedChoiceKeepsTheListAndTheFooterFollowsTheDraft) {
    auto& site = make();
    auto& pane = show(new EmbeddingSettingsView(&makeContext(), &site));
    ASSERT_TRUE(readSettled(site));
    EmbedsSection& embeds = *pane.embeds();
    const auto choose = [&](int index) {
        embeds.picker()->setCurrentIndex(index);
        Q_EMIT embeds.picker()->activated(index);
    };
    const auto add = [&](const char* text) {
        embeds.editor()->field()->setText(text);
        embeds.editor()->addButton()->click();
    };
    EXPECT_FALSE(embeds.editor()->isVisible());
    choose(1);
    EXPECT_TRUE(embeds.editor()->isVisible());
    EXPECT_EQ(embeds.stateText()->text(), "No site can show your videos in a frame. Add a site, or choose Any Site.");
    add("https://blog.example.org/post");
    add("https://shop.example.org");
    add("HTTPS://BLOG.EXAMPLE.ORG");
    const std::vector<WebOrigin> two{origin("https://blog.example.org"), origin("https://shop.example.org")};
    EXPECT_EQ(site.draft().embeds.origins, two) << "added at the end, without repeats";

    const std::tuple<int, Sites, std::string> cases[] = {
        {2, Sites::noSite,
         "No site can show your videos in a frame. Quarlo keeps your list of sites, so you can choose Only These Sites "
         "again."},
        {0, Sites::any,
         "Any site can show your videos in a frame. To get the embed code of a video, use Copy Embed Code in the "
         "Library or in the edit window of the video."},
        {1, Sites::listed,
         "Only these sites can show your videos in a frame. To get the embed code of a video, use Copy Embed Code in "
         "the Library or in the edit window of the video."},
    };
    for (const auto& [index, sites, text] : cases) {
        choose(index);
        EXPECT_EQ(site.draft().embeds.sites, sites);
        EXPECT_EQ(site.draft().embeds.origins, two) << "a choice writes the choice only";
        EXPECT_EQ(embeds.editor()->isVisible(), sites == Sites::listed);
        EXPECT_EQ(embeds.stateText()->text().toStdString(), text);
    }
    ASSERT_EQ(embeds.editor()->rowCount(), 2);
    EXPECT_EQ(embeds.editor()->rowText(0), "https://blog.example.org");

    embeds.editor()->removeButton(0)->click();
    embeds.editor()->removeButton(0)->click();
    EXPECT_TRUE(site.draft().embeds.origins.empty());
    EXPECT_EQ(embeds.stateText()->text(), "No site can show your videos in a frame. Add a site, or choose Any Site.");
    choose(2);
    EXPECT_EQ(embeds.stateText()->text(), "No site can show your videos in a frame.");
}

TEST_F(SitePanesTest, TheEmbeddingSaveBarSavesTheRulesWithTheMediaOrigins) {
    auto& site = make();
    auto& pane = show(new EmbeddingSettingsView(&makeContext(), &site));
    ASSERT_TRUE(readSettled(site));
    pane.embeds()->picker()->setCurrentIndex(1);
    Q_EMIT pane.embeds()->picker()->activated(1);
    pane.embeds()->editor()->field()->setText("https://blog.example.org");
    pane.embeds()->editor()->addTypedText();
    pane.otherPlayers()->editor()->field()->setText("https://player.example.net");
    pane.otherPlayers()->editor()->addTypedText();
    ASSERT_TRUE(pane.saveBar()->saveButton()->isEnabled());

    const auto held = holdSleep();
    pane.saveBar()->saveButton()->click();
    ASSERT_TRUE(processUntil([&] { return site.saving() == Part::embedding; }));
    EXPECT_FALSE(pane.embeds()->picker()->isEnabled());
    EXPECT_FALSE(pane.embeds()->editor()->field()->isEnabled());
    EXPECT_FALSE(pane.otherPlayers()->editor()->field()->isEnabled());
    EXPECT_EQ(pane.embeds()->stateText()->text().left(25), "Only these sites can show")
        << "the footer still follows the draft";
    held.release();
    ASSERT_TRUE(processUntil([&] { return !site.saving(); }));
    EXPECT_TRUE(pane.embeds()->picker()->isEnabled());
    EXPECT_FALSE(pane.saveBar()->saveButton()->isEnabled()) << "saved";
    const SitePages written = service->state().sitePagesRequests.back();
    EXPECT_EQ(written.embeds, EmbedSettings::make(Sites::listed, {origin("https://blog.example.org")}));
    EXPECT_EQ(written.mediaOrigins,
              (std::vector{origin("https://a.example.org"), origin("https://player.example.net")}));
    ASSERT_FALSE(service->state().corsRequests.empty());
    EXPECT_EQ(service->state().corsRequests.back().added, std::vector{origin("https://player.example.net")});
}

TEST_F(SitePanesTest, ANewBucketReadsTheSiteAgain) {
    auto& site = make();
    auto& pane = show(new EmbeddingSettingsView(&makeContext(), &site));
    ASSERT_TRUE(processUntil([&] { return !pane.isReading(); }));
    const auto held = holdSleep();
    SiteSettings moved = storedSettings();
    moved.bucket = "site-2";
    context->setSettings(moved);
    EXPECT_TRUE(pane.isReading());
    pane.hide();
    EXPECT_FALSE(pane.isReading()) << "a pane that goes away stops its read";
    held.release();
}

// --- Audio ---

TEST_F(SitePanesTest, TheAudioPaneEditsAndSavesTheDefaultLoudness) {
    auto& site = make();
    auto& pane = show(new AudioSettingsView(&makeContext(), &site));
    EXPECT_TRUE(pane.loudness()->isVisible()) << "the loudness stored here shows while the read runs";
    EXPECT_EQ(pane.picker()->selection(), AudioLoudness::web);
    ASSERT_TRUE(readSettled(site));
    EXPECT_EQ(pane.picker()->count(), 3);
    EXPECT_EQ(pane.picker()->itemText(2), "Broadcast (\u221224 LUFS)") << "no choice is marked as a default";

    pane.picker()->setCurrentIndex(2);
    Q_EMIT pane.picker()->activated(2);
    EXPECT_EQ(site.draft().audioLoudness, AudioLoudness::broadcast);
    EXPECT_EQ(pane.hint()->text(), audioLoudnessHint(AudioLoudness::broadcast));
    EXPECT_TRUE(pane.saveBar()->status().isUnsaved());
    EXPECT_TRUE(pane.saveBar()->saveButton()->isEnabled());
    pane.picker()->setCurrentIndex(1);
    Q_EMIT pane.picker()->activated(1);
    EXPECT_FALSE(pane.saveBar()->status().isUnsaved()) << "back to the saved loudness";

    pane.picker()->setCurrentIndex(2);
    Q_EMIT pane.picker()->activated(2);
    const auto held = holdSleep();
    pane.saveBar()->saveButton()->click();
    ASSERT_TRUE(processUntil([&] { return site.saving() == Part::audio; }));
    EXPECT_FALSE(pane.loudness()->isEnabled());
    held.release();
    ASSERT_TRUE(processUntil([&] { return !site.saving(); }));
    EXPECT_TRUE(pane.loudness()->isEnabled());
    EXPECT_EQ(service->state().sitePagesRequests.back().audioLoudness, AudioLoudness::broadcast);
    EXPECT_FALSE(pane.saveBar()->status().isUnsaved());
}

TEST_F(SitePanesTest, AFailedAudioSaveKeepsTheChoiceAndShowsTheAlert) {
    auto& site = make();
    auto& pane = show(new AudioSettingsView(&makeContext(), &site));
    ASSERT_TRUE(readSettled(site));
    service->withState([](auto& s) { s.sites.clear(); });
    pane.picker()->setCurrentIndex(0);
    Q_EMIT pane.picker()->activated(0);
    pane.saveBar()->saveButton()->click();
    ASSERT_TRUE(processUntil([&] { return site.saveProblem().has_value(); }));
    EXPECT_EQ(site.saveProblem()->title, "Cannot Save the Site Settings");
    EXPECT_EQ(site.draft().audioLoudness, AudioLoudness::original);
    EXPECT_TRUE(pane.saveBar()->status().isUnsaved());
    auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Cannot Save the Site Settings");
    button(alert, "OK")->click();
    EXPECT_FALSE(site.saveProblem().has_value());
}

TEST_F(SitePanesTest, AFailedSaveOpensOneBoxOverAllThePanesOfTheSiteAndTheKeysCloseIt) {
    auto& site = make();
    auto& context = makeContext();
    TestWorkState work;
    auto& audio = show(new AudioSettingsView(&context, &site));
    show(new EmbeddingSettingsView(&context, &site));
    show(new CloudflareSettingsView(&context, &site, &work, service));
    ASSERT_TRUE(readSettled(site));
    service->withState([](auto& s) { s.sites.clear(); });
    const auto shownBoxes = [] {
        std::vector<QMessageBox*> boxes;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) boxes.push_back(box);
        return boxes;
    };
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Space}) {
        const auto keyName = QKeySequence(key).toString().toStdString();
        audio.picker()->setCurrentIndex(0);
        Q_EMIT audio.picker()->activated(0);
        audio.saveBar()->saveButton()->click();
        ASSERT_TRUE(processUntil([&] { return site.saveProblem().has_value(); })) << keyName;
        processFor(std::chrono::milliseconds(50));
        const auto boxes = shownBoxes();
        ASSERT_EQ(boxes.size(), 1u) << keyName;
        EXPECT_EQ(boxes[0]->text(), "Cannot Save the Site Settings");
        EXPECT_EQ(QApplication::activeModalWidget(), boxes[0]) << keyName;
        QWidget* focus = boxes[0]->focusWidget();
        ASSERT_NE(focus, nullptr) << keyName;
        EXPECT_EQ(focus, button(boxes[0], "OK")) << keyName;
        QTest::keyClick(focus, key);
        EXPECT_TRUE(processUntil([&] { return shownBoxes().empty(); })) << keyName;
        EXPECT_FALSE(site.saveProblem().has_value()) << keyName;
    }
}

TEST_F(SitePanesTest, AnUnsavedLoudnessCannotBeSavedWhileAnotherPartSaves) {
    auto& site = make();
    auto& pane = show(new AudioSettingsView(&makeContext(), &site));
    ASSERT_TRUE(readSettled(site));
    auto draft = site.draft();
    draft.audioLoudness = AudioLoudness::original;
    draft.homePage.title = "Studio, renamed";
    site.setDraft(draft);
    const auto held = holdSleep();
    const auto saving = start(site.save(Part::pages));
    ASSERT_TRUE(processUntil([&] { return site.saving() == Part::pages; }));
    EXPECT_TRUE(pane.saveBar()->status().isUnsaved());
    EXPECT_FALSE(pane.saveBar()->saveButton()->isEnabled());
    EXPECT_TRUE(pane.loudness()->isEnabled()) << "only the audio part's own save locks the picker";
    held.release();
    saving.wait();
    EXPECT_TRUE(pane.saveBar()->saveButton()->isEnabled());
}

// --- Cloudflare ---

TEST_F(SitePanesTest, TheCloudflarePaneComparesTheWorkerVersions) {
    struct Case {
        std::optional<std::string> site;
        std::string app;
        bool newer;
        const char* shown;
    };
    const Case cases[] = {
        {"1.4", "1.4.0", false, "1.4"},        {"1.4.2", "1.10.0", true, "1.4.2"},    {"2.0", "1.9.9", false, "2.0"},
        {"1.4-beta", "1.4", true, "1.4-beta"}, {std::nullopt, "1.4.0", true, "None"},
    };
    for (const Case& c : cases) {
        SiteModelFixture fixture(c.site);
        auto& site = fixture.make();
        SiteSettingsContext context(storedSettings());
        TestWorkState work;
        auto bundle = std::make_shared<FakeSetupService>(FakeSetupService::Configuration{{}, {}, c.app},
                                                         FakeSetupService::State{});
        CloudflareSettingsView pane(&context, &site, &work, bundle);
        pane.show();
        EXPECT_TRUE(pane.siteVersionBusy()->isVisible()) << "a progress indicator while the site is read";
        EXPECT_FALSE(pane.newerWorker()->isVisible());
        ASSERT_TRUE(processUntil([&] { return site.siteRead().record() && pane.appVersion()->isVisible(); }));
        EXPECT_EQ(pane.siteVersion()->text().toStdString(), c.shown);
        EXPECT_EQ(pane.appVersion()->text().toStdString(), c.app);
        EXPECT_EQ(pane.newerWorker()->isVisible(), c.newer) << c.shown << " / " << c.app;
    }
}

TEST_F(SitePanesTest, AFailedReadShowsAnUnknownVersionAndNoOffer) {
    service->withState([](auto& s) { s.sites.clear(); });
    auto& site = make();
    TestWorkState work;
    auto& pane = show(new CloudflareSettingsView(&makeContext(), &site, &work, service));
    ASSERT_TRUE(readSettled(site));
    EXPECT_EQ(pane.siteVersion()->text(), "Unknown");
    EXPECT_FALSE(pane.newerWorker()->isVisible());
    EXPECT_TRUE(pane.readProblem()->isVisible());
}

TEST_F(SitePanesTest, UpgradeOpensTheUpgradeWindowAndStartsTheCheck) {
    auto& site = make();
    TestWorkState work;
    auto& pane = show(new CloudflareSettingsView(&makeContext(), &site, &work, service));
    ASSERT_TRUE(readSettled(site));
    ASSERT_TRUE(pane.upgradeButton()->isEnabled());
    const auto held = holdSleep();
    pane.upgradeButton()->click();
    EXPECT_EQ(opened, std::vector{WindowID::siteCheck});
    ASSERT_TRUE(processUntil([&] { return site.siteCheck() && site.siteCheck()->isRunning; }));
    EXPECT_FALSE(pane.upgradeButton()->isEnabled()) << "no Upgrade while a check runs";
    held.release();
    ASSERT_TRUE(processUntil([&] { return !site.siteCheck()->isRunning; }));

    site.setHasSetupToken(false);
    EXPECT_FALSE(pane.upgradeButton()->isEnabled());
    EXPECT_EQ(pane.pageWorkerFooter()->text(),
              "This computer has no Cloudflare Account API Token. A computer with the Cloudflare Account API Token can "
              "upgrade the site.");
    EXPECT_EQ(pane.tokenState()->text(), "Not on this computer");
    pane.removeButton()->click();
    ASSERT_NE(pane.confirmation(), nullptr);
    EXPECT_EQ(
        pane.confirmation()->informativeText(),
        "Quarlo deletes the R2 API Token from the keyring. The token stays valid in Cloudflare. To revoke it, use "
        "Collaborators on a computer that has the Cloudflare Account API Token.");
    button(pane.confirmation(), "Cancel")->click();
}

TEST_F(SitePanesTest, WithoutCredentialsTheSiteCanStillBeRemoved) {
    auto& site = make();
    TestWorkState work;
    auto& pane = show(new CloudflareSettingsView(&makeContext(true), &site, &work, service));
    EXPECT_TRUE(pane.missingToken()->isVisible());
    EXPECT_FALSE(pane.pageWorker()->isVisible());
    EXPECT_TRUE(pane.thisComputer()->isVisible());
    EXPECT_TRUE(pane.removeButton()->isEnabled());
    EXPECT_FALSE(pane.isReading());
}

TEST_F(SitePanesTest, ABusySiteCannotBeRemoved) {
    auto& site = make();
    TestWorkState work;
    auto& pane = show(new CloudflareSettingsView(&makeContext(), &site, &work, service));
    work.setBusy(true);
    EXPECT_FALSE(pane.removeButton()->isEnabled());
    EXPECT_EQ(pane.removalFooter()->text(), "Wait until the current video is published.");
    work.setBusy(false);
    EXPECT_TRUE(pane.removeButton()->isEnabled());
    EXPECT_TRUE(pane.removalFooter()->text().startsWith("When you remove the site from this computer"));
}

TEST_F(SitePanesTest, TheRemovalRevokesThisComputersTokenAfterTheConfirmation) {
    service->withState([](auto& s) { s.tokens["acc1"] = {QuarloToken{"own-token", "Studio Mac", std::nullopt}}; });
    auto& site = make();
    TestWorkState work;
    auto& pane = show(new CloudflareSettingsView(&makeContext(), &site, &work, service));
    ASSERT_TRUE(readSettled(site));
    pane.removeButton()->click();
    ASSERT_NE(pane.confirmation(), nullptr);
    EXPECT_EQ(pane.confirmation()->text(), "Remove the Site from This Computer?");
    EXPECT_TRUE(pane.confirmation()->informativeText().startsWith("Quarlo revokes the R2 API Token of this computer"));
    button(pane.confirmation(), "Cancel")->click();
    processFor(std::chrono::milliseconds(20));
    EXPECT_EQ(state->forgets, 0);

    const auto held = holdSleep();
    pane.removeButton()->click();
    button(pane.confirmation(), "Remove")->click();
    ASSERT_TRUE(
        processUntil([&] { return std::holds_alternative<SiteModel::Activity::Running>(site.removal().value); }));
    EXPECT_TRUE(pane.removing()->isVisible());
    EXPECT_FALSE(pane.removeButton()->isEnabled());
    held.release();
    ASSERT_TRUE(processUntil([&] { return state->forgets == 1; }));
    EXPECT_TRUE(service->state().tokens.at("acc1").empty()) << "this computer's token is revoked first";
    EXPECT_EQ(tokenStore->state().reads.back(), SetupTokenPurpose::removeMac);
}

TEST_F(SitePanesTest, ARefusedRevocationOffersTheRemovalFromThisComputerOnly) {
    auto& site = make();
    TestWorkState work;
    auto& pane = show(new CloudflareSettingsView(&makeContext(), &site, &work, service));
    ASSERT_TRUE(readSettled(site));
    tokenStore->setCancelsPrompts(true);
    const auto reads = tokenStore->state().reads.size();
    pane.removeButton()->click();
    button(pane.confirmation(), "Remove")->click();
    // The removal runs from the click until the cancelled prompt has ended it.
    ASSERT_TRUE(processUntil([&] {
        return tokenStore->state().reads.size() > reads && site.removal() == SiteModel::Activity::idle();
    })) << "a cancelled prompt ends the removal quietly";
    EXPECT_EQ(pane.failureAlert(), nullptr);

    tokenStore->setCancelsPrompts(false);
    tokenStore->saveToken(SetupToken{"refused"});
    pane.removeButton()->click();
    button(pane.confirmation(), "Remove")->click();
    ASSERT_TRUE(processUntil([&] { return pane.failureAlert() != nullptr; }));
    EXPECT_EQ(pane.failureAlert()->text(), "Cannot Remove the Site from This Computer");
    EXPECT_TRUE(pane.failureAlert()->informativeText().contains("Cloudflare refused the token."));
    button(pane.failureAlert(), "Cancel")->click();
    ASSERT_TRUE(processUntil([&] { return site.removal() == SiteModel::Activity::idle(); }));
    processFor(std::chrono::milliseconds(20));
    EXPECT_EQ(pane.failureAlert(), nullptr) << "the alert does not come back by itself";
    EXPECT_EQ(state->forgets, 0);

    pane.removeButton()->click();
    button(pane.confirmation(), "Remove")->click();
    ASSERT_TRUE(processUntil([&] { return pane.failureAlert() != nullptr; }));
    button(pane.failureAlert(), "Remove from This Computer Only")->click();
    ASSERT_TRUE(processUntil([&] { return state->forgets == 1; }));
}

// --- Collaborators ---

namespace {

const QuarloToken ownToken{"own-token", "Studio Mac",
                           std::chrono::system_clock::time_point(std::chrono::hours(24 * 20000))};
const QuarloToken annToken{"ann-token", "Invite for Ann",
                           std::chrono::system_clock::time_point(std::chrono::hours(24 * 20010))};
const QuarloToken oldToken{"old-token", "Edit Suite", std::nullopt};

} // namespace

TEST_F(SitePanesTest, TheCollaboratorsPaneShowsWhatTheTokensAllow) {
    auto& site = make();
    auto& pane = show(new CollaboratorsView(&makeContext(true), &site));
    EXPECT_TRUE(pane.missingToken()->isVisible());
    EXPECT_FALSE(pane.noAccountToken()->isVisible()) << "missing credentials win over the Account API Token";
    EXPECT_FALSE(pane.tokens()->isVisible());

    context->setCredentialsMissing(false);
    EXPECT_TRUE(pane.tokens()->isVisible());
    EXPECT_TRUE(pane.hiddenRow()->isVisible());
    processFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(tokenStore->state().reads.empty()) << "nothing is read before Show Tokens";

    site.setHasSetupToken(false);
    EXPECT_TRUE(pane.noAccountToken()->isVisible());
    EXPECT_FALSE(pane.invite()->isVisible());
    EXPECT_FALSE(pane.tokens()->isVisible());
}

TEST_F(SitePanesTest, ShowTokensListsThemBehindThePromptAndLeavingHidesThemAgain) {
    service->withState([](auto& s) { s.tokens["acc1"] = {ownToken, annToken, oldToken}; });
    auto& site = make();
    auto& pane = show(new CollaboratorsView(&makeContext(), &site));
    tokenStore->setCancelsPrompts(true);
    pane.showTokensButton()->click();
    ASSERT_TRUE(
        processUntil([&] { return !tokenStore->state().reads.empty() && site.tokens() == TokenList::hidden(); }));
    EXPECT_TRUE(pane.hiddenRow()->isVisible()) << "a cancelled prompt returns to Show Tokens";
    EXPECT_FALSE(pane.failedRow()->isVisible());

    tokenStore->setCancelsPrompts(false);
    pane.showTokensButton()->click();
    ASSERT_TRUE(processUntil([&] { return pane.rows().size() == 3; }));
    const TokenRow& own = *pane.rows()[0];
    EXPECT_TRUE(own.isThisComputer());
    EXPECT_TRUE(own.badge()->isVisible());
    EXPECT_FALSE(own.revokeButton()->isVisible());
    ASSERT_NE(own.date(), nullptr);
    EXPECT_TRUE(own.date()->text().startsWith("Made "));
    const TokenRow& undated = *pane.rows()[2];
    EXPECT_FALSE(undated.badge()->isVisible());
    EXPECT_TRUE(undated.revokeButton()->isVisible());
    EXPECT_EQ(undated.date(), nullptr) << "no date line without a date";

    pane.hide();
    EXPECT_EQ(site.tokens(), TokenList::hidden());
    pane.show();
    EXPECT_TRUE(pane.hiddenRow()->isVisible());
}

TEST_F(SitePanesTest, AReadStillRunningWhenThePaneIsLeftShowsOnReturn) {
    service->withState([](auto& s) { s.tokens["acc1"] = {ownToken, annToken}; });
    auto& site = make();
    auto& pane = show(new CollaboratorsView(&makeContext(), &site));
    const auto held = holdSleep();
    pane.showTokensButton()->click();
    ASSERT_TRUE(processUntil([&] { return pane.loadingRow()->isVisible(); }));
    pane.hide();
    held.release();
    ASSERT_TRUE(processUntil([&] { return std::holds_alternative<TokenList::Loaded>(site.tokens().value); }));
    pane.show();
    EXPECT_EQ(pane.rows().size(), 2u);
}

TEST_F(SitePanesTest, ReadFailuresStayInTheSectionAndAMissingTokenTurnsThePane) {
    auto& site = make();
    auto& pane = show(new CollaboratorsView(&makeContext(), &site));
    tokenStore->saveToken(SetupToken{"refused"});
    pane.showTokensButton()->click();
    ASSERT_TRUE(processUntil([&] { return pane.failedRow()->isVisible(); }));
    EXPECT_EQ(pane.failureText()->text(),
              "Cloudflare refused the token. Check that you copied the complete token value.");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no alert";

    tokenStore->deleteToken();
    pane.tryAgainButton()->click();
    ASSERT_TRUE(processUntil([&] { return pane.noAccountToken()->isVisible(); }));
    EXPECT_FALSE(pane.tokens()->isVisible());
}

TEST_F(SitePanesTest, AnEmptyAccountSaysSo) {
    auto& site = make();
    auto& pane = show(new CollaboratorsView(&makeContext(), &site));
    pane.showTokensButton()->click();
    ASSERT_TRUE(processUntil([&] { return pane.emptyText()->isVisible(); }));
    EXPECT_TRUE(pane.rows().empty());
}

TEST_F(SitePanesTest, ATokenIsRevokedAfterTheConfirmationAndAFailureIsShownAsAnAlert) {
    service->withState([](auto& s) { s.tokens["acc1"] = {ownToken, annToken, oldToken}; });
    auto& site = make();
    auto& pane = show(new CollaboratorsView(&makeContext(), &site));
    pane.showTokensButton()->click();
    ASSERT_TRUE(processUntil([&] { return pane.rows().size() == 3; }));

    pane.rows()[1]->revokeButton()->click();
    ASSERT_NE(pane.confirmation(), nullptr);
    EXPECT_EQ(pane.confirmation()->text(), "Revoke \u201cInvite for Ann\u201d?");
    button(pane.confirmation(), "Cancel")->click();
    processFor(std::chrono::milliseconds(20));
    EXPECT_EQ(service->state().tokens.at("acc1").size(), 3u);

    const auto held = holdSleep();
    pane.rows()[1]->revokeButton()->click();
    button(pane.confirmation(), "Revoke")->click();
    ASSERT_TRUE(processUntil([&] { return pane.rows()[1]->progress()->isVisible(); }));
    EXPECT_FALSE(pane.rows()[1]->revokeButton()->isVisible());
    held.release();
    ASSERT_TRUE(processUntil([&] { return pane.rows().size() == 2; }));
    EXPECT_EQ(pane.rows()[1]->token(), oldToken);

    tokenStore->saveToken(SetupToken{"refused"});
    pane.rows()[1]->revokeButton()->click();
    button(pane.confirmation(), "Revoke")->click();
    ASSERT_TRUE(processUntil([&] { return pane.problemAlert()->alert() != nullptr; }));
    EXPECT_EQ(pane.problemAlert()->alert()->text(), "Cannot Revoke \u201cEdit Suite\u201d");
    EXPECT_EQ(pane.rows().size(), 2u) << "the row stays";
    button(pane.problemAlert()->alert(), "OK")->click();
    EXPECT_FALSE(site.problem().has_value());
}

TEST_F(SitePanesTest, WithoutThisComputersCredentialsNoRowIsThisComputers) {
    auto& site = make();
    const TokenRow mine(&site, ownToken, {});
    EXPECT_TRUE(mine.isThisComputer());
    EXPECT_TRUE(mine.revokeButton()->isHidden());
    state->credentials.reset();
    const TokenRow row(&site, ownToken, {});
    EXPECT_FALSE(row.isThisComputer());
    EXPECT_TRUE(row.badge()->isHidden());
    EXPECT_FALSE(row.revokeButton()->isHidden());
    EXPECT_TRUE(row.revokeButton()->isEnabled());
}

// With two sites in one account, the list shows this computer's token of the other site too.
TEST_F(SitePanesTest, ThisComputersTokenOfAnotherSiteIsMarkedAndNotOfferedToRevoke) {
    service->withState([](auto& s) { s.tokens["acc1"] = {ownToken, annToken, oldToken}; });
    state->otherSitesTokens = {annToken.id};
    auto& site = make();
    const TokenRow other(&site, annToken, {});
    EXPECT_FALSE(other.isThisComputer());
    EXPECT_TRUE(other.isOtherSite());
    EXPECT_FALSE(other.badge()->isHidden());
    EXPECT_EQ(other.badge()->text(), "THIS COMPUTER, ANOTHER SITE");
    EXPECT_TRUE(other.revokeButton()->isHidden());
    EXPECT_FALSE(site.canRevoke(annToken));
    await(site.revoke(annToken));
    EXPECT_EQ(service->state().tokens.at("acc1").size(), 3u) << "a revocation asked for anyway does nothing";
    const TokenRow listed(&site, oldToken, {});
    EXPECT_FALSE(listed.isOtherSite());
    EXPECT_FALSE(listed.revokeButton()->isHidden());
}

TEST_F(SitePanesTest, AnInviteMadeWhileTheListShowsBecomesItsLastRow) {
    service->withState([](auto& s) { s.tokens["acc1"] = {ownToken}; });
    auto& site = make();
    auto& pane = show(new CollaboratorsView(&makeContext(), &site));
    pane.showTokensButton()->click();
    ASSERT_TRUE(processUntil([&] { return pane.rows().size() == 1; }));
    pane.inviteButton()->click();
    ASSERT_NE(pane.inviteSheet(), nullptr);
    pane.inviteSheet()->nameField()->setText("Bob");
    pane.inviteSheet()->makeButton()->click();
    ASSERT_TRUE(processUntil([&] { return pane.rows().size() == 2; }));
    EXPECT_TRUE(pane.rows()[1]->token().name.ends_with("for Bob"));
    pane.inviteSheet()->doneButton()->click();
    ASSERT_TRUE(processUntil([&] { return pane.inviteSheet() == nullptr; }));
}

// --- The work state of a workspace ---

TEST(WorkspaceWorkState, AVideoInWorkOrABatchRunMakesTheSiteBusy) {
    const std::pair<Screen, bool> screens[] = {{Screen::start(), false}, {Screen::inspecting("/videos/a.mov"), true}};
    for (const auto& [screen, busy] : screens) {
        WorkspaceFixture fixture;
        SiteWorkspace& workspace = fixture.make(screen);
        WorkspaceWorkState state(&workspace);
        EXPECT_EQ(state.isBusy(), busy);
    }
    WorkspaceFixture fixture;
    SiteWorkspace& workspace = fixture.make();
    WorkspaceWorkState state(&workspace);
    int changes = 0;
    QObject::connect(&state, &SiteWorkState::busyChanged, [&] { ++changes; });
    QuarloTest::setBulkUploadRunning(workspace, true);
    EXPECT_TRUE(state.isBusy());
    EXPECT_GT(changes, 0);
    QuarloTest::setBulkUploadRunning(workspace, false);
    EXPECT_FALSE(state.isBusy());
}
