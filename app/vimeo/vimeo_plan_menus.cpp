#include "vimeo/vimeo_plan_menus.h"

#include "common/formatting.h"
#include "common/text.h"
#include "platform/unicode.h"
#include "widgets/form_section.h"
#include "widgets/symbols.h"
#include "widgets/unavailable_view.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>

namespace Quarlo {

namespace {

QString counted(const QString& title, std::int64_t count) {
    return title + QStringLiteral(" (") + qText(formatGroupedInteger(count, currentLocaleName())) + QStringLiteral(")");
}

void makeMenuButton(QToolButton* button, QMenu* menu) {
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
}

QAction* sectionHeader(QMenu* menu, const QString& title) {
    QAction* header = menu->addSection(title);
    return header;
}

} // namespace

// --- VimeoFilterMenu ---

VimeoFilterMenu::VimeoFilterMenu(std::function<VimeoPlanFilter()> filter,
                                 std::function<void(VimeoPlanFilter)> setFilter,
                                 std::function<VimeoPlanFilter::Counts()> counts, QWidget* parent)
    : MenuButton(parent), filter_(std::move(filter)), setFilter_(std::move(setFilter)), counts_(std::move(counts)) {
    menu_ = new QMenu(this);
    makeMenuButton(this, menu_);
    setText(tr("Show"));
    setToolTip(tr("Show all the videos, or only the videos of one or two kinds. Each group gives one kind."));
    connect(menu_, &QMenu::aboutToShow, this, &VimeoFilterMenu::rebuiltMenu);
    refresh();
}

void VimeoFilterMenu::refresh() {
    setIcon(symbolIcon(filter_().isEmpty() ? "line.3.horizontal.decrease.circle"
                                           : "line.3.horizontal.decrease.circle.fill"));
}

QMenu* VimeoFilterMenu::rebuiltMenu() {
    menu_->clear();
    const VimeoPlanFilter filter = filter_();
    const VimeoPlanFilter::Counts counts = counts_();
    QAction* all = menu_->addAction(counted(tr("All Videos"), counts.all));
    all->setCheckable(true);
    all->setChecked(filter.isEmpty());
    connect(all, &QAction::triggered, this, [this] { setFilter_(VimeoPlanFilter{}); });
    bool sites = true;
    for (const auto& choice : VimeoPlanFilter::Choice::all()) {
        const bool isSite = std::holds_alternative<VimeoPlanFilter::Site>(choice.value);
        if (isSite == sites) {
            menu_->addSeparator();
            sites = !sites;
        }
        QAction* action = menu_->addAction(counted(qText(choice.title()), counts.count(choice)));
        action->setCheckable(true);
        const bool on = isSite ? filter.site == std::get<VimeoPlanFilter::Site>(choice.value)
                               : filter.files == std::get<VimeoPlanFilter::Files>(choice.value);
        action->setChecked(on);
        connect(action, &QAction::triggered, this, [this, choice] { setFilter_(filter_().toggling(choice)); });
    }
    return menu_;
}

// --- VimeoSelectMenu ---

VimeoSelectMenu::VimeoSelectMenu(VimeoSyncModel* sync, std::function<std::vector<const VimeoPlanEntry*>()> scope,
                                 QWidget* parent)
    : MenuButton(parent), sync_(sync), scope_(std::move(scope)) {
    menu_ = new QMenu(this);
    makeMenuButton(this, menu_);
    setText(tr("Select"));
    setIcon(symbolIcon("checklist"));
    connect(menu_, &QMenu::aboutToShow, this, &VimeoSelectMenu::rebuiltMenu);
    refresh();
}

void VimeoSelectMenu::refresh() {
    // Whether one entry can be chosen; the groups are counted when the menu opens.
    bool canSelect = false;
    if (sync_) {
        const VimeoSelection& selection = sync_->selection();
        const auto scope = scope_();
        canSelect = std::any_of(scope.begin(), scope.end(),
                                [&](const VimeoPlanEntry* entry) { return selection.canChoose(*entry); });
    }
    setEnabled(canSelect);
    setToolTip(canSelect ? tr("Select the videos to import")
                         : tr("You cannot select the videos that the table shows. Each one is imported, is not "
                              "ready on Vimeo or has no file."));
}

QMenu* VimeoSelectMenu::rebuiltMenu() {
    refresh();
    content_ = sync_ ? VimeoSelectMenuContent(scope_(), sync_->selection()) : VimeoSelectMenuContent();
    menu_->clear();
    QPointer<VimeoSyncModel> model(sync_);
    const auto scope = scope_;
    // The entries of the scope as it is when a command is chosen.
    const auto entries = [scope](const std::function<bool(const VimeoPlanEntry&)>& keeps) {
        std::vector<VimeoPlanEntry> kept;
        for (const VimeoPlanEntry* entry : scope())
            if (keeps(*entry)) kept.push_back(*entry);
        return kept;
    };
    const auto all = [](const VimeoPlanEntry&) { return true; };
    menu_->addAction(tr("Select All"), this, [model, entries, all] {
        if (model) model->setChosen(true, entries(all));
    });
    menu_->addAction(tr("Select None"), this, [model, entries, all] {
        if (model) model->setChosen(false, entries(all));
    });
    QAction* restore = menu_->addAction(tr("Restore Default Selection"), this, [model, entries, all] {
        if (model) model->restoreDefaultChoices(entries(all));
    });
    restore->setToolTip(tr("Select each video whose privacy on Vimeo does not limit who can watch it, and deselect the "
                           "others. An imported video is not selected by default."));
    menu_->setToolTipsVisible(true);
    const auto addGroups = [&](const QString& heading, const std::vector<VimeoSelectMenuContent::Group>& groups) {
        sectionHeader(menu_, heading);
        for (const auto& group : groups) {
            QAction* action = menu_->addAction(tr("%1 (%2)").arg(qText(group.name)).arg(group.count));
            action->setCheckable(true);
            action->setChecked(group.isAllSelected);
            connect(action, &QAction::triggered, this, [model, entries, key = group.key](bool chosen) {
                if (model)
                    model->setChosen(chosen, entries([&](const VimeoPlanEntry& entry) { return key.contains(entry); }));
            });
        }
    };
    menu_->addSeparator();
    addGroups(tr("By Privacy on Vimeo"), content_.privacyGroups);
    if (!content_.folderGroups.empty()) addGroups(tr("By Folder on Vimeo"), content_.folderGroups);
    return menu_;
}

// --- VimeoImportOptionsMenu ---

VimeoImportOptionsMenu::VimeoImportOptionsMenu(VimeoSyncModel* sync, QWidget* parent)
    : MenuButton(parent), sync_(sync) {
    menu_ = new QMenu(this);
    makeMenuButton(this, menu_);
    setText(tr("Import Options"));
    connect(menu_, &QMenu::aboutToShow, this, &VimeoImportOptionsMenu::rebuiltMenu);
    if (sync_) connect(sync_, &VimeoSyncModel::selectionChanged, this, &VimeoImportOptionsMenu::refresh);
    refresh();
}

void VimeoImportOptionsMenu::setFlags(bool hasImportedVideos, bool canHaveAutoGeneratedSubtitles) {
    hasImportedVideos_ = hasImportedVideos;
    canHaveAutoGenerated_ = canHaveAutoGeneratedSubtitles;
    refresh();
}

void VimeoImportOptionsMenu::refresh() {
    setVisible(hasImportedVideos_ || canHaveAutoGenerated_);
    const VimeoSelection selection = sync_ ? sync_->selection() : VimeoSelection{};
    const bool active = selection.reimport != ReimportMode::skip || selection.includesAutoGeneratedSubtitles;
    setIcon(symbolIcon(active ? "gearshape.fill" : "gearshape"));
    setProperty("filled", active);
    setToolTip(qText(vimeoImportOptionsHelp(hasImportedVideos_, canHaveAutoGenerated_)));
}

QMenu* VimeoImportOptionsMenu::rebuiltMenu() {
    menu_->clear();
    const VimeoSelection selection = sync_ ? sync_->selection() : VimeoSelection{};
    QPointer<VimeoSyncModel> model(sync_);
    if (hasImportedVideos_) {
        sectionHeader(menu_, tr("Imported Videos"));
        auto* group = new QActionGroup(menu_);
        for (const ReimportMode mode : allReimportModes()) {
            QAction* action = menu_->addAction(qText(title(mode)), this, [model, mode] {
                if (model) model->setReimport(mode);
            });
            action->setCheckable(true);
            action->setChecked(selection.reimport == mode);
            group->addAction(action);
        }
    }
    if (canHaveAutoGenerated_) {
        sectionHeader(menu_, tr("Subtitles"));
        QAction* toggle = menu_->addAction(tr("Import Auto-Generated Subtitles"));
        toggle->setCheckable(true);
        toggle->setChecked(selection.includesAutoGeneratedSubtitles);
        connect(toggle, &QAction::triggered, this, [model](bool on) {
            if (model) model->setIncludesAutoGeneratedSubtitles(on);
        });
    }
    return menu_;
}

// --- VimeoFolderBar ---

VimeoFolderBar::VimeoFolderBar(VimeoSyncModel* sync, VimeoWindowEnvironment environment,
                               std::function<const VimeoPlan&()> plan, std::function<void()> chooseFolder,
                               QWidget* parent)
    : QWidget(parent), sync_(sync), environment_(std::move(environment)), plan_(std::move(plan)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(10);
    auto* iconBox = new QWidget;
    iconBox->setFixedWidth(20);
    auto* iconLayout = new QHBoxLayout(iconBox);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    symbol_ = new QLabel;
    progress_ = new QProgressBar;
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(18, 6);
    iconLayout->addWidget(symbol_, 0, Qt::AlignCenter);
    iconLayout->addWidget(progress_, 0, Qt::AlignCenter);
    row->addWidget(iconBox);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel;
    title_->setTextFormat(Qt::PlainText);
    detail_ = new QLabel;
    detail_->setTextFormat(Qt::PlainText);
    detail_->setWordWrap(true);
    setSecondary(detail_);
    for (auto* label : {title_, detail_}) setCallout(label);
    texts->addWidget(title_);
    texts->addWidget(detail_);
    row->addLayout(texts, 1);
    row->addSpacing(12);
    choose_ = new QPushButton(tr("Choose Folder\u2026"));
    choose_->setAutoDefault(false);
    connect(choose_, &QPushButton::clicked, this, chooseFolder);
    row->addWidget(choose_);
    folder_ = new MenuButton;
    folder_->setText(tr("Folder"));
    folderMenu_ = new QMenu(folder_);
    makeMenuButton(folder_, folderMenu_);
    folderMenu_->addAction(tr("Choose Another Folder\u2026"), this, chooseFolder);
    folderMenu_->addAction(tr("Show in Folder"), this, [this] {
        if (sync_ && sync_->selection().folder) environment_.reveal(*sync_->selection().folder);
    });
    folderMenu_->addSeparator();
    folderMenu_->addAction(tr("Stop Using This Folder"), this, [this] {
        if (sync_) sync_->chooseFolder(std::nullopt);
    });
    row->addWidget(folder_);
    if (sync_) {
        connect(sync_, &VimeoSyncModel::selectionChanged, this, &VimeoFolderBar::refresh);
        connect(sync_, &VimeoSyncModel::folderStatusChanged, this, &VimeoFolderBar::refresh);
    }
    refresh();
}

void VimeoFolderBar::refresh() {
    if (!sync_) return;
    const VimeoSelection& selection = sync_->selection();
    content_ = vimeoFolderBar(plan_(), selection, sync_->folderStatus(), environment_.vimeoSite);
    using Icon = VimeoFolderBarContent::Icon;
    progress_->setVisible(content_.icon == Icon::progress);
    symbol_->setVisible(content_.icon != Icon::progress);
    switch (content_.icon) {
    case Icon::cloud: symbol_->setPixmap(symbolPixmap("icloud.and.arrow.down", 16, secondaryColor(this))); break;
    case Icon::warning: symbol_->setPixmap(symbolPixmap("exclamationmark.triangle.fill", 16, orange())); break;
    case Icon::folder: symbol_->setPixmap(symbolPixmap("folder", 16, secondaryColor(this))); break;
    case Icon::progress: break;
    }
    title_->setText(qText(content_.title));
    detail_->setText(qText(content_.detail));
    const QString path = selection.folder ? QString::fromStdString(selection.folder->string()) : QString();
    title_->setToolTip(path);
    detail_->setToolTip(path);
    choose_->setVisible(!selection.folder);
    folder_->setVisible(selection.folder.has_value());
    folder_->setEnabled(!std::holds_alternative<VimeoFolderStatus::Reading>(sync_->folderStatus().value));
}

// --- VimeoPlanNotice ---

VimeoPlanNotice::VimeoPlanNotice(const QString& text, const QString& symbol, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(8);
    row->addWidget(symbolLabel(symbol, 14, orange()), 0, Qt::AlignTop);
    text_ = new QLabel(text);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    setSecondary(text_);
    setCallout(text_);
    row->addWidget(text_, 1);
}

// --- VimeoNoMatchesView ---

VimeoNoMatchesView::VimeoNoMatchesView(const VimeoPlanFilter& filter, const std::string& search,
                                       std::function<void()> showAll, QWidget* parent)
    : QWidget(parent) {
    const QString query = qText(std::string(QuarloCore::trimWhitespaceAndNewlines(search)));
    if (filter.isEmpty()) {
        title_ = tr("No Results for \u201C%1\u201D").arg(query);
        description_ = tr("Check the spelling or try a new search.");
        unavailablePage(this, "magnifyingglass", title_, description_);
        return;
    }
    title_ = qText(filter.emptyTitle());
    if (!query.isEmpty()) description_ = tr("No video of this kind matches \u201C%1\u201D.").arg(query);
    QVBoxLayout* actions = unavailablePage(this, "line.3.horizontal.decrease.circle", title_, description_);
    showAll_ = new QPushButton(tr("Show All Videos"));
    showAll_->setAutoDefault(false);
    connect(showAll_, &QPushButton::clicked, this, std::move(showAll));
    actions->addWidget(showAll_, 0, Qt::AlignHCenter);
}

} // namespace Quarlo
