#include "vimeo/vimeo_plan_table.h"
#include "common/text.h"
#include "widgets/symbols.h"

#include <QActionGroup>
#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace Quarlo {

namespace {

constexpr int iconSize = 13;

const char* noFileHelp = "Vimeo gives no file of this video. To import it, choose the folder of your downloaded "
                         "videos, or right-click its File cell and choose a file.";

Visibility currentVisibility(const VimeoPlanEntry& entry, const VimeoSelection& selection) {
    if (const auto found = selection.visibilities.find(entry.id); found != selection.visibilities.end())
        return found->second;
    if (const auto* available = std::get_if<VimeoPlanDecision::Available>(&entry.decision.value))
        return available->visibility;
    return Visibility::public_;
}

QString joinedLanguages(const std::vector<std::string>& languages) {
    QStringList names;
    for (const auto& language : languages) names << qText(language);
    return names.join(QStringLiteral(", "));
}

} // namespace

// --- VimeoPlanTableModel ---

VimeoPlanTableModel::VimeoPlanTableModel(VimeoSyncModel* sync, QObject* parent) : QAbstractTableModel(parent), sync_(sync) {
    if (!sync_) return;
    connect(sync_, &VimeoSyncModel::selectionChanged, this, &VimeoPlanTableModel::redraw);
    connect(sync_, &VimeoSyncModel::subtitleReadStatusChanged, this, &VimeoPlanTableModel::redraw);
}

const VimeoSelection& VimeoPlanTableModel::currentSelection() const {
    static const VimeoSelection none;
    return sync_ ? sync_->selection() : none;
}

void VimeoPlanTableModel::redraw() {
    if (!entries_.empty()) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1));
}

void VimeoPlanTableModel::setEntries(const std::vector<VimeoPlanEntry>& entries) {
    const bool sameRows = entries.size() == entries_.size() &&
                          std::equal(entries.begin(), entries.end(), entries_.begin(),
                                     [](const VimeoPlanEntry& a, const VimeoPlanEntry& b) { return a.id == b.id; });
    if (sameRows) {
        if (entries == entries_) return;
        entries_ = entries;
        redraw();
        return;
    }
    beginResetModel();
    entries_ = entries;
    endResetModel();
}

VimeoFileCellContent VimeoPlanTableModel::fileCell(int row) const {
    return vimeoFileCell(entry(row), currentSelection());
}

std::optional<VimeoEntryComparator::Key> VimeoPlanTableModel::sortKey(int column) {
    switch (column) {
    case title: return VimeoEntryComparator::Key::title;
    case date: return VimeoEntryComparator::Key::date;
    case onVimeo: return VimeoEntryComparator::Key::privacy;
    case subtitles: return VimeoEntryComparator::Key::subtitles;
    case file: return VimeoEntryComparator::Key::file;
    default: return std::nullopt;
    }
}

int VimeoPlanTableModel::column(VimeoEntryComparator::Key key) {
    for (int c = 0; c < columnCount_; ++c)
        if (sortKey(c) == key) return c;
    return date;
}

void VimeoPlanTableModel::sort(int column, Qt::SortOrder order) {
    if (const auto key = sortKey(column)) Q_EMIT sortRequested({*key, order == Qt::AscendingOrder});
}

int VimeoPlanTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int VimeoPlanTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QVariant VimeoPlanTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case title: return tr("Title");
    case date: return tr("Date");
    case onVimeo: return tr("On Vimeo");
    case subtitles: return tr("Subtitles");
    case file: return tr("File");
    case quarlo: return tr("Quarlo");
    default: return QString();
    }
}

Qt::ItemFlags VimeoPlanTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const VimeoPlanEntry& row = entry(index.row());
    const VimeoSelection& selection = currentSelection();
    if (index.column() == check) {
        if (!mayBeImported(row, selection)) return Qt::NoItemFlags;
        Qt::ItemFlags flags = Qt::ItemIsUserCheckable;
        if (selection.hasFile(row)) flags |= Qt::ItemIsEnabled;
        return flags;
    }
    if (index.column() == quarlo && row.decision.isAvailable() && !selection.hasFile(row)) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled;
}

QVariant VimeoPlanTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const VimeoPlanEntry& row = entry(index.row());
    const VimeoSelection& selection = currentSelection();
    const QColor secondary = secondaryColor(nullptr);
    const QColor tertiary = tertiaryColor(nullptr);
    switch (index.column()) {
    case check:
        if (!mayBeImported(row, selection)) return {};
        if (role == Qt::CheckStateRole) return selection.isChosen(row) ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::AccessibleTextRole) return row.decision.isImported() ? tr("Re-import") : tr("Import");
        if (role == Qt::ToolTipRole && !selection.hasFile(row)) return tr(noFileHelp);
        return {};
    case title:
        if (role == Qt::DisplayRole) return qText(row.title.empty() ? row.id : row.title);
        if (role == Qt::ToolTipRole) return row.title.empty() ? QVariant() : QVariant(qText(row.title));
        if (role == Qt::ForegroundRole && isMissingFile(row, selection)) return secondary;
        return {};
    case date:
        if (role == Qt::DisplayRole) {
            if (!row.created) return QString();
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(row.created->time_since_epoch()).count();
            const QDate day = QDateTime::fromSecsSinceEpoch(seconds).date();
            return QLocale().toString(day, QStringLiteral("d MMM yyyy"));
        }
        if (role == Qt::ForegroundRole) return secondary;
        return {};
    case onVimeo:
        if (role == Qt::DisplayRole) return qText(vimeoPrivacyTitle(row.privacy));
        if (role == Qt::ForegroundRole) return secondary;
        if (role == coldStorageRole) return row.isInColdStorage;
        if (role == limitsViewersRole) return row.limitsViewers;
        return {};
    case subtitles: {
        const bool reading = sync_ && std::holds_alternative<VimeoSubtitleReadStatus::Reading>(sync_->subtitleReadStatus().value);
        const auto& value = row.subtitles.value;
        if (std::holds_alternative<VimeoSubtitles::NotRead>(value)) {
            if (role == Qt::DisplayRole) return reading ? tr("Reading\u2026") : tr("Not known");
            if (role == Qt::ForegroundRole) return tertiary;
            if (role == Qt::ToolTipRole)
                return reading ? tr("Quarlo is reading the subtitles of this video from Vimeo.")
                               : tr("Quarlo could not read the subtitles of this video from Vimeo. It tries again when "
                                    "this window opens, and an import reads them again.");
            return {};
        }
        if (std::holds_alternative<VimeoSubtitles::AutoGenerated>(value)) {
            if (role == Qt::DisplayRole) return tr("Auto-generated");
            if (role == Qt::ForegroundRole) return secondary;
            if (role == Qt::ToolTipRole)
                return tr("Vimeo made these subtitles from the sound of the video. Quarlo imports them only when "
                          "\u201CImport Auto-Generated Subtitles\u201D is on in Import Options.");
            return {};
        }
        if (const auto* person = std::get_if<VimeoSubtitles::MadeByPerson>(&value)) {
            if (role == Qt::DisplayRole) return joinedLanguages(person->languages);
            if (role == Qt::ToolTipRole)
                return person->alsoAutoGenerated
                           ? tr("A person made these subtitles, and Quarlo imports them. This video also has "
                                "auto-generated subtitles, which Quarlo imports only when \u201CImport Auto-Generated "
                                "Subtitles\u201D is on in Import Options.")
                           : tr("A person made these subtitles, and Quarlo imports them.");
            return {};
        }
        return {};
    }
    case file: {
        const VimeoFileCellContent cell = vimeoFileCell(row, selection);
        if (role == Qt::DisplayRole) return qText(cell.text);
        if (role == Qt::ToolTipRole) return cell.help.empty() ? QVariant() : QVariant(qText(cell.help));
        if (role == Qt::ForegroundRole)
            return cell.style == VimeoFileCellContent::Style::vimeoNone ? tertiary
                   : cell.style == VimeoFileCellContent::Style::unclear ? QApplication::palette().color(QPalette::Text)
                                                                         : secondary;
        return {};
    }
    case quarlo:
        if (const auto* imported = std::get_if<VimeoPlanDecision::Imported>(&row.decision.value)) {
            if (role == Qt::DisplayRole) return tr("Imported");
            if (role == Qt::DecorationRole) return symbolPixmap("checkmark.circle.fill", iconSize, vimeoGreen());
            if (role == Qt::ToolTipRole) return qText(imported->folder);
            return {};
        }
        if (row.decision.isAvailable()) {
            const bool hasFile = selection.hasFile(row);
            if (role == Qt::DisplayRole) return qText(Quarlo::title(currentVisibility(row, selection))) + QStringLiteral(" \u25BE");
            if (role == Qt::ForegroundRole) return hasFile ? secondary : tertiary;
            if (role == Qt::ToolTipRole)
                return tr("The visibility of the video in the site. The default comes from its privacy on Vimeo.");
            if (role == menuRole) return hasFile;
            return {};
        }
        if (role == Qt::DisplayRole) return tr("Not ready");
        if (role == Qt::DecorationRole) return symbolPixmap("clock", iconSize, secondary);
        if (role == Qt::ForegroundRole) return secondary;
        if (role == Qt::ToolTipRole)
            return tr("Vimeo has not finished the processing of this video. A later sync can import it.");
        return {};
    default: return {};
    }
}

bool VimeoPlanTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != check || role != Qt::CheckStateRole || !sync_) return false;
    const bool chosen = value.toInt() == Qt::Checked;
    sync_->setChosen(chosen, {entry(index.row())});
    return true;
}

// --- Cells drawn by hand ---

namespace {

// The privacy with its cold-storage and viewer-limit marks, each with a help of its own.
class PrivacyDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        int x = option.rect.left() + 6 + option.fontMetrics.horizontalAdvance(index.data().toString()) + 4;
        const int y = option.rect.center().y() - iconSize / 2;
        for (const auto& [role, symbol] : marks()) {
            if (!index.data(role).toBool()) continue;
            painter->drawPixmap(x, y, symbolPixmap(symbol, iconSize, secondaryColor(nullptr)));
            x += iconSize + 4;
        }
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        int x = option.rect.left() + 6 + option.fontMetrics.horizontalAdvance(index.data().toString()) + 4;
        for (const auto& [role, symbol] : marks()) {
            if (!index.data(role).toBool()) continue;
            if (event->pos().x() >= x && event->pos().x() < x + iconSize + 4) {
                QToolTip::showText(event->globalPos(),
                                   role == VimeoPlanTableModel::coldStorageRole
                                       ? tr("This video is in cold storage on Vimeo, because the account is over the "
                                            "storage limit of its plan. This is the privacy setting that it had before.")
                                       : tr("On Vimeo, this setting limits who can watch the video. In the site, anyone "
                                            "with the link can watch it."),
                                   view);
                return true;
            }
            x += iconSize + 4;
        }
        QToolTip::hideText();
        return true;
    }

private:
    static std::vector<std::pair<int, QString>> marks() {
        return {{VimeoPlanTableModel::coldStorageRole, "snowflake"}, {VimeoPlanTableModel::limitsViewersRole, "lock.fill"}};
    }
};

// The file in use, a warning mark and the "Choose" button.
class FileDelegate : public QStyledItemDelegate {
public:
    FileDelegate(VimeoPlanTable* table) : QStyledItemDelegate(table), table_(table) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &background, painter);
        const VimeoFileCellContent cell = table_->rows()->fileCell(index.row());
        QRect area = option.rect.adjusted(6, 0, -6, 0);
        painter->save();
        const int y = area.center().y() - iconSize / 2;
        if (cell.style == VimeoFileCellContent::Style::unclear) {
            painter->drawPixmap(area.left(), y, symbolPixmap("exclamationmark.triangle.fill", iconSize, orange()));
            area.setLeft(area.left() + iconSize + 4);
        }
        if (cell.showsChooseButton) area.setRight(table_->chooseButtonRect(index.row()).left() - 4);
        if (cell.warning) area.setRight(area.right() - iconSize - 4);
        painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
        const Qt::TextElideMode mode = cell.style == VimeoFileCellContent::Style::chosen ||
                                               cell.style == VimeoFileCellContent::Style::matched
                                           ? Qt::ElideMiddle
                                           : Qt::ElideRight;
        const QString text = option.fontMetrics.elidedText(qText(cell.text), mode, area.width());
        painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft, text);
        if (cell.warning)
            painter->drawPixmap(area.left() + option.fontMetrics.horizontalAdvance(text) + 4, y,
                                symbolPixmap("exclamationmark.triangle.fill", iconSize, vimeoYellow()));
        if (cell.showsChooseButton) {
            const QRect button = table_->chooseButtonRect(index.row());
            painter->setPen(option.palette.color(QPalette::Link));
            painter->drawText(button, Qt::AlignCenter, tr("Choose") + QStringLiteral(" \u25BE"));
        }
        painter->restore();
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        const VimeoFileCellContent cell = table_->rows()->fileCell(index.row());
        QString help = qText(cell.help);
        if (cell.showsChooseButton && table_->chooseButtonRect(index.row()).contains(event->pos()))
            help = tr("Choose the file of this video");
        else if (cell.warning) {
            const int textEnd = option.rect.left() + 6 + option.fontMetrics.horizontalAdvance(qText(cell.text));
            if (event->pos().x() > textEnd) help = qText(*cell.warning);
        }
        if (help.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(event->globalPos(), help, view);
        return true;
    }

private:
    VimeoPlanTable* table_;
};

} // namespace

// --- VimeoPlanTable ---

VimeoPlanTable::VimeoPlanTable(VimeoSyncModel* sync, VimeoWindowEnvironment environment,
                               std::function<void(const VimeoPlanEntry&)> chooseFile, QWidget* parent)
    : QTableView(parent), environment_(std::move(environment)), chooseFile_(std::move(chooseFile)) {
    rows_ = new VimeoPlanTableModel(sync, this);
    setModel(rows_);
    setItemDelegateForColumn(VimeoPlanTableModel::onVimeo, new PrivacyDelegate(this));
    setItemDelegateForColumn(VimeoPlanTableModel::file, new FileDelegate(this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setShowGrid(false);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    verticalHeader()->hide();
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setMinimumSectionSize(20);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSectionsClickable(true);
    const int widths[] = {20, 240, 100, 130, 130, 180, 120};
    for (int column = 0; column < VimeoPlanTableModel::columnCount_; ++column) setColumnWidth(column, widths[column]);
    horizontalHeader()->setSectionResizeMode(VimeoPlanTableModel::check, QHeaderView::Fixed);
    horizontalHeader()->setStretchLastSection(true);
    showSortOrder({VimeoEntryComparator::Key::date, true});
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        // A column without a sort key leaves the order as it is.
        if (!VimeoPlanTableModel::sortKey(column)) return showSortOrder(shown_);
        rows_->sort(column, horizontalHeader()->sortIndicatorOrder());
    });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &VimeoPlanTable::showFileMenuAt);
}

bool VimeoPlanTable::showFileMenuAt(const QPoint& at) {
    const QModelIndex index = indexAt(at);
    if (!index.isValid() || index.column() != VimeoPlanTableModel::file || !rows_->fileCell(index.row()).hasMenu)
        return false;
    QMenu* menu = fileMenu(index.row(), this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(viewport()->mapToGlobal(at));
    return true;
}

void VimeoPlanTable::showSortOrder(const VimeoEntryComparator& comparator) {
    shown_ = comparator;
    const QSignalBlocker blocker(horizontalHeader());
    horizontalHeader()->setSortIndicator(VimeoPlanTableModel::column(comparator.key),
                                         comparator.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

QRect VimeoPlanTable::chooseButtonRect(int row) const {
    const QRect cell = visualRect(rows_->index(row, VimeoPlanTableModel::file));
    const int width = fontMetrics().horizontalAdvance(tr("Choose") + QStringLiteral(" \u25BE")) + 8;
    return QRect(cell.right() - width - 2, cell.top(), width, cell.height());
}

QMenu* VimeoPlanTable::fileMenu(int row, QWidget* parent) {
    auto* menu = new QMenu(parent);
    VimeoSyncModel* sync = rows_->sync();
    if (!sync) return menu;
    const VimeoPlanEntry entry = rows_->entry(row);
    QPointer<VimeoSyncModel> model(sync);
    for (const auto& item : vimeoFileMenu(entry, sync->selection())) {
        switch (item.kind) {
        case VimeoFileMenuItem::Kind::use:
            menu->addAction(qText(item.title), this, [model, entry, file = *item.file] {
                if (model) model->chooseFile(file, entry.id);
            });
            break;
        case VimeoFileMenuItem::Kind::chooseFile:
            menu->addAction(qText(item.title), this, [this, entry] {
                if (chooseFile_) chooseFile_(entry);
            });
            break;
        case VimeoFileMenuItem::Kind::showFile:
            menu->addAction(qText(item.title), this, [reveal = environment_.reveal, file = *item.file] { reveal(file); });
            break;
        case VimeoFileMenuItem::Kind::divider: menu->addSeparator(); break;
        case VimeoFileMenuItem::Kind::forget:
            menu->addAction(qText(item.title), this, [model, id = entry.id] {
                if (model) model->chooseFile(std::nullopt, id);
            });
            break;
        }
    }
    return menu;
}

QMenu* VimeoPlanTable::visibilityMenu(int row, QWidget* parent) {
    auto* menu = new QMenu(parent);
    VimeoSyncModel* sync = rows_->sync();
    if (!sync) return menu;
    const VimeoPlanEntry entry = rows_->entry(row);
    const Visibility current = currentVisibility(entry, sync->selection());
    auto* group = new QActionGroup(menu);
    QPointer<VimeoSyncModel> model(sync);
    for (const Visibility visibility : allVisibilities()) {
        QAction* action = menu->addAction(qText(Quarlo::title(visibility)), this, [model, entry, visibility] {
            if (model) model->setVisibility(visibility, entry);
        });
        action->setCheckable(true);
        action->setChecked(visibility == current);
        group->addAction(action);
    }
    return menu;
}

void VimeoPlanTable::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (event->button() == Qt::LeftButton && index.isValid()) {
        // A Control-click is a right-click, as on other systems.
        if (event->modifiers().testFlag(Qt::ControlModifier) && showFileMenuAt(at)) return;
        if (index.column() == VimeoPlanTableModel::file && rows_->fileCell(index.row()).showsChooseButton &&
            chooseButtonRect(index.row()).contains(at)) {
            QMenu* menu = fileMenu(index.row(), this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(viewport()->mapToGlobal(chooseButtonRect(index.row()).bottomLeft()));
            return;
        }
        if (index.column() == VimeoPlanTableModel::quarlo && index.data(VimeoPlanTableModel::menuRole).toBool()) {
            QMenu* menu = visibilityMenu(index.row(), this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(viewport()->mapToGlobal(visualRect(index).bottomLeft()));
            return;
        }
    }
    QTableView::mouseReleaseEvent(event);
}

} // namespace Quarlo
