#include "library/library_selection_bar.h"

#include "common/overloaded.h"
#include "common/text.h"
#include "library/library_refresh_views.h"
#include "services/video_details.h"
#include "widgets/form_section.h"
#include "widgets/keyboard_access.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLocale>
#include <QShortcut>
#include <QStandardItemModel>

namespace Quarlo {

namespace {

// The title of a video in a confirmation: its title, else its folder name.
QString nameOf(const LibraryEntry& entry) { return qText(entry.displayTitle()); }

} // namespace

LibrarySelectionBar::LibrarySelectionBar(LibraryModel* library, std::function<void()> clear, QWidget* parent)
    : QStackedWidget(parent), library_(library), clear_(std::move(clear)) {
    auto* controls = new QWidget;
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* counters = new QHBoxLayout;
    counters->setSpacing(6);
    selected_ = new QLabel;
    blocked_ = secondaryLabel({}, false);
    blocked_->setToolTip(tr("Quarlo cannot read the video.json of a video, its edit window is open, or a different "
                            "change of it runs now"));
    counters->addWidget(selected_);
    counters->addWidget(blocked_);
    row->addLayout(counters);
    row->addSpacing(8);
    row->addStretch(1);
    delete_ = new QPushButton(tr("Delete\u2026"));
    delete_->setToolTip(tr("Delete the selected videos"));
    row->addWidget(delete_);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setFixedHeight(16);
    row->addWidget(line);
    picker_ = new QComboBox;
    picker_->setAccessibleName(tr("Visibility"));
    picker_->setToolTip(tr("Choose the visibility of the selected videos, then click Apply"));
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    row->addWidget(new QLabel(tr("Visibility")));
    row->addWidget(picker_);
    cancel_ = new QPushButton(tr("Cancel"));
    cancel_->setToolTip(tr("Clear the selection"));
    makeEscapeButton(cancel_);
    row->addWidget(cancel_);
    apply_ = new QPushButton(tr("Apply"));
    apply_->setDefault(true);
    row->addWidget(apply_);
    addWidget(controls);

    auto* running = new QWidget;
    auto* progressRow = new QHBoxLayout(running);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(10);
    progress_ = new QProgressBar;
    progress_->setFixedWidth(120);
    progress_->setTextVisible(false);
    progressRow->addWidget(progress_);
    action_ = new QLabel;
    progressRow->addWidget(action_);
    count_ = secondaryLabel({}, false);
    progressRow->addWidget(count_);
    progressRow->addStretch(1);
    addWidget(running);

    connect(delete_, &QPushButton::clicked, this, &LibrarySelectionBar::confirmDelete);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (clear_) clear_();
    });
    connect(apply_, &QPushButton::clicked, this, &LibrarySelectionBar::apply);
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (updating_) return;
        const QVariant data = picker_->itemData(index);
        if (data.isValid()) pick(static_cast<Visibility>(data.toInt()));
    });
    for (auto signal : {&LibraryModel::bulkChangeChanged, &LibraryModel::changesChanged,
                        &LibraryModel::editedVideosChanged, &LibraryModel::listingChanged})
        connect(library_, signal, this, &LibrarySelectionBar::update);
    update();
}

void LibrarySelectionBar::setEntries(std::vector<LibraryEntry> entries) {
    const auto prefixes = [](const std::vector<LibraryEntry>& list) {
        std::vector<std::string> result;
        for (const auto& entry : list) result.push_back(entry.prefix);
        return result;
    };
    if (prefixes(entries) != prefixes(entries_)) choice_.reset();
    entries_ = std::move(entries);
    update();
}

int LibrarySelectionBar::blockedCount() const {
    int changeable = 0;
    for (const auto& entry : entries_) changeable += library_->canChange(entry) ? 1 : 0;
    return static_cast<int>(entries_.size()) - changeable;
}

std::optional<Visibility> LibrarySelectionBar::commonVisibility() const {
    std::optional<Visibility> common;
    bool any = false;
    for (const auto& entry : entries_) {
        if (std::holds_alternative<LibraryEntry::MetadataFile::Unreadable>(entry.metadataFile.value)) continue;
        const auto* record = entry.metadataFile.record();
        const Visibility visibility = record ? record->details.visibility() : Visibility::public_;
        if (!any)
            common = visibility;
        else if (common != visibility)
            return std::nullopt;
        any = true;
    }
    return common;
}

std::vector<LibraryEntry> LibrarySelectionBar::targets() const {
    if (!choice_) return {};
    return library_->entriesNeedingVisibility(entries_, *choice_);
}

std::vector<LibraryEntry> LibrarySelectionBar::newLinkVideos() const {
    std::vector<LibraryEntry> result;
    for (const auto& entry : targets()) {
        if (!entry.isComplete) continue;
        const auto* record = entry.metadataFile.record();
        const bool missing = std::holds_alternative<LibraryEntry::MetadataFile::Missing>(entry.metadataFile.value);
        if (missing || (record && record->details.visibility() == Visibility::public_)) result.push_back(entry);
    }
    return result;
}

void LibrarySelectionBar::pick(std::optional<Visibility> choice) {
    choice_ = choice;
    update();
}

void LibrarySelectionBar::apply() {
    if (!choice_) return;
    if (*choice_ == Visibility::unlisted && !newLinkVideos().empty()) {
        confirmUnlisted();
        return;
    }
    library_->setVisibility(*choice_, entries_);
}

QMessageBox* LibrarySelectionBar::confirm(const QString& title, const QString& message, const QString& button,
                                          QMessageBox::ButtonRole role, std::function<void()> action) {
    auto* box = libraryAlert(QMessageBox::Warning, title, message, window());
    QPushButton* go = box->addButton(button, role);
    QPushButton* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(role == QMessageBox::DestructiveRole ? cancel : go);
    box->setEscapeButton(cancel);
    connect(go, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
    confirmation_ = box;
    box->open();
    return box;
}

void LibrarySelectionBar::confirmUnlisted() {
    const auto chosen = targets();
    const auto n = static_cast<int>(chosen.size());
    const auto p = static_cast<int>(newLinkVideos().size());
    const QString title = n == 1 ? tr("Make \u201C%1\u201D Unlisted?").arg(nameOf(chosen.front()))
                                 : tr("Make %1 Videos Unlisted?").arg(QLocale().toString(n));
    QString message;
    if (n < 2) {
        message = tr("The video gets a new link. The current link and every embed of the video stop working, and the "
                     "public home page no longer lists it.");
    } else {
        message = tr("Each public video gets a new link. Its current link and every embed of it stop working, and "
                     "the public home page no longer lists it.");
        if (p < n)
            message = (p == 1 ? tr("One of these videos is public.")
                              : tr("%1 of these videos are public.").arg(QLocale().toString(p))) +
                      " " + message;
    }
    confirm(title, message, tr("Make Unlisted"), QMessageBox::AcceptRole,
            [this] { library_->setVisibility(Visibility::unlisted, entries_); });
}

void LibrarySelectionBar::confirmDelete() {
    const auto deletable = library_->deletableEntries(entries_);
    if (deletable.empty()) return;
    const auto d = static_cast<int>(deletable.size());
    const QString title = d == 1 ? tr("Delete \u201C%1\u201D?").arg(nameOf(deletable.front()))
                                 : tr("Delete %1 Videos?").arg(QLocale().toString(d));
    const QString message = d == 1 ? tr("Quarlo deletes every file of this video. You cannot undo this.")
                                   : tr("Quarlo deletes every file of these videos. You cannot undo this.");
    confirm(title, message, tr("Delete"), QMessageBox::DestructiveRole, [this] {
        // The deletable videos at the moment of the confirmation.
        library_->deleteVideos(library_->deletableEntries(entries_));
    });
}

void LibrarySelectionBar::update() {
    updating_ = true;
    if (const auto& bulk = library_->bulkChange()) {
        setCurrentIndex(1);
        progress_->setRange(0, static_cast<int>(std::max<std::int64_t>(bulk->count, 1)));
        progress_->setValue(static_cast<int>(bulk->finished));
        action_->setText(
            std::visit(Overloaded{
                           [](const LibraryModel::BulkChange::SetVisibility& set) {
                               return set.visibility == Visibility::public_ ? tr("Making the videos public\u2026")
                                                                            : tr("Making the videos unlisted\u2026");
                           },
                           [](const LibraryModel::BulkChange::Delete&) { return tr("Deleting the videos\u2026"); },
                       },
                       bulk->action.value));
        const QLocale locale;
        count_->setText(tr("%1 of %2")
                            .arg(locale.toString(static_cast<qlonglong>(bulk->finished)),
                                 locale.toString(static_cast<qlonglong>(bulk->count))));
        updating_ = false;
        return;
    }
    setCurrentIndex(0);
    const QLocale locale;
    selected_->setText(tr("%1 videos selected").arg(locale.toString(static_cast<int>(entries_.size()))));
    const int blocked = blockedCount();
    blocked_->setText(tr("%1 cannot change now").arg(locale.toString(blocked)));
    blocked_->setVisible(blocked >= 1);
    delete_->setEnabled(!library_->deletableEntries(entries_).empty());

    const auto common = commonVisibility();
    picker_->clear();
    if (!common) {
        picker_->addItem(tr("Mixed"));
        // Shows that the selection is mixed; it cannot be picked.
        if (auto* items = qobject_cast<QStandardItemModel*>(picker_->model())) items->item(0)->setEnabled(false);
    }
    for (const Visibility visibility : allVisibilities())
        picker_->addItem(qText(title(visibility)), static_cast<int>(visibility));
    const std::optional<Visibility> shown = choice_ ? choice_ : common;
    picker_->setCurrentIndex(shown ? picker_->findData(static_cast<int>(*shown)) : 0);
    apply_->setEnabled(!targets().empty());
    updating_ = false;
}

} // namespace Quarlo
