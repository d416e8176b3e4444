#include "settings/player_settings_sections.h"

#include "common/formatting.h"
#include "common/text.h"
#include "site/player_colors.h"
#include "widgets/keyboard_access.h"
#include "widgets/menu_button.h"
#include "widgets/message_box_size.h"
#include "widgets/symbols.h"

#include <QAction>
#include <QColorDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace Quarlo {

namespace {

QWidget* leadingButton(QPushButton* button) {
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(button);
    row->addStretch();
    return line;
}

// A row label with a secondary line under it.
QWidget* labelWithSummary(const QString& title, QLabel* summary) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new QLabel(title));
    setSecondary(summary);
    column->addWidget(summary);
    return box;
}

} // namespace

QColor wellColor(const std::optional<std::string>& stored, const std::string& defaultText) {
    std::optional<QuarloCore::CSSColor> parsed;
    if (stored) parsed = QuarloCore::CSSColor::parse(*stored);
    if (!parsed) parsed = QuarloCore::CSSColor::parse(defaultText);
    if (!parsed) return QColor::fromRgbF(1, 1, 1, 1);
    return QColor::fromRgbF(static_cast<float>(parsed->red), static_cast<float>(parsed->green),
                            static_cast<float>(parsed->blue), static_cast<float>(parsed->alpha));
}

// The colour well.

ColorWell::ColorWell(QWidget* parent) : QPushButton(parent) {
    setFixedSize(44, 22);
    connect(this, &QPushButton::clicked, this, [this] {
        if (picker_) return;
        picker_ = new QColorDialog(color_, window());
        picker_->setOption(QColorDialog::ShowAlphaChannel);
        picker_->setWindowModality(Qt::WindowModal);
        picker_->setAttribute(Qt::WA_DeleteOnClose);
        connect(picker_, &QColorDialog::colorSelected, this, &ColorWell::choose);
        picker_->open();
    });
}

void ColorWell::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

void ColorWell::choose(const QColor& color) {
    setColor(color);
    Q_EMIT chosen(color);
}

void ColorWell::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    QPainter painter(this);
    const QRect swatch = rect().adjusted(6, 5, -6, -5);
    // A checkerboard shows through a colour with opacity.
    painter.fillRect(swatch, Qt::white);
    for (int x = 0; x < swatch.width(); x += 4)
        for (int y = 0; y < swatch.height(); y += 4)
            if ((x / 4 + y / 4) % 2) painter.fillRect(swatch.x() + x, swatch.y() + y, 4, 4, QColor(0xCC, 0xCC, 0xCC));
    painter.fillRect(swatch, color_);
    // An edge of the text colour, so that a colour as light as the button (the white of
    // "Played") still shows as a swatch.
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlphaF(0.55f);
    painter.setPen(edge);
    painter.drawRect(swatch.adjusted(0, 0, -1, -1));
}

// The controls sheet.

PlayerControlsSheet::PlayerControlsSheet(PlayerControlListDraft draft, Done onDone, QWidget* parent)
    : QDialog(parent), draft_(std::move(draft)), onDone_(std::move(onDone)) {
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(400);
    setWindowTitle(qText(title(draft_.list)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* heading = new QLabel(qText(title(draft_.list)));
    setFontSize(heading, 13, true);
    column->addWidget(heading);
    list_ = new QListWidget;
    list_->setMinimumHeight(280);
    list_->setAlternatingRowColors(true);
    list_->setDragDropMode(QAbstractItemView::InternalMove);
    list_->setDefaultDropAction(Qt::MoveAction);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    column->addWidget(list_);
    auto* text = secondaryLabel(tr("Turn the elements on or off, and drag them into order. Elements that a video "
                                   "cannot use stay hidden. The default list changes for phones, tablets and TVs. A "
                                   "list that you change applies on every device."));
    column->addWidget(text);
    auto* buttons = new QHBoxLayout;
    reset_ = new QPushButton(tr("Reset to Defaults"));
    reset_->setAutoDefault(false);
    cancel_ = new QPushButton(tr("Cancel"));
    makeEscapeButton(cancel_);
    cancel_->setAutoDefault(false);
    done_ = new QPushButton(tr("Done"));
    done_->setDefault(true);
    buttons->addWidget(reset_);
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(done_);
    column->addLayout(buttons);

    connect(reset_, &QPushButton::clicked, this, [this] {
        draft_ = PlayerControlListDraft(draft_.list, defaultNames(draft_.list));
        fill();
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(done_, &QPushButton::clicked, this, [this] {
        std::vector<std::string> names = draft_.names();
        if (onDone_) onDone_(names == defaultNames(draft_.list) ? std::nullopt : std::optional(std::move(names)));
        accept();
    });
    connect(list_, &QListWidget::itemChanged, this, [this] {
        if (!filling_) takeRowsFromList();
    });
    // A drag has ended once the model has moved, inserted or removed its rows.
    const auto afterDrag = [this] {
        if (!filling_) QTimer::singleShot(0, this, &PlayerControlsSheet::takeRowsFromList);
    };
    connect(list_->model(), &QAbstractItemModel::rowsMoved, this, afterDrag);
    connect(list_->model(), &QAbstractItemModel::rowsRemoved, this, afterDrag);
    fill();
}

void PlayerControlsSheet::fill() {
    filling_ = true;
    list_->clear();
    for (const auto& row : draft_.rows) {
        auto* item = new QListWidgetItem(qText(row.control.label));
        item->setData(Qt::UserRole, row.id);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
        item->setCheckState(row.isOn ? Qt::Checked : Qt::Unchecked);
        list_->addItem(item);
    }
    filling_ = false;
    refresh();
}

void PlayerControlsSheet::takeRowsFromList() {
    std::vector<PlayerControlListDraft::Row> rows;
    for (int i = 0; i < list_->count(); ++i) {
        const QListWidgetItem* item = list_->item(i);
        const int id = item->data(Qt::UserRole).toInt();
        const auto found =
            std::find_if(draft_.rows.begin(), draft_.rows.end(), [id](const auto& r) { return r.id == id; });
        if (found == draft_.rows.end()) continue;
        auto row = *found;
        row.isOn = item->checkState() == Qt::Checked;
        rows.push_back(row);
    }
    // A drag under way may show a row twice or not at all; only a whole list counts.
    if (rows.size() != draft_.rows.size()) return;
    draft_.rows = std::move(rows);
    refresh();
}

void PlayerControlsSheet::setOn(int index, bool on) {
    if (index < 0 || index >= list_->count()) return;
    list_->item(index)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void PlayerControlsSheet::move(const std::set<std::size_t>& offsets, std::size_t destination) {
    draft_.move(offsets, destination);
    fill();
}

void PlayerControlsSheet::refresh() { reset_->setEnabled(draft_.names() != defaultNames(draft_.list)); }

// The sections.

PlayerSettingsSections::PlayerSettingsSections(PageModel* page, QWidget* parent) : QWidget(parent), page_(page) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    auto* playback = new FormSection(tr("Playback"));
    autoplay_ = new QCheckBox(tr("Autoplay"));
    muted_ = new QCheckBox(tr("Muted"));
    loop_ = new QCheckBox(tr("Loop"));
    for (QCheckBox* toggle : {autoplay_, muted_, loop_}) playback->addRow(toggle);
    playback->addFooterText(
        tr("Browsers start a video by itself only when its sound is off, so Muted turns on with Autoplay."));
    column->addWidget(playback);

    auto* controls = new FormSection(tr("Controls"));
    for (const PlayerControlList list : allPlayerControlLists()) {
        auto* summary = new QLabel;
        summary->setWordWrap(true);
        summaries_[list] = summary;
        auto* edit = new QPushButton(tr("Edit\u2026"));
        edits_[list] = edit;
        controls->form()->addRow(labelWithSummary(qText(title(list)), summary), leadingButton(edit));
        connect(edit, &QPushButton::clicked, this, [this, list] { openControlsSheet(list); });
    }
    bigPlayButton_ = new QComboBox;
    controls->addRow(tr("Big play button"), bigPlayButton_);
    speeds_ = new MenuButton;
    speeds_->setPopupMode(QToolButton::InstantPopup);
    speeds_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* menu = new QMenu(speeds_);
    for (const double rate : offeredPlaybackRates()) {
        QAction* action = menu->addAction(qText(playbackRateLabel(rate, currentLocaleName())));
        action->setCheckable(true);
        speedActions_[rate] = action;
        connect(action, &QAction::triggered, this, [this, rate](bool on) {
            change([rate, on](PlayerOptions& options) { setPlaybackRate(options, rate, on); });
        });
    }
    menu->addSeparator();
    speedsReset_ = menu->addAction(tr("Reset to Defaults"));
    connect(speedsReset_, &QAction::triggered, this,
            [this] { change([](PlayerOptions& options) { options.playbackRates.reset(); }); });
    speeds_->setMenu(menu);
    auto* speedsBox = new QWidget;
    auto* speedsRow = new QHBoxLayout(speedsBox);
    speedsRow->setContentsMargins(0, 0, 0, 0);
    speedsRow->addWidget(speeds_);
    speedsRow->addStretch();
    controls->addRow(tr("Playback speeds"), speedsBox);
    tooltips_ = new QCheckBox(tr("Show tooltips"));
    controls->addRow(tooltips_);
    controls->addFooterText(tr("Default lists and the default big play button change for phones, tablets and TVs. A "
                               "list that you change applies on every device."));
    column->addWidget(controls);

    auto* seekBar = new FormSection(tr("Seek Bar Colours"));
    for (const SeekBarPart part : allSeekBarParts()) {
        auto* well = new ColorWell;
        seekWells_[part] = well;
        seekBar->addRow(qText(title(part)), well);
        connect(well, &ColorWell::chosen, this, [this, part](const QColor& color) {
            change([part, text = cssColorText(color)](PlayerOptions& options) { options.seekBarColors[part] = text; });
        });
    }
    seekReset_ = new QPushButton(tr("Reset to Defaults"));
    seekBar->addRow(leadingButton(seekReset_));
    connect(seekReset_, &QPushButton::clicked, this,
            [this] { change([](PlayerOptions& options) { options.seekBarColors.clear(); }); });
    column->addWidget(seekBar);

    auto* controlColors = new FormSection(tr("Control Colours"));
    for (const ControlColorPart part : allControlColorParts()) {
        auto* well = new ColorWell;
        controlWells_[part] = well;
        controlColors->addRow(qText(title(part)), well);
        connect(well, &ColorWell::chosen, this, [this, part](const QColor& color) {
            change([part, text = cssColorText(color)](PlayerOptions& options) { options.controlColors[part] = text; });
        });
    }
    controlReset_ = new QPushButton(tr("Reset to Defaults"));
    controlColors->addRow(leadingButton(controlReset_));
    connect(controlReset_, &QPushButton::clicked, this,
            [this] { change([](PlayerOptions& options) { options.controlColors.clear(); }); });
    controlColors->addFooterText(
        tr("\u201CControls\u201D is the colour of the icons, the time and the tooltip text. \u201CButton "
           "background\u201D is the shape under each button, the shadow behind the time, and the background of the "
           "tooltips. \u201CBottom fade\u201D is the shade at the bottom of the player, under the controls. The menu "
           "colours apply to the overflow, settings and context menus."));
    column->addWidget(controlColors);

    auto* all = new FormSection(tr("All Player Options"));
    resetAll_ = new QPushButton(tr("Reset to Defaults\u2026"));
    all->addRow(leadingButton(resetAll_));
    all->addFooterText(tr("The pages use the saved player settings on their next load."));
    column->addWidget(all);

    connect(autoplay_, &QCheckBox::clicked, this,
            [this](bool on) { change([on](PlayerOptions& options) { options.autoplay = on; }); });
    connect(muted_, &QCheckBox::clicked, this,
            [this](bool on) { change([on](PlayerOptions& options) { options.muted = on; }); });
    connect(loop_, &QCheckBox::clicked, this,
            [this](bool on) { change([on](PlayerOptions& options) { options.loop = on; }); });
    connect(tooltips_, &QCheckBox::clicked, this,
            [this](bool on) { change([on](PlayerOptions& options) { setShowsTooltips(options, on); }); });
    connect(bigPlayButton_, &QComboBox::activated, this, [this](int index) {
        const auto choice = BigPlayButtonChoice(bigPlayButton_->itemData(index).toInt());
        change([choice](PlayerOptions& options) { setBigPlayButtonChoice(options, choice); });
    });
    connect(resetAll_, &QPushButton::clicked, this, &PlayerSettingsSections::confirmReset);
    connect(page, &PageModel::draftChanged, this, &PlayerSettingsSections::refresh);
    connect(page, &PageModel::savedChanged, this, &PlayerSettingsSections::refresh);
    refresh();
}

void PlayerSettingsSections::change(const std::function<void(PlayerOptions&)>& edit) {
    if (!page_) return;
    PageDraft draft = page_->draft();
    edit(draft.player);
    if (draft.player.autoplay) draft.player.muted = true;
    page_->setDraft(std::move(draft));
}

void PlayerSettingsSections::refresh() {
    if (!page_) return;
    const PlayerOptions& options = page_->draft().player;
    for (QCheckBox* toggle : {autoplay_, muted_, loop_, tooltips_}) toggle->blockSignals(true);
    autoplay_->setChecked(options.autoplay);
    muted_->setChecked(options.muted);
    muted_->setEnabled(!options.autoplay);
    loop_->setChecked(options.loop);
    tooltips_->setChecked(showsTooltips(options));
    for (QCheckBox* toggle : {autoplay_, muted_, loop_, tooltips_}) toggle->blockSignals(false);

    const std::string locale = currentLocaleName();
    summaries_.at(PlayerControlList::controlBar)
        ->setText(qText(PlayerControlListDraft::summary(options.controlPanelElements, locale)));
    summaries_.at(PlayerControlList::overflowMenu)
        ->setText(qText(PlayerControlListDraft::summary(options.overflowMenuButtons, locale)));

    // "Other" is offered only while the stored big buttons read as other.
    const BigPlayButtonChoice choice = bigPlayButtonChoice(options);
    const QSignalBlocker blocker(bigPlayButton_);
    bigPlayButton_->clear();
    for (const BigPlayButtonChoice offered : allBigPlayButtonChoices()) {
        if (offered == BigPlayButtonChoice::other && choice != BigPlayButtonChoice::other) continue;
        const QString label = offered == BigPlayButtonChoice::automatic ? tr("Default")
                              : offered == BigPlayButtonChoice::always  ? tr("Always")
                              : offered == BigPlayButtonChoice::never   ? tr("Never")
                                                                        : tr("Other");
        bigPlayButton_->addItem(label, int(offered));
    }
    bigPlayButton_->setCurrentIndex(bigPlayButton_->findData(int(choice)));

    const std::vector<double> effective = effectivePlaybackRates(options);
    speeds_->setText(qText(playbackRatesTitle(options, locale)));
    for (const auto& [rate, action] : speedActions_)
        action->setChecked(std::find(effective.begin(), effective.end(), rate) != effective.end());
    speedsReset_->setEnabled(effective != defaultPlaybackRates());

    for (const auto& [part, well] : seekWells_) {
        const auto found = options.seekBarColors.find(part);
        well->setColor(wellColor(found == options.seekBarColors.end() ? std::nullopt : std::optional(found->second),
                                 defaultColor(part)));
    }
    for (const auto& [part, well] : controlWells_) {
        const auto found = options.controlColors.find(part);
        well->setColor(wellColor(found == options.controlColors.end() ? std::nullopt : std::optional(found->second),
                                 defaultColor(part)));
    }
    seekReset_->setEnabled(!options.seekBarColors.empty());
    controlReset_->setEnabled(!options.controlColors.empty());
    resetAll_->setEnabled(page_->canResetPlayer());
}

void PlayerSettingsSections::openControlsSheet(PlayerControlList list) {
    if (sheet_ || !page_) return;
    const PlayerOptions& options = page_->draft().player;
    const auto& stored =
        list == PlayerControlList::controlBar ? options.controlPanelElements : options.overflowMenuButtons;
    PlayerControlListDraft draft(list, stored ? *stored : defaultNames(list));
    sheet_ = new PlayerControlsSheet(
        std::move(draft),
        [this, list](std::optional<std::vector<std::string>> names) {
            change([list, &names](PlayerOptions& options) {
                (list == PlayerControlList::controlBar ? options.controlPanelElements : options.overflowMenuButtons) =
                    names;
            });
        },
        this);
    connect(sheet_, &QDialog::finished, this, [this] { sheet_ = nullptr; });
    sheet_->open();
}

void PlayerSettingsSections::confirmReset() {
    if (confirmation_) return;
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Reset All Player Options?"), tr("Reset All Player Options?"),
                                QMessageBox::NoButton, window());
    box->setInformativeText(tr("This resets all of the player options. The pages change when you save."));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* reset = box->addButton(tr("Reset"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(reset, &QPushButton::clicked, this, [this] {
        if (page_) page_->resetPlayer();
    });
    connect(box, &QDialog::finished, this, [this] { confirmation_ = nullptr; });
    confirmation_ = box;
    sizeToText(box);
    box->open();
}

// The tab.

PlayerSettingsView::PlayerSettingsView(SiteSettingsContext* context, PageModel* page, QWidget* parent)
    : PageSettingsForm(context, page, PageDraft::Part::player, new PlayerSettingsSections(page), parent),
      sections_(static_cast<PlayerSettingsSections*>(content())) {}

} // namespace Quarlo
