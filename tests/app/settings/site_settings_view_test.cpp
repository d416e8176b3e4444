// The Site tab of the Site Settings window: the summary of where the site lives, the page
// folder with its example address, the home page, the read of the site record and the save of
// the pages part with its confirmations.
#include "common/text.h"
#include "library/catalog_model.h"
#include "settings/site_settings_view.h"
#include "simulation/fake_catalog_service.h"
#include "site_model_fixture.h"
#include "support/app/drop_down_keys.h"
#include "support/app/keyboard_access_scope.h"
#include "widgets/symbols.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

using namespace Quarlo;
using namespace Quarlo::Testing;
using namespace std::chrono_literals;
using Part = SiteModel::Draft::Part;
using Status = SaveBar::Status;

namespace {

class SiteSettingsViewTest : public ::testing::Test, protected SiteModelFixture {
protected:
    void TearDown() override {
        view.reset();
        catalog.reset();
    }
    SiteSettingsView& show(bool missing = false) {
        auto& site = make();
        context = std::make_unique<SiteSettingsContext>(state->local, missing);
        context->openURL = [this](const QUrl& url) { opened.push_back(url.toString().toStdString()); };
        catalogService = std::make_shared<FakeCatalogService>(FakeCatalogService::Configuration{1ms}, false, true);
        catalog = std::make_unique<CatalogModel>(catalogService, std::chrono::seconds(600),
                                                 [] { return QuarloTest::siteAccess(); });
        view = std::make_unique<SiteSettingsView>(context.get(), &site, catalog.get());
        view->resize(560, 700);
        view->show();
        return *view;
    }
    void readDone() {
        ASSERT_TRUE(processUntil([&] { return model->siteRead().record() || model->siteRead().value.index() == 1; }));
    }
    void type(QLineEdit* field, const QString& text) {
        field->selectAll();
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClicks(field, text);
    }

    std::unique_ptr<SiteSettingsContext> context;
    std::shared_ptr<FakeCatalogService> catalogService;
    std::unique_ptr<CatalogModel> catalog;
    std::unique_ptr<SiteSettingsView> view;
    std::vector<std::string> opened;
};

} // namespace

TEST(SiteSummarySection, ShowsWhereTheSiteLives) {
    auto settings = SiteModelFixture::storedSettings();
    settings.bucket = "a-very-long-bucket-name-that-goes-on-and-on-for-sixty-three-chars";
    SiteSummarySection section(settings);
    EXPECT_EQ(section.header()->text(), "Site");
    EXPECT_EQ(section.bucket()->text(), qText(settings.bucket));
    EXPECT_EQ(section.mediaHost()->text(), "media.example.com");
    EXPECT_EQ(section.pageHost()->text(), "www.example.com");
    EXPECT_EQ(section.folder()->text(), "videos/");
    for (QLabel* value : {section.bucket(), section.mediaHost(), section.pageHost(), section.folder()})
        EXPECT_TRUE(value->textInteractionFlags() & Qt::TextSelectableByMouse);
    for (const auto& [folder, shown] : std::vector<std::pair<std::string, QString>>{{"", "/"}, {"a/b", "a/b/"}}) {
        settings.folderPath = folder;
        section.setSite(settings);
        EXPECT_EQ(section.folder()->text(), shown);
    }
}

TEST(PageURLsSection, TheExampleAddressFollowsTheEntry) {
    const auto settings = SiteModelFixture::storedSettings();
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"", "https://www.example.com/my-video"},
        {" / ", "https://www.example.com/my-video"},
        {"  /films/2024/ ", "https://www.example.com/films/2024/my-video"},
        {"watch", "https://www.example.com/watch/my-video"},
        {"Films", std::nullopt},
        {"my films", std::nullopt},
        {"my_films", std::nullopt},
        {"-films", std::nullopt},
        {"films-", std::nullopt},
        {"a--b", std::nullopt},
        {"a//b", std::nullopt},
    };
    for (const auto& [entry, address] : cases)
        EXPECT_EQ(PageURLsSection::exampleAddress(settings, entry), address) << entry;
}

TEST_F(SiteSettingsViewTest, TheFormShowsTheStoredSettingsAndEditsTheDraft) {
    auto& form = show();
    EXPECT_FALSE(form.missingToken()->isVisible());
    EXPECT_TRUE(form.summary()->isVisible());
    EXPECT_TRUE(form.pageURLs()->isVisible()) << "the stored settings are there before the read";
    readDone();
    EXPECT_FALSE(form.readProblem()->isVisible());
    EXPECT_EQ(form.saveBar()->status(), Status::saved());

    // The page folder as typed, with its example or its problem.
    QLineEdit* folder = form.pageURLs()->folderField();
    EXPECT_EQ(folder->text(), "watch");
    EXPECT_EQ(folder->placeholderText(), "None");
    type(folder, "Films");
    EXPECT_EQ(model->draft().pageFolder, "Films");
    EXPECT_FALSE(form.pageURLs()->example()->isVisible());
    EXPECT_TRUE(form.pageURLs()->problem()->isVisible());
    EXPECT_EQ(form.pageURLs()->problem()->text()->text(),
              "Use folder names with lowercase letters, digits and single hyphens, separated by “/”.");
    EXPECT_EQ(form.saveBar()->status(), Status::unsaved(false));
    type(folder, "/films/ ");
    EXPECT_EQ(model->draft().pageFolder, "/films/ ") << "stored as typed";
    EXPECT_EQ(form.pageURLs()->example()->text(), "https://www.example.com/films/my-video");
    EXPECT_EQ(form.saveBar()->status(), Status::unsaved(true));

    // The home page rows write into the draft.
    HomePageSection& home = *form.homePage();
    type(home.titleField(), "");
    EXPECT_EQ(home.titleField()->placeholderText(), "www.example.com");
    EXPECT_EQ(model->draft().homePage.title, "");
    home.searchToggle()->click();
    home.sortPicker()->setCurrentIndex(2);
    Q_EMIT home.sortPicker()->activated(2);
    home.posterSizePicker()->setCurrentIndex(0);
    Q_EMIT home.posterSizePicker()->activated(0);
    EXPECT_FALSE(model->draft().homePage.showsSearch);
    EXPECT_EQ(model->draft().homePage.sort, HomePageSettings::Sort::title);
    EXPECT_EQ(model->draft().homePage.posterSize, HomePageSettings::PosterSize::small);
    QStringList sorts;
    for (int i = 0; i < home.sortPicker()->count(); ++i) sorts << home.sortPicker()->itemText(i);
    EXPECT_EQ(sorts, (QStringList{"Newest First", "Oldest First", "Title A\u2013Z"}));

    // The address comes from the stored settings, whatever the draft holds.
    EXPECT_EQ(home.address()->text(), "https://www.example.com/");
    QTest::mouseClick(home.openButton(), Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<std::string>{"https://www.example.com/"});

    // Revert takes the draft back.
    QTest::mouseClick(form.saveBar()->revertButton(), Qt::LeftButton);
    EXPECT_EQ(folder->text(), "watch");
    EXPECT_TRUE(home.searchToggle()->isChecked());
}

TEST_F(SiteSettingsViewTest, ReturnInAnOpenListChoosesTheSortAndOnlyReturnOutsideItSaves) {
    QuarloTest::KeyboardAccessScope access;
    auto& form = show();
    readDone();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QComboBox* sort = form.homePage()->sortPicker();
    ASSERT_EQ(model->draft().homePage.sort, HomePageSettings::Sort::newest);

    // The choice stays unsaved, as a click's does, and the focus stays on the drop-down.
    ASSERT_TRUE(QuarloTest::chooseNextInOpenList(sort));
    QTest::qWait(100);
    EXPECT_EQ(model->draft().homePage.sort, HomePageSettings::Sort::oldest);
    EXPECT_EQ(form.saveBar()->status(), Status::unsaved(true));
    EXPECT_FALSE(model->saving().has_value());
    EXPECT_EQ(QApplication::focusWidget(), sort);

    // Return on the closed drop-down is the window's Save.
    QTest::keyClick(sort, Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return form.saveBar()->status() == Status::saved(); }));
    EXPECT_EQ(model->siteRead().record()->settings.homePage.sort, HomePageSettings::Sort::oldest);
}

TEST_F(SiteSettingsViewTest, WithoutCredentialsTheFormIsTheMissingTokenSectionAndReadsNothing) {
    auto& form = show(true);
    EXPECT_TRUE(form.missingToken()->isVisible());
    EXPECT_FALSE(form.summary()->isVisible());
    EXPECT_FALSE(form.pageURLs()->isVisible());
    EXPECT_FALSE(form.saveBar()->isVisible());
    EXPECT_EQ(model->readGeneration(), 0);
}

TEST_F(SiteSettingsViewTest, SavingAsksFirstWhereLinksBreakOrTheHomePageBecomesPublic) {
    struct Case {
        const char* name;
        std::string folder;
        bool makesPublic;
        QString title; // empty: saved at once
    };
    const Case cases[] = {
        {"title only", "watch", false, ""},
        {"folder", "films", false, "Change the Page Folder?"},
        {"public", "watch", true, "Make the Home Page Public?"},
        {"both", "films", true, "Save the Site Settings?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SiteModelFixture fixture;
        auto& site = fixture.make();
        SiteSettingsContext context(fixture.state->local);
        SiteSettingsView form(&context, &site, nullptr);
        form.show();
        ASSERT_TRUE(processUntil([&] { return site.siteRead().record(); }));
        auto draft = site.draft();
        draft.pageFolder = c.folder;
        draft.homePage.isPublic = c.makesPublic;
        draft.homePage.title = "New title";
        site.setDraft(draft);

        QTest::mouseClick(form.saveBar()->saveButton(), Qt::LeftButton);
        if (c.title.isEmpty()) {
            EXPECT_EQ(form.saveWarningAlert(), nullptr);
            ASSERT_TRUE(processUntil([&] { return !site.saving() && !site.hasChanges(Part::pages); }));
            continue;
        }
        QMessageBox* alert = form.saveWarningAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), c.title);
        EXPECT_EQ(alert->informativeText(), SiteSettingsView::warningMessage(site.saveWarnings()));
        ASSERT_EQ(alert->buttons().size(), 2);

        // Cancel leaves the draft as edited.
        QTest::mouseClick(alert->button(QMessageBox::Cancel) ? alert->button(QMessageBox::Cancel)
                                                             : alert->buttons().at(1),
                          Qt::LeftButton);
        EXPECT_FALSE(form.pendingSaveWarnings());
        EXPECT_EQ(site.draft(), draft);
        EXPECT_EQ(form.saveBar()->status(), Status::unsaved(true));
        EXPECT_TRUE(fixture.service->state().sitePagesRequests.empty());

        QTest::mouseClick(form.saveBar()->saveButton(), Qt::LeftButton);
        alert = form.saveWarningAlert();
        ASSERT_NE(alert, nullptr);
        QPushButton* save = nullptr;
        for (auto* button : alert->buttons())
            if (button->text() == "Save") save = static_cast<QPushButton*>(button);
        ASSERT_NE(save, nullptr);
        QTest::mouseClick(save, Qt::LeftButton);
        ASSERT_TRUE(processUntil([&] { return !site.saving() && !site.hasChanges(Part::pages); }));
        EXPECT_EQ(fixture.service->state().sitePagesRequests.size(), 1u);
        EXPECT_EQ(form.saveBar()->status(), Status::saved());
    }
    EXPECT_EQ(SiteSettingsView::warningMessage({true, true}),
              "Links that people already have stop working. Quarlo does not redirect them. The public home page "
              "lists every public video on the site, so anyone who visits it can find them. Only viewers who sign "
              "in see the unlisted videos there.");
}

TEST_F(SiteSettingsViewTest, WhileThePagesSaveTheirRowsAreInertAndTheFooterFollowsTheSavedSetting) {
    auto& form = show();
    readDone();
    HomePageSection& home = *form.homePage();
    EXPECT_EQ(home.explanation()->text().left(33), "Only viewers who sign in see the ");
    home.publicToggle()->click();
    EXPECT_TRUE(model->draft().homePage.isPublic);
    EXPECT_EQ(home.explanation()->text().left(33), "Only viewers who sign in see the ") << "the draft does not count";

    const auto held = holdSleep();
    QTest::mouseClick(form.saveBar()->saveButton(), Qt::LeftButton);
    ASSERT_NE(form.saveWarningAlert(), nullptr);
    for (auto* button : form.saveWarningAlert()->buttons())
        if (button->text() == "Save") QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return model->saving() == Part::pages; }));
    EXPECT_EQ(form.saveBar()->status(), Status::saving());
    for (QWidget* row :
         std::initializer_list<QWidget*>{home.publicToggle(), home.titleField(), home.searchToggle(), home.sortPicker(),
                                         home.posterSizePicker(), form.pageURLs()->folderField()})
        EXPECT_FALSE(row->isEnabled());
    EXPECT_TRUE(home.openButton()->isEnabled());
    held.release();
    ASSERT_TRUE(processUntil([&] { return !model->saving(); }));
    EXPECT_TRUE(home.publicToggle()->isEnabled());
    EXPECT_EQ(home.explanation()->text(), "Every person sees the public videos on the home page. Viewers who sign in "
                                          "also see the unlisted videos.");
}

TEST_F(SiteSettingsViewTest, AFailedSaveKeepsTheChangeUnsavedSoThatSaveCanTryAgain) {
    auto& form = show();
    readDone();
    service->withState([](auto& s) { s.failsSitePagesSaves = true; });
    type(form.homePage()->titleField(), "Harbour Videos");
    QTest::mouseClick(form.saveBar()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return form.saveProblemAlert()->alert() != nullptr; }));
    EXPECT_EQ(model->saveProblem()->message, "The storage is busy. Try again later. This failure is simulated.");

    // Behind the alert and after it, the change stays: unsaved, with Revert and Save offered.
    for (const bool alertOpen : {true, false}) {
        SCOPED_TRACE(alertOpen ? "with the alert" : "after the alert");
        if (!alertOpen) {
            QTest::keyClick(form.saveProblemAlert()->alert(), Qt::Key_Escape);
            ASSERT_TRUE(processUntil([&] { return form.saveProblemAlert()->alert() == nullptr; }));
        }
        EXPECT_EQ(form.saveBar()->status(), Status::unsaved(true));
        EXPECT_TRUE(form.saveBar()->statusText()->isVisible());
        EXPECT_EQ(form.saveBar()->statusText()->text(), "Unsaved changes");
        EXPECT_TRUE(form.saveBar()->saveButton()->isEnabled());
        EXPECT_TRUE(form.saveBar()->revertButton()->isEnabled());
        EXPECT_EQ(form.homePage()->titleField()->text(), "Harbour Videos");
    }

    // Once the storage takes writes again, Save lands the same change.
    service->withState([](auto& s) { s.failsSitePagesSaves = false; });
    QTest::mouseClick(form.saveBar()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return form.saveBar()->status() == Status::saved(); }));
    EXPECT_EQ(service->state().sites.at("acc1|site").settings.homePage.title, "Harbour Videos");
}

TEST_F(SiteSettingsViewTest, TheCatalogueStateShowsInTheHomePageFooter) {
    auto& form = show();
    HomePageSection& home = *form.homePage();
    catalogService->setFailsRebuilds(true);
    catalog->rebuildNow();
    EXPECT_TRUE(home.updating()->isVisible());
    EXPECT_FALSE(home.explanation()->isVisible());
    ASSERT_TRUE(processUntil([&] { return catalogService->heldRebuildCount() == 1; }));
    catalogService->releaseHeldRebuilds();
    ASSERT_TRUE(processUntil([&] { return catalog->failure().has_value(); }));
    EXPECT_TRUE(home.failure()->isVisible());
    EXPECT_FALSE(home.updating()->isVisible());
    EXPECT_EQ(home.failureLabel()->text()->text(),
              "Quarlo could not update the list of videos. " + qText(*catalog->failure()));

    // "Try Again" rebuilds; the rebuild hides the failure, and its success brings the explanation.
    catalogService->setFailsRebuilds(false);
    QTest::mouseClick(home.tryAgainButton(), Qt::LeftButton);
    EXPECT_TRUE(home.updating()->isVisible());
    EXPECT_FALSE(home.failure()->isVisible());
    ASSERT_TRUE(processUntil([&] { return catalogService->heldRebuildCount() == 1; }));
    catalogService->releaseHeldRebuilds();
    ASSERT_TRUE(processUntil([&] { return !catalog->isRebuilding(); }));
    EXPECT_TRUE(home.explanation()->isVisible());
    EXPECT_FALSE(home.failure()->isVisible());
}

TEST_F(SiteSettingsViewTest, AReadFailureShowsWithTryAgainAndANewBucketIsReadAgain) {
    service->withState([](auto& s) { s.sites.clear(); });
    auto& form = show();
    readDone();
    EXPECT_TRUE(form.readProblem()->isVisible());
    EXPECT_TRUE(form.pageURLs()->isVisible()) << "the form stays usable";
    service->withState([&](auto& s) { s.sites = startingState(record).sites; });
    QTest::mouseClick(form.readProblem()->tryAgainButton(), Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return model->siteRead().record() != nullptr; }));
    EXPECT_FALSE(form.readProblem()->isVisible());

    ASSERT_TRUE(processUntil([&] { return !form.isReading(); }));
    auto moved = context->settings();
    moved.homePage.title = "Only the title";
    context->setSettings(moved);
    EXPECT_FALSE(form.isReading()) << "the same bucket is not read again";
    moved.bucket = "elsewhere";
    context->setSettings(moved);
    EXPECT_TRUE(form.isReading());
    EXPECT_EQ(form.summary()->bucket()->text(), "elsewhere");
}
