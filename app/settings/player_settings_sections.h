// The Player tab of a site's Site Settings window: how a video starts, the control lists with
// their sheet, the big play button, the playback speeds, the tooltips, the colours of the seek
// bar and of the controls, and a reset of every player option. Every change edits the page
// model's draft; the page settings form around the sections saves it.
#pragma once

#include "settings/page_model.h"
#include "settings/page_settings_form.h"
#include "settings/player_control_list_draft.h"
#include "widgets/form_section.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QAction;

namespace Quarlo {

// A colour well: the colour as a swatch; clicking it opens a colour picker with opacity.
class ColorWell : public QPushButton {
    Q_OBJECT
public:
    explicit ColorWell(QWidget* parent = nullptr);
    const QColor& color() const { return color_; }
    void setColor(const QColor& color);
    // What the picker does with the chosen colour.
    void choose(const QColor& color);
    QColorDialog* picker() const { return picker_; }

Q_SIGNALS:
    void chosen(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    QPointer<QColorDialog> picker_;
};

// The colour a well shows for stored CSS text: the text when it reads as a colour, else the
// default text, else white.
QColor wellColor(const std::optional<std::string>& stored, const std::string& defaultText);

// The sheet that switches the elements of one control list on and off and puts them in order.
class PlayerControlsSheet : public QDialog {
    Q_OBJECT
public:
    using Done = std::function<void(std::optional<std::vector<std::string>>)>;
    PlayerControlsSheet(PlayerControlListDraft draft, Done onDone, QWidget* parent);

    const PlayerControlListDraft& draft() const { return draft_; }
    QListWidget* list() const { return list_; }
    QPushButton* resetButton() const { return reset_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* doneButton() const { return done_; }
    // Switches the row at `index` (top to bottom) on or off, as its switch does.
    void setOn(int index, bool on);
    // Moves the rows, as a drag does.
    void move(const std::set<std::size_t>& offsets, std::size_t destination);

private:
    void fill();
    void refresh();
    // Takes the order and the switches of the list's rows, after a drag.
    void takeRowsFromList();

    PlayerControlListDraft draft_;
    Done onDone_;
    QListWidget* list_;
    QPushButton* reset_;
    QPushButton* cancel_;
    QPushButton* done_;
    bool filling_ = false;
};

class PlayerSettingsSections : public QWidget {
    Q_OBJECT
public:
    explicit PlayerSettingsSections(PageModel* page, QWidget* parent = nullptr);

    QCheckBox* autoplay() const { return autoplay_; }
    QCheckBox* muted() const { return muted_; }
    QCheckBox* loop() const { return loop_; }
    QLabel* summary(PlayerControlList list) const { return summaries_.at(list); }
    QPushButton* editButton(PlayerControlList list) const { return edits_.at(list); }
    QComboBox* bigPlayButton() const { return bigPlayButton_; }
    QToolButton* speeds() const { return speeds_; }
    // The switch of an offered speed in the speeds menu, and the menu's reset.
    QAction* speedAction(double rate) const { return speedActions_.at(rate); }
    QAction* speedsReset() const { return speedsReset_; }
    QCheckBox* tooltips() const { return tooltips_; }
    ColorWell* well(SeekBarPart part) const { return seekWells_.at(part); }
    ColorWell* well(ControlColorPart part) const { return controlWells_.at(part); }
    QPushButton* seekBarReset() const { return seekReset_; }
    QPushButton* controlColorsReset() const { return controlReset_; }
    QPushButton* resetAllButton() const { return resetAll_; }
    PlayerControlsSheet* controlsSheet() const { return sheet_; }
    QMessageBox* resetConfirmation() const { return confirmation_; }

    void openControlsSheet(PlayerControlList list);

private:
    void refresh();
    // Applies a change to a copy of the draft's player options, keeps Muted on with Autoplay, and
    // stores the copy as one change of the draft.
    void change(const std::function<void(PlayerOptions&)>& edit);
    void confirmReset();

    QPointer<PageModel> page_;
    QCheckBox* autoplay_;
    QCheckBox* muted_;
    QCheckBox* loop_;
    std::map<PlayerControlList, QLabel*> summaries_;
    std::map<PlayerControlList, QPushButton*> edits_;
    QComboBox* bigPlayButton_;
    QToolButton* speeds_;
    std::map<double, QAction*> speedActions_;
    QAction* speedsReset_;
    QCheckBox* tooltips_;
    std::map<SeekBarPart, ColorWell*> seekWells_;
    std::map<ControlColorPart, ColorWell*> controlWells_;
    QPushButton* seekReset_;
    QPushButton* controlReset_;
    QPushButton* resetAll_;
    QPointer<PlayerControlsSheet> sheet_;
    QPointer<QMessageBox> confirmation_;
};

// The Player tab: the page settings form of the player part around the sections.
class PlayerSettingsView : public PageSettingsForm {
    Q_OBJECT
public:
    PlayerSettingsView(SiteSettingsContext* context, PageModel* page, QWidget* parent = nullptr);
    PlayerSettingsSections* sections() const { return sections_; }

private:
    PlayerSettingsSections* sections_;
};

} // namespace Quarlo
