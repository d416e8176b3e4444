#include "vimeo/vimeo_plan_view.h"

#include "common/date_text.h"
#include "common/text.h"
#include "widgets/form_section.h"
#include "widgets/keyboard_access.h"
#include "widgets/symbols.h"
#include "widgets/unavailable_view.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLocale>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace Quarlo {

namespace {

QFont monospacedDigits(QFont font) {
    font.setStyleHint(QFont::Monospace);
    font.setFamily(QStringLiteral("monospace"));
    return font;
}

} // namespace

VimeoPlanView::VimeoPlanView(VimeoSyncModel* sync, VimeoWindowEnvironment environment, QWidget* parent)
    : QWidget(parent), sync_(sync), environment_(std::move(environment)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The toolbar: the search field, then Show, Select and Refresh.
    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(12, 8, 12, 8);
    toolbar->setSpacing(8);
    toolbar->addStretch();
    search_ = new QLineEdit;
    search_->setPlaceholderText(tr("Search titles"));
    search_->setClearButtonEnabled(true);
    search_->setFixedWidth(220);
    toolbar->addWidget(search_);
    filterMenu_ = new VimeoFilterMenu([this] { return filter_; }, [this](VimeoPlanFilter filter) { setFilter(filter); },
                                      [this] { return shown_.filterCounts(); });
    toolbar->addWidget(filterMenu_);
    selectMenu_ = new VimeoSelectMenu(sync_, [this] { return filter_.entriesToSelectInPlace(shown_.entries()); });
    toolbar->addWidget(selectMenu_);
    refresh_ = new QPushButton(symbolIcon("arrow.clockwise"), tr("Refresh"));
    refresh_->setAutoDefault(false);
    refresh_->setFlat(true);
    refresh_->setToolTip(tr("Read the Vimeo account and the site again. This takes some minutes for a large account."));
    auto* refreshShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    refreshShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(refreshShortcut, &QShortcut::activated, refresh_, &QPushButton::click);
    QPointer<VimeoSyncModel> model(sync_);
    connect(refresh_, &QPushButton::clicked, this, [model] {
        if (model) model->read(VimeoSyncModel::VideoSource::vimeo);
    });
    toolbar->addWidget(refresh_);
    outer->addLayout(toolbar);
    outer->addWidget(divider());

    folderArea_ = new QWidget;
    auto* folderColumn = new QVBoxLayout(folderArea_);
    folderColumn->setContentsMargins(0, 0, 0, 0);
    folderColumn->setSpacing(0);
    folderBar_ = new VimeoFolderBar(
        sync_, environment_, [this]() -> const VimeoPlan& { return plan(); }, [this] { beginPick(Pick::folder); });
    folderColumn->addWidget(folderBar_);
    folderColumn->addWidget(divider());
    outer->addWidget(folderArea_);

    auto* notices = new QWidget;
    noticeColumn_ = new QVBoxLayout(notices);
    noticeColumn_->setContentsMargins(0, 0, 0, 0);
    noticeColumn_->setSpacing(0);
    outer->addWidget(notices);

    list_ = new QStackedWidget;
    table_ =
        new VimeoPlanTable(sync_, environment_, [this](const VimeoPlanEntry& entry) { beginPick(Pick::file, entry); });
    // The shown entries as they are, while they point into the plan that the model has now.
    table_->rows()->setEntrySource([this]() -> const VimeoShownEntries::Entries* {
        if (!sync_ || !shown_.input() || shown_.input()->version != sync_->phaseVersion()) return nullptr;
        return &shown_.entries();
    });
    list_->addWidget(table_);
    outer->addWidget(list_, 1);
    connect(table_->rows(), &VimeoPlanTableModel::sortRequested, this,
            [this](VimeoEntryComparator comparator) { setSortOrder(withFirstComparator(sortOrder_, comparator)); });

    QBoxLayout* bar = nullptr;
    outer->addWidget(bottomBar(&bar));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    counts_ = new QLabel;
    counts_->setTextFormat(Qt::PlainText);
    setSecondary(counts_);
    counts_->setFont(monospacedDigits(counts_->font()));
    readLine_ = new QLabel;
    readLine_->setTextFormat(Qt::PlainText);
    setTertiary(readLine_);
    setCaption(readLine_);
    lines->addWidget(counts_);
    lines->addWidget(readLine_);
    bar->addLayout(lines);
    bar->addStretch();
    site_ = new QLabel;
    site_->setTextFormat(Qt::PlainText);
    setSecondary(site_);
    bar->addWidget(site_);
    options_ = new VimeoImportOptionsMenu(sync_);
    bar->addWidget(options_);
    import_ = new QPushButton;
    import_->setDefault(true);
    connect(import_, &QPushButton::clicked, this, [model] {
        if (model) model->start();
    });
    bar->addWidget(import_);
    addReturnShortcut(this, [this] {
        if (import_->isEnabled() && !search_->hasFocus()) import_->click();
    });

    connect(search_, &QLineEdit::textChanged, this, &VimeoPlanView::updateShown);
    if (sync_) {
        connect(sync_, &VimeoSyncModel::phaseChanged, this, [this] {
            if (sync_ && sync_->phase().as<VimeoPlan>()) refresh();
        });
        connect(sync_, &VimeoSyncModel::selectionChanged, this, &VimeoPlanView::refresh);
        connect(sync_, &VimeoSyncModel::folderStatusChanged, this, &VimeoPlanView::refresh);
        connect(sync_, &VimeoSyncModel::subtitleReadStatusChanged, this, &VimeoPlanView::refresh);
    }
    // The age of the list moves on by itself.
    readTimer_.setInterval(60 * 1000);
    connect(&readTimer_, &QTimer::timeout, this, &VimeoPlanView::updateReadLine);
    readTimer_.start();
    refresh();
}

const VimeoPlan& VimeoPlanView::plan() const {
    static const VimeoPlan none;
    const VimeoPlan* plan = sync_ ? sync_->phase().plan() : nullptr;
    return plan ? *plan : none;
}

std::vector<VimeoPlanNotice*> VimeoPlanView::notices() const {
    std::vector<VimeoPlanNotice*> found;
    for (int i = 0; i < noticeColumn_->count(); ++i)
        if (auto* notice = qobject_cast<VimeoPlanNotice*>(noticeColumn_->itemAt(i)->widget())) found.push_back(notice);
    return found;
}

void VimeoPlanView::setFilter(VimeoPlanFilter filter) {
    if (filter == filter_) return;
    filter_ = filter;
    updateShown();
}

void VimeoPlanView::setSearchText(const QString& text) { search_->setText(text); }

void VimeoPlanView::setSortOrder(std::vector<VimeoEntryComparator> order) {
    if (order.empty()) return;
    sortOrder_ = std::move(order);
    table_->showSortOrder(sortOrder_.front());
    updateShown();
}

void VimeoPlanView::refresh() {
    // A plan that has moved into a run is the run page's to show: this page, about to be
    // replaced, neither lists its entries again nor reads its choices.
    if (!sync_ || !sync_->phase().is<VimeoPlan>()) return;
    const VimeoPlan& plan = this->plan();
    const VimeoSelection& selection = sync_->selection();
    // The entries a start would import, read where they are.
    std::vector<const VimeoPlanEntry*> chosen;
    if (sync_->phase().is<VimeoPlan>())
        for (const auto& entry : plan.entries)
            if (selection.isChosen(entry)) chosen.push_back(&entry);
    const std::optional<std::string> refusal = sync_->startRefusal();

    const bool hasAvailable = std::any_of(plan.entries.begin(), plan.entries.end(),
                                          [](const VimeoPlanEntry& entry) { return entry.decision.isAvailable(); });
    folderArea_->setVisible(!plan.entries.empty() && (hasAvailable || selection.folder));
    folderBar_->refresh();
    rebuildNotices(vimeoPlanNotices(refusal, chosen, selection.reimport));

    counts_->setText(qText(vimeoPlanCountsLine(plan, selection, static_cast<std::int64_t>(chosen.size()))));
    updateReadLine();
    site_->setText(tr("Imports into %1").arg(qText(environment_.siteName())));
    options_->setFlags(plan.importedCount() > 0, canHaveAutoGeneratedSubtitles(plan));
    setTextKeepingMnemonic(import_, qText(vimeoImportButtonTitle(chosen)));
    const bool reading = std::holds_alternative<VimeoFolderStatus::Reading>(sync_->folderStatus().value);
    import_->setEnabled(!chosen.empty() && !refusal && !reading);
    import_->setToolTip(refusal ? qText(*refusal) : QString());
    updateShown();
}

void VimeoPlanView::rebuildNotices(const std::vector<VimeoNotice>& notices) {
    if (notices == shownNotices_) return;
    shownNotices_ = notices;
    while (QLayoutItem* item = noticeColumn_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& notice : notices) {
        noticeColumn_->addWidget(new VimeoPlanNotice(qText(notice.text), qText(notice.symbol)));
        noticeColumn_->addWidget(divider());
    }
}

void VimeoPlanView::updateShown() {
    if (!sync_) return;
    const std::uint64_t shownBefore = shown_.generation();
    const auto& entries = shown_.update(plan().entries, sync_->phaseVersion(), search_->text().toStdString(), filter_,
                                        sync_->selection(), sortOrder_);
    // The table follows a change of the selection by itself.
    if (shown_.generation() != shownBefore) table_->rows()->setEntries(entries);
    filterMenu_->refresh();
    selectMenu_->refresh();
    if (plan().entries.empty()) {
        // Made only for an account without videos.
        if (!noVideos_) {
            noVideos_ = new QWidget;
            unavailablePage(noVideos_, "film.stack", tr("No Videos"), tr("The Vimeo account has no videos."));
            list_->addWidget(noVideos_);
        }
        list_->setCurrentWidget(noVideos_);
        return;
    }
    if (entries.empty()) {
        // The view without matches follows the filter and the search as they are now.
        if (noMatches_) {
            list_->removeWidget(noMatches_);
            noMatches_->deleteLater();
        }
        noMatches_ = new VimeoNoMatchesView(filter_, search_->text().toStdString(), [this] { setFilter({}); });
        list_->addWidget(noMatches_);
        list_->setCurrentWidget(noMatches_);
        return;
    }
    list_->setCurrentWidget(table_);
}

void VimeoPlanView::updateReadLine() {
    if (!sync_) return;
    const auto status = sync_->subtitleReadStatus();
    const VimeoPlan& plan = this->plan();
    readLine_->setText(qText(vimeoReadNote(plan.readAt, environment_.now()) + " " +
                             vimeoSubtitleNote(status, unreadSubtitleCount(plan))));
    QString help = abbreviatedDateTime(plan.readAt);
    if (const auto* failed = std::get_if<VimeoSubtitleReadStatus::Failed>(&status.value))
        help += QStringLiteral("\n") + qText(failed->message);
    readLine_->setToolTip(help);
}

void VimeoPlanView::beginPick(Pick pick, std::optional<VimeoPlanEntry> entry) {
    if (isPicking_ || !sync_ || !environment_.choose) return;
    isPicking_ = true;
    const std::optional<std::filesystem::path> start = sync_->selection().folder;
    QPointer<VimeoPlanView> self(this);
    environment_.choose(this, pick == Pick::folder, start,
                        [self, pick, entry](std::optional<std::filesystem::path> chosen) {
                            if (!self) return;
                            self->isPicking_ = false;
                            if (!chosen || !self->sync_) return;
                            if (pick == Pick::folder)
                                self->sync_->chooseFolder(*chosen);
                            else if (entry)
                                self->sync_->chooseFile(*chosen, entry->id);
                        });
}

} // namespace Quarlo
