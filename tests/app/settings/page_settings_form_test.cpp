// The frame of the page panes: what it shows for each state of the page model's read, its save
// bar for its half of the page draft, the content made inert while that half saves, and the
// page model's problems in an alert.
#include "common/text.h"
#include "page_model_support.h"
#include "settings/page_settings_form.h"
#include "widgets/symbols.h"

#include <QLineEdit>
#include <QTest>

using namespace Quarlo;
using namespace Quarlo::Testing;
using Part = PageDraft::Part;
using Status = SaveBar::Status;

namespace {

class PageSettingsFormTest : public PageModelFixture {
protected:
    void SetUp() override { make(FakePageService::State{}); }

    // A form of `part` over the model, shown.
    PageSettingsForm& show(Part part) {
        auto* content = new QLineEdit;
        auto& form = *forms.emplace_back(std::make_unique<PageSettingsForm>(&context, model.get(), part, content));
        form.resize(600, 500);
        form.show();
        return form;
    }
    void editBothHalves() {
        auto draft = model->draft();
        draft.template_ = PageTemplateChoice::dark;
        draft.player.autoplay = true;
        model->setDraft(draft);
    }
    // What the form shows, from the top.
    static std::vector<std::string> shown(const PageSettingsForm& form) {
        std::vector<std::string> parts;
        if (form.missingToken()->isVisible()) parts.push_back("missing token");
        if (form.loading()->isVisible()) parts.push_back("loading");
        if (form.readProblem()->isVisible())
            parts.push_back(form.readProblemFooter()->isVisible() ? "problem with footer" : "problem");
        if (form.content()->isVisible()) parts.push_back(form.content()->isEnabled() ? "content" : "inert content");
        if (form.saveBar()->isVisible()) parts.push_back("save bar");
        return parts;
    }
    using Shown = std::vector<std::string>;

    SiteSettingsContext context{QuarloTest::siteAccess().site, false};
    std::vector<std::unique_ptr<PageSettingsForm>> forms;
};

} // namespace

TEST_F(PageSettingsFormTest, WithoutCredentialsOnlyTheMissingTokenSectionShowsAndNothingIsRead) {
    context.setCredentialsMissing(true);
    auto& form = show(Part::design);
    EXPECT_EQ(shown(form), Shown{"missing token"});
    EXPECT_EQ(model->readGeneration(), 0) << "no read started";

    // Settings read by another pane do not bring the content back while the token is missing.
    load();
    EXPECT_EQ(shown(form), Shown{"missing token"});

    // It reads when it next appears.
    context.setCredentialsMissing(false);
    form.hide();
    form.show();
    EXPECT_EQ(model->readGeneration(), 2);
}

TEST_F(PageSettingsFormTest, TheFirstReadShowsLoadingThenTheContent) {
    clock.hold();
    auto& form = show(Part::design);
    EXPECT_EQ(shown(form), Shown{"loading"});
    QStringList texts;
    for (const QLabel* label : form.loading()->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("Quarlo reads the page settings\u2026")) << texts.join("|").toStdString();
    clock.release();
    ASSERT_TRUE(processUntil([&] { return model->loadState() == PageModel::Load::loaded(); }));
    EXPECT_EQ(shown(form), (Shown{"content", "save bar"}));
    EXPECT_EQ(form.saveBar()->status(), Status::saved());

    // A later read leaves the content in place while it runs.
    clock.hold();
    form.hide();
    form.show();
    EXPECT_EQ(model->readGeneration(), 2);
    EXPECT_EQ(shown(form), (Shown{"content", "save bar"}));
    clock.release();
}

TEST_F(PageSettingsFormTest, AFormThatGoesAwayCancelsItsReadAndReadsAgainWhenItComesBack) {
    clock.hold();
    auto& form = show(Part::design);
    EXPECT_EQ(model->loadState(), PageModel::Load::loading());
    form.hide();
    EXPECT_EQ(model->loadState(), PageModel::Load::notLoaded()) << "a cancelled read is no failure";
    clock.release();
    processFor(std::chrono::milliseconds(100));
    EXPECT_EQ(model->loadState(), PageModel::Load::notLoaded()) << "the cancelled read delivers nothing";
    form.show();
    ASSERT_TRUE(processUntil([&] { return model->loadState() == PageModel::Load::loaded(); }));
    EXPECT_EQ(service->calls("readPageSettings"), 2);
    EXPECT_EQ(shown(form), (Shown{"content", "save bar"}));
}

TEST_F(PageSettingsFormTest, AFailedReadIsShownWithTryAgain) {
    service->failCall("readPageSettings", 1, errorPointer(std::runtime_error("The bucket refused the read.")));
    service->failCall("readPageSettings", 3, errorPointer(std::runtime_error("The bucket refused it again.")));
    auto& form = show(Part::player);
    ASSERT_TRUE(processUntil([&] { return model->loadState().failure().has_value(); }));
    EXPECT_EQ(shown(form), Shown{"problem"}) << "nothing to edit before a first read";
    EXPECT_EQ(form.readProblemLabel()->text()->text(), "The bucket refused the read.");
    EXPECT_TRUE(form.readProblemLabel()->text()->textInteractionFlags() & Qt::TextSelectableByMouse);

    clock.hold();
    QTest::mouseClick(form.tryAgainButton(), Qt::LeftButton);
    EXPECT_EQ(shown(form), Shown{"loading"});
    clock.release();
    ASSERT_TRUE(processUntil([&] { return model->loadState() == PageModel::Load::loaded(); }));
    EXPECT_EQ(shown(form), (Shown{"content", "save bar"}));

    // A failure after a good read keeps the content, editable, under the problem and its footer.
    QTest::mouseClick(form.tryAgainButton(), Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return model->loadState().failure().has_value(); }));
    EXPECT_EQ(shown(form), (Shown{"problem with footer", "content", "save bar"}));
    EXPECT_EQ(form.readProblemLabel()->text()->text(), "The bucket refused it again.");
    EXPECT_EQ(form.readProblemFooter()->text(), "Quarlo shows the settings of its last read.");
}

TEST_F(PageSettingsFormTest, EachFormSavesItsOwnHalfAndWaitsForTheOther) {
    auto& design = show(Part::design);
    auto& player = show(Part::player);
    ASSERT_TRUE(processUntil([&] { return model->loadState() == PageModel::Load::loaded(); }));
    editBothHalves();
    EXPECT_EQ(design.saveBar()->status(), Status::unsaved(true));
    EXPECT_EQ(player.saveBar()->status(), Status::unsaved(true));

    // While the design half saves, its content is inert, and the player form cannot save.
    clock.hold();
    QTest::mouseClick(design.saveBar()->saveButton(), Qt::LeftButton);
    EXPECT_EQ(design.saveBar()->status(), Status::saving());
    EXPECT_EQ(shown(design), (Shown{"inert content", "save bar"}));
    EXPECT_EQ(player.saveBar()->status(), Status::unsaved(false));
    EXPECT_EQ(shown(player), (Shown{"content", "save bar"}));
    clock.release();
    ASSERT_TRUE(processUntil([&] { return !model->saving(); }));
    EXPECT_EQ(design.saveBar()->status(), Status::saved());
    EXPECT_EQ(player.saveBar()->status(), Status::unsaved(true));

    // While a font is read, only the player half can be saved.
    auto draft = model->draft();
    draft.template_ = PageTemplateChoice::light;
    model->setDraft(draft);
    clock.hold();
    model->prepareFont(PageFontSource{PageFontSource::GoogleFonts{"Roboto"}}, PageModel::FontRead::googleFonts,
                       "Cannot Copy the Font");
    EXPECT_EQ(design.saveBar()->status(), Status::unsaved(false));
    EXPECT_EQ(player.saveBar()->status(), Status::unsaved(true));
    clock.release();
    ASSERT_TRUE(processUntil([&] { return !model->fontRead(); }));

    // Revert puts the saved half back at once.
    QTest::mouseClick(player.saveBar()->revertButton(), Qt::LeftButton);
    EXPECT_EQ(player.saveBar()->status(), Status::saved());
    EXPECT_FALSE(model->draft().player.autoplay);
}

TEST_F(PageSettingsFormTest, AFailedSaveShowsItsProblemAndLeavesTheChangesUnsaved) {
    FakePageService::State failing;
    failing.failsPlayerWrites = true;
    make(failing);
    auto& form = show(Part::player);
    ASSERT_TRUE(processUntil([&] { return model->loadState() == PageModel::Load::loaded(); }));
    editBothHalves();
    QTest::mouseClick(form.saveBar()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return !model->saving(); }));
    QMessageBox* alert = form.problemAlert()->alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Cannot Save the Page Settings");
    EXPECT_EQ(alert->informativeText(), qText(model->problem()->message));
    EXPECT_EQ(form.saveBar()->status(), Status::unsaved(true));

    ASSERT_EQ(alert->buttons().size(), 1);
    QTest::mouseClick(alert->buttons().front(), Qt::LeftButton);
    EXPECT_FALSE(model->problem());
}

TEST_F(PageSettingsFormTest, ANewBucketIsReadAgain) {
    auto& form = show(Part::design);
    ASSERT_TRUE(processUntil([&] { return model->loadState() == PageModel::Load::loaded(); }));
    SiteSettings moved = context.settings();
    moved.homePage.title = "Renamed";
    context.setSettings(moved);
    EXPECT_EQ(model->readGeneration(), 1) << "the same bucket is not read again";
    moved.bucket = "another-bucket";
    context.setSettings(moved);
    EXPECT_EQ(model->readGeneration(), 2);
    EXPECT_EQ(shown(form), (Shown{"content", "save bar"}));
}
