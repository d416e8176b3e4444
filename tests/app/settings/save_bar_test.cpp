// The save bar in its three states, and the pieces of the site's panes built on it: the save bar
// of one part of the site's settings, the section of a failed read and the save problem's alert.
#include "settings/save_bar.h"
#include "settings/site_pane_sections.h"
#include "site_model_fixture.h"
#include "widgets/symbols.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace Quarlo;
using namespace Quarlo::Testing;
using Part = SiteModel::Draft::Part;
using Status = SaveBar::Status;

namespace {

// A bar in a window of its own with a text field, so that Return can be typed.
struct BarWindow {
    int reverts = 0;
    int saves = 0;
    QWidget window;
    QLineEdit* field = new QLineEdit;
    SaveBar* bar;

    explicit BarWindow(Status status)
        : bar(new SaveBar(
              status, [this] { ++reverts; }, [this] { ++saves; })) {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(field);
        column->addWidget(bar);
        window.show();
        QApplication::setActiveWindow(&window);
        field->setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void clickBoth() {
        QTest::mouseClick(bar->revertButton(), Qt::LeftButton);
        QTest::mouseClick(bar->saveButton(), Qt::LeftButton);
    }
};

} // namespace

TEST(SaveBar, ShowsItsStatusAndEnablesItsButtons) {
    struct Case {
        const char* name;
        Status status;
        QString text;
        bool dot, spinner, revert, save;
        int reverts, saves; // after clicking both and typing Return
    };
    const Case cases[] = {
        {"unsaved", Status::unsaved(true), "Unsaved changes", true, false, true, true, 1, 2},
        {"unsaved, cannot save", Status::unsaved(false), "Unsaved changes", true, false, true, false, 1, 0},
        {"saved", Status::saved(), "", false, false, false, false, 0, 0},
        {"saving", Status::saving(), "Saving\u2026", false, true, false, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BarWindow shown(c.status);
        SaveBar& bar = *shown.bar;
        EXPECT_EQ(bar.statusText()->isVisible() ? bar.statusText()->text() : QString(), c.text);
        EXPECT_EQ(bar.unsavedDot()->isVisible(), c.dot);
        EXPECT_EQ(bar.spinner()->isVisible(), c.spinner);
        EXPECT_EQ(bar.revertButton()->isEnabled(), c.revert);
        EXPECT_EQ(bar.saveButton()->isEnabled(), c.save);
        EXPECT_EQ(bar.isEnabled(), !c.status.isSaving()) << "the whole row is inert while saving";
        shown.clickBoth();
        QTest::keyClick(shown.field, Qt::Key_Return);
        EXPECT_EQ(shown.reverts, c.reverts);
        EXPECT_EQ(shown.saves, c.saves);
    }
}

TEST(SaveBar, FollowsTheStatusItsOwnerSets) {
    BarWindow shown(Status::saved());
    shown.bar->setStatus(Status::unsaved(true));
    EXPECT_TRUE(shown.bar->saveButton()->isEnabled());
    EXPECT_EQ(shown.bar->statusText()->text(), "Unsaved changes");
    shown.bar->setStatus(Status::saving());
    EXPECT_EQ(shown.bar->statusText()->text(), "Saving\u2026");
    QTest::keyClick(shown.field, Qt::Key_Enter);
    shown.bar->setStatus(Status::saved());
    EXPECT_FALSE(shown.bar->statusText()->isVisible());
    EXPECT_FALSE(shown.bar->revertButton()->isEnabled());
    EXPECT_EQ(shown.saves, 0);
}

TEST(SaveBar, OnlyTheShownBarOfAWindowAnswersReturn) {
    int savesOfHidden = 0;
    int savesOfShown = 0;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* field = new QLineEdit;
    auto* hidden = new SaveBar(Status::unsaved(true), {}, [&] { ++savesOfHidden; });
    auto* shown = new SaveBar(Status::unsaved(true), {}, [&] { ++savesOfShown; });
    column->addWidget(field);
    column->addWidget(hidden);
    column->addWidget(shown);
    hidden->hide();
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(savesOfShown, 1);
    EXPECT_EQ(savesOfHidden, 0);
}

namespace {

class SiteFormPiecesTest : public ::testing::Test, protected SiteModelFixture {
protected:
    void editFolder(SiteModel& site, std::string folder) {
        auto draft = site.draft();
        draft.pageFolder = std::move(folder);
        site.setDraft(draft);
    }
};

} // namespace

TEST_F(SiteFormPiecesTest, TheSiteSaveBarFollowsItsPartOfTheDraft) {
    auto& site = make();
    int saves = 0;
    SiteSaveBar bar(&site, Part::pages, [&] { ++saves; });
    EXPECT_EQ(bar.status(), Status::saved());

    editFolder(site, "films");
    EXPECT_EQ(bar.status(), Status::unsaved(true));
    editFolder(site, "a//b");
    EXPECT_EQ(bar.status(), Status::unsaved(false)) << "a page folder that is not valid cannot be saved";
    editFolder(site, "films");

    // While the embedding part saves, the pages bar keeps its changes but cannot save.
    auto draft = site.draft();
    draft.mediaOrigins.push_back(origin("https://b.example.org"));
    site.setDraft(draft);
    SiteSaveBar embedding(&site, Part::embedding, [] {});
    const auto held = holdSleep();
    const auto saving = start(site.save(Part::embedding));
    ASSERT_TRUE(processUntil([&] { return site.saving() == Part::embedding; }));
    EXPECT_EQ(embedding.status(), Status::saving());
    EXPECT_EQ(bar.status(), Status::unsaved(false));
    held.release();
    saving.wait();
    EXPECT_EQ(embedding.status(), Status::saved());
    EXPECT_EQ(bar.status(), Status::unsaved(true));

    bar.show();
    QTest::mouseClick(bar.saveButton(), Qt::LeftButton);
    EXPECT_EQ(saves, 1) << "the owner decides what Save does";
    QTest::mouseClick(bar.revertButton(), Qt::LeftButton);
    EXPECT_EQ(site.draft().pageFolder, site.saved()->pagePath);
    EXPECT_EQ(bar.status(), Status::saved());
}

TEST_F(SiteFormPiecesTest, AFailedReadShowsItsMessageUntilAReadSucceeds) {
    auto& site = make();
    QWidget pane;
    auto& section = *new SiteReadProblemSection(&site, &pane);
    pane.show();
    EXPECT_FALSE(section.isVisible());

    service->withState([](auto& s) { s.sites.clear(); });
    await(site.read());
    EXPECT_TRUE(section.isVisible());
    EXPECT_EQ(section.problem()->text()->text(), "The bucket “site” has no site settings.");
    EXPECT_TRUE(section.problem()->text()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(section.footer()->itemAt(0) != nullptr);
    EXPECT_EQ(static_cast<QLabel*>(section.footer()->itemAt(0)->widget())->text(),
              "Quarlo shows the settings that it stored on this computer.");

    const auto state = startingState(record);
    service->withState([&](auto& s) { s.sites = state.sites; });
    QTest::mouseClick(section.tryAgainButton(), Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return site.siteRead().record() != nullptr; }));
    EXPECT_FALSE(section.isVisible());
}

TEST_F(SiteFormPiecesTest, TheSaveProblemAlertShowsTheNewestProblemAndOKClearsIt) {
    auto& site = make();
    QWidget pane;
    pane.show();
    SiteSaveProblemAlert alert(&site, &pane);
    EXPECT_EQ(alert.alert(), nullptr);

    site.setSaveProblem(ModelProblem::make("Cannot Save the Site Settings", "The bucket is gone."));
    ASSERT_NE(alert.alert(), nullptr);
    EXPECT_EQ(alert.alert()->text(), "Cannot Save the Site Settings");
    EXPECT_EQ(alert.alert()->informativeText(), "The bucket is gone.");
    EXPECT_EQ(alert.alert()->windowModality(), Qt::WindowModal);

    site.setSaveProblem(ModelProblem::make("Cannot Clear the Cache", "The purge was refused."));
    EXPECT_EQ(alert.alert()->text(), "Cannot Clear the Cache");
    EXPECT_EQ(alert.alert()->informativeText(), "The purge was refused.");

    QPointer<QMessageBox> box = alert.alert();
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().front()->text(), "OK");
    QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
    EXPECT_EQ(site.saveProblem(), std::nullopt);
    EXPECT_TRUE(processUntil([&] { return box.isNull(); }));

    // Closing it any other way clears the problem too.
    site.setSaveProblem(ModelProblem::make("Cannot Save the Site Settings", "Again."));
    ASSERT_NE(alert.alert(), nullptr);
    alert.alert()->reject();
    EXPECT_EQ(site.saveProblem(), std::nullopt);
}

TEST(MissingTokenSection, SetsTheSiteUpAgainAndOpensTheSetupWindow) {
    SiteSettingsContext context(SiteModelFixture::storedSettings(), true);
    std::vector<std::string> calls;
    context.setUpAgain = [&] { calls.push_back("set up again"); };
    context.openWindow = [&](WindowID identifier) { calls.push_back(std::string(toString(identifier))); };
    MissingTokenSection section(&context);
    section.show();
    EXPECT_EQ(section.setUpButton()->text(), "Set Up Again\u2026");
    QTest::mouseClick(section.setUpButton(), Qt::LeftButton);
    EXPECT_EQ(calls, (std::vector<std::string>{"set up again", "setup"}));
}
