// The Player tab: the playback toggles with Muted kept on by Autoplay, the control lists and
// their sheet, the big play button, the speeds, the colours and the reset of every option.
#include "common/formatting.h"
#include "common/text.h"
#include "page_model_support.h"
#include "settings/player_settings_sections.h"

#include <QAction>
#include <QTest>

using namespace Quarlo;
using namespace Quarlo::Testing;
using Part = PageDraft::Part;

namespace {

QPushButton* button(QMessageBox* box, const QString& text) {
    for (auto* candidate : box->buttons())
        if (candidate->text() == text) return static_cast<QPushButton*>(candidate);
    return nullptr;
}

class PlayerSettingsSectionsTest : public PageModelFixture {
protected:
    void show(FakePageService::State state = {}) {
        make(std::move(state));
        load();
        sections = std::make_unique<PlayerSettingsSections>(model.get());
        sections->show();
    }
    const PlayerOptions& player() const { return model->draft().player; }
    QStringList bigPlayButtonItems() const {
        QStringList items;
        for (int i = 0; i < sections->bigPlayButton()->count(); ++i) items << sections->bigPlayButton()->itemText(i);
        return items;
    }
    void choose(QComboBox* box, const QString& text) {
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }

    std::unique_ptr<PlayerSettingsSections> sections;
};

} // namespace

TEST_F(PlayerSettingsSectionsTest, WithoutStoredOptionsEverythingShowsTheDefaults) {
    show();
    EXPECT_EQ(sections->summary(PlayerControlList::controlBar)->text(), "Default");
    EXPECT_EQ(sections->summary(PlayerControlList::overflowMenu)->text(), "Default");
    EXPECT_EQ(sections->speeds()->text(), qText(playbackRatesTitle(PlayerOptions::defaults(), currentLocaleName())));
    EXPECT_FALSE(sections->speedsReset()->isEnabled());
    EXPECT_TRUE(sections->tooltips()->isChecked());
    EXPECT_EQ(bigPlayButtonItems(), (QStringList{"Default", "Always", "Never"}));
    EXPECT_EQ(sections->bigPlayButton()->currentText(), "Default");
    EXPECT_FALSE(sections->seekBarReset()->isEnabled());
    EXPECT_FALSE(sections->controlColorsReset()->isEnabled());
    EXPECT_FALSE(sections->resetAllButton()->isEnabled());
    EXPECT_EQ(sections->well(SeekBarPart::buffered)->color(), QColor::fromRgbF(1, 1, 1, 0.54f));
    EXPECT_NEAR(sections->well(ControlColorPart::menuBackground)->color().alphaF(), 0.9, 0.001);
}

TEST_F(PlayerSettingsSectionsTest, AutoplayTurnsMutedOnAndKeepsItOn) {
    show();
    sections->autoplay()->click();
    EXPECT_TRUE(player().autoplay);
    EXPECT_TRUE(player().muted);
    EXPECT_FALSE(sections->muted()->isEnabled());
    sections->autoplay()->click();
    EXPECT_FALSE(player().autoplay);
    EXPECT_TRUE(player().muted) << "switching Autoplay off leaves Muted as it was";
    EXPECT_TRUE(sections->muted()->isEnabled());
    sections->loop()->click();
    EXPECT_TRUE(player().loop);
    EXPECT_TRUE(model->hasChanges(Part::player));
    EXPECT_TRUE(sections->resetAllButton()->isEnabled());
}

TEST_F(PlayerSettingsSectionsTest, TheBigPlayButtonSpeedsAndTooltips) {
    show();
    choose(sections->bigPlayButton(), "Never");
    EXPECT_EQ(player().bigButtons, std::vector<std::string>{});
    choose(sections->bigPlayButton(), "Always");
    EXPECT_EQ(player().bigButtons, std::vector<std::string>{"play_pause"});
    choose(sections->bigPlayButton(), "Default");
    EXPECT_EQ(player().bigButtons, std::nullopt);

    // A list that the app did not write reads as "Other", which changes nothing.
    auto draft = model->draft();
    draft.player.bigButtons = std::vector<std::string>{"play_pause", "rewind"};
    model->setDraft(draft);
    EXPECT_EQ(sections->bigPlayButton()->currentText(), "Other");
    choose(sections->bigPlayButton(), "Other");
    EXPECT_EQ(player().bigButtons, (std::vector<std::string>{"play_pause", "rewind"}));

    sections->speedAction(0.5)->trigger();
    EXPECT_TRUE(player().playbackRates.has_value());
    EXPECT_TRUE(sections->speedAction(0.5)->isChecked());
    EXPECT_TRUE(sections->speedsReset()->isEnabled());
    EXPECT_TRUE(sections->speeds()->text().startsWith(qText(playbackRateLabel(0.5, currentLocaleName()))));
    sections->speedsReset()->trigger();
    EXPECT_EQ(player().playbackRates, std::nullopt);

    sections->tooltips()->click();
    EXPECT_EQ(player().enableTooltips, false);
    sections->tooltips()->click();
    EXPECT_EQ(player().enableTooltips, std::nullopt) << "the default is stored as absent";
}

TEST_F(PlayerSettingsSectionsTest, ColoursAreStoredAsPickedAndResetPerSection) {
    FakePageService::State state;
    state.settings.player.seekBarColors[SeekBarPart::played] = "not a colour";
    show(state);
    EXPECT_EQ(sections->well(SeekBarPart::played)->color(), QColor::fromRgbF(1, 1, 1, 1)) << "the default shows";
    EXPECT_TRUE(sections->seekBarReset()->isEnabled());

    sections->well(SeekBarPart::buffered)->choose(QColor::fromRgbF(1, 0, 0, 0.5f));
    EXPECT_EQ(player().seekBarColors.at(SeekBarPart::buffered), "rgba(255, 0, 0, 0.5)");
    sections->well(ControlColorPart::controls)->choose(QColor(0, 128, 255));
    EXPECT_EQ(player().controlColors.at(ControlColorPart::controls), "rgb(0, 128, 255)");
    EXPECT_TRUE(sections->controlColorsReset()->isEnabled());

    QTest::mouseClick(sections->seekBarReset(), Qt::LeftButton);
    EXPECT_TRUE(player().seekBarColors.empty());
    EXPECT_FALSE(sections->seekBarReset()->isEnabled());
    EXPECT_EQ(player().controlColors.size(), 1u) << "each section resets its own colours";
}

TEST_F(PlayerSettingsSectionsTest, TheControlsSheetEditsOneList) {
    show();
    auto draft = model->draft();
    draft.player.autoplay = true;
    draft.player.muted = false;
    model->setDraft(draft);

    // Done without a change keeps the default list absent.
    sections->openControlsSheet(PlayerControlList::controlBar);
    PlayerControlsSheet* sheet = sections->controlsSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->draft().names(), defaultNames(PlayerControlList::controlBar));
    EXPECT_FALSE(sheet->resetButton()->isEnabled());
    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    EXPECT_EQ(player().controlPanelElements, std::nullopt);
    EXPECT_TRUE(player().muted) << "a change with Autoplay on turns Muted on";

    // One element off: the rest is stored in row order and summarised.
    ASSERT_TRUE(processUntil([&] { return sections->controlsSheet() == nullptr; }));
    sections->openControlsSheet(PlayerControlList::controlBar);
    sheet = sections->controlsSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->setOn(0, false);
    EXPECT_TRUE(sheet->resetButton()->isEnabled());
    auto expected = defaultNames(PlayerControlList::controlBar);
    expected.erase(expected.begin());
    EXPECT_EQ(sheet->draft().names(), expected);
    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    EXPECT_EQ(player().controlPanelElements, expected);
    EXPECT_EQ(sections->summary(PlayerControlList::controlBar)->text(),
              qText(PlayerControlListDraft::summary(expected, currentLocaleName())));

    // Moving rows and resetting in the sheet, then Cancel, changes nothing.
    ASSERT_TRUE(processUntil([&] { return sections->controlsSheet() == nullptr; }));
    sections->openControlsSheet(PlayerControlList::overflowMenu);
    sheet = sections->controlsSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->draft().names(), defaultNames(PlayerControlList::overflowMenu));
    if (sheet->draft().names().size() >= 2) {
        sheet->move({0}, 2);
        EXPECT_TRUE(sheet->resetButton()->isEnabled());
        QTest::mouseClick(sheet->resetButton(), Qt::LeftButton);
        EXPECT_FALSE(sheet->resetButton()->isEnabled());
        sheet->move({0}, 2);
    }
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(player().overflowMenuButtons, std::nullopt);

    // A stored list equal to the defaults becomes absent through Done.
    ASSERT_TRUE(processUntil([&] { return sections->controlsSheet() == nullptr; }));
    draft = model->draft();
    draft.player.controlPanelElements = defaultNames(PlayerControlList::controlBar);
    model->setDraft(draft);
    sections->openControlsSheet(PlayerControlList::controlBar);
    QTest::mouseClick(sections->controlsSheet()->doneButton(), Qt::LeftButton);
    EXPECT_EQ(player().controlPanelElements, std::nullopt);
    EXPECT_EQ(sections->summary(PlayerControlList::controlBar)->text(), "Default");
}

TEST_F(PlayerSettingsSectionsTest, ResettingEveryOptionAsksFirst) {
    FakePageService::State state;
    state.settings.playerFileHasOtherSettings = true;
    show(state);
    EXPECT_TRUE(sections->resetAllButton()->isEnabled()) << "the file holds settings that the pane does not edit";
    QTest::mouseClick(sections->resetAllButton(), Qt::LeftButton);
    QMessageBox* confirmation = sections->resetConfirmation();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->text(), "Reset All Player Options?");
    EXPECT_EQ(confirmation->informativeText(),
              "This resets all of the player options. The pages change when you save.");
    QTest::mouseClick(button(confirmation, "Cancel"), Qt::LeftButton);
    EXPECT_FALSE(model->hasChanges(Part::player));

    QTest::mouseClick(sections->resetAllButton(), Qt::LeftButton);
    ASSERT_NE(sections->resetConfirmation(), nullptr);
    QTest::mouseClick(button(sections->resetConfirmation(), "Reset"), Qt::LeftButton);
    EXPECT_EQ(player(), PlayerOptions::defaults());
    EXPECT_TRUE(model->hasChanges(Part::player)) << "the reset waits for the save";
    EXPECT_FALSE(sections->resetAllButton()->isEnabled()) << "a reset is pending";
}

TEST_F(PlayerSettingsSectionsTest, ThePlayerTabIsInertWhileThePlayerPartSaves) {
    make(FakePageService::State{});
    SiteSettingsContext context(QuarloTest::siteAccess().site);
    PlayerSettingsView view(&context, model.get());
    view.show();
    ASSERT_TRUE(processUntil([&] { return model->loadState() == PageModel::Load::loaded(); }));
    view.sections()->loop()->click();
    clock.hold();
    QTest::mouseClick(view.saveBar()->saveButton(), Qt::LeftButton);
    EXPECT_FALSE(view.sections()->isEnabled());
    EXPECT_FALSE(view.sections()->editButton(PlayerControlList::controlBar)->isEnabled());
    clock.release();
    ASSERT_TRUE(processUntil([&] { return !model->saving(); }));
    EXPECT_TRUE(view.sections()->isEnabled());
    EXPECT_TRUE(fake->state().settings.player.loop);
}
