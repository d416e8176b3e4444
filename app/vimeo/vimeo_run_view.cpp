#include "vimeo/vimeo_run_view.h"

#include "bulk/page_buttons.h"
#include "common/formatting.h"
#include "common/overloaded.h"
#include "common/text.h"
#include "publish/publish_flow.h"
#include "publish/publish_pickers.h"
#include "widgets/bouncing_symbol.h"
#include "widgets/column_widths.h"
#include "widgets/digit_font.h"
#include "widgets/form_section.h"
#include "widgets/keyboard_access.h"
#include "widgets/message_box_size.h"
#include "widgets/palette_contrast.h"
#include "widgets/symbols.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTime>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Quarlo {

namespace {

QString pageAddress(const BulkLocation& location) {
    return QString::fromStdString(std::string(location.pageURL.buffer()));
}

constexpr int iconSize = 14;
// Between a cell's edges and its text or symbol, in every column of the run's table.
constexpr int cellPadding = 6;

} // namespace

// --- VimeoCountsLine ---

VimeoCountsLine::VimeoCountsLine(QWidget* parent) : QWidget(parent) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(6);
    setCounts(std::nullopt, false);
}

void VimeoCountsLine::setCounts(const std::optional<BulkCounts>& counts, bool isEnded) {
    // Digits of one width while the counts change under a run; an ended run's stay as they are,
    // in the window's own face.
    setFont(isEnded ? QFont() : monospacedDigits(QFont()));
    auto parts = vimeoCountsParts(counts, isEnded);
    if (parts == parts_ && row_->count() > 0) return;
    parts_ = std::move(parts);
    while (QLayoutItem* item = row_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("\u00B7"));
            setTertiary(dot);
            row_->addWidget(dot);
        }
        auto* label = new QLabel(qText(parts_[i].text));
        label->setTextFormat(Qt::PlainText);
        if (parts_[i].isFailure) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, readableTextColor(vimeoRed(), palette));
            label->setPalette(palette);
        }
        row_->addWidget(label);
    }
    row_->addStretch();
}

QString VimeoCountsLine::text() const {
    QStringList texts;
    for (const auto& part : parts_) texts << qText(part.text);
    return texts.join(QStringLiteral(" \u00B7 "));
}

// --- VimeoRunTableModel ---

VimeoRunTableModel::VimeoRunTableModel(QObject* parent)
    : KeyedRowModel([](const VimeoRunRow& row) { return row.item.index; }, parent) {}

namespace {

// The keys whose values differ between two maps, or that only one of them holds, in order.
// `note` may change `before` at the key it is given (set or erase it): each key is passed on
// after the walk has moved past it.
template <class Map, class Note>
void noteChangedKeys(const Map& before, const Map& after, Note note) {
    auto a = before.begin();
    auto b = after.begin();
    while (a != before.end() || b != after.end()) {
        if (b == after.end() || (a != before.end() && a->first < b->first)) {
            auto key = a->first;
            ++a;
            note(key);
        } else if (a == before.end() || b->first < a->first) {
            auto key = b->first;
            ++b;
            note(key);
        } else {
            const bool changed = !(a->second == b->second);
            auto key = a->first;
            ++a;
            ++b;
            if (changed) note(key);
        }
    }
}

VimeoRunRow runRow(const VimeoRunItem& item, const VimeoRunProgress& progress) {
    VimeoRunRow row{item, std::nullopt, std::nullopt, std::nullopt};
    if (const auto found = progress.results.find(item.index); found != progress.results.end())
        row.result = found->second;
    // A run works on a few videos at once.
    for (const auto& activity : progress.activeItems)
        if (activity.itemIndex == item.index) {
            row.activity = activity;
            break;
        }
    if (const auto found = progress.subtitleProblems.find(item.videoID); found != progress.subtitleProblems.end())
        row.subtitleProblem = found->second;
    return row;
}

} // namespace

VimeoRunRow VimeoRunTableModel::ReportRows::operator[](std::size_t row) const {
    return runRow(progress_->items[row], *progress_);
}

void VimeoRunTableModel::setProgress(const VimeoRunProgress& progress) {
    if (progress == progress_) return;
    // Through a run the videos stay the same: a report then builds again only the rows whose
    // result, activity or text-track problem moved, and the report is not copied whole. The
    // rows still to come are built from the report as it is when they come.
    if ((static_cast<std::size_t>(size()) == progress.items.size() || isFilling()) &&
        progress.items == progress_.items) {
        std::set<std::int64_t> moved;
        noteChangedKeys(progress_.results, progress.results, [&](std::int64_t index) {
            moved.insert(index);
            if (const auto found = progress.results.find(index); found != progress.results.end())
                progress_.results.insert_or_assign(index, found->second);
            else
                progress_.results.erase(index);
        });
        for (const auto& activity : progress_.activeItems) moved.insert(activity.itemIndex);
        for (const auto& activity : progress.activeItems) moved.insert(activity.itemIndex);
        std::set<std::string> subtitlesMoved;
        noteChangedKeys(progress_.subtitleProblems, progress.subtitleProblems,
                        [&](const std::string& videoID) { subtitlesMoved.insert(videoID); });
        if (!subtitlesMoved.empty()) {
            for (const auto& item : progress.items)
                if (subtitlesMoved.contains(item.videoID)) moved.insert(item.index);
            progress_.subtitleProblems = progress.subtitleProblems;
        }
        progress_.counts = progress.counts;
        progress_.activeItems = progress.activeItems;
        progress_.eta = progress.eta;
        for (const std::int64_t index : moved) {
            const auto row = indexOf(index);
            if (!row) continue;
            setRow(*row, runRow(at(*row).item, progress_));
        }
        return;
    }
    stopFilling();
    progress_ = progress;
    // A long run into an empty table: the rows of the first screens now, the others over the
    // next turns.
    if (size() == 0 && reportRows_.size() > static_cast<std::size_t>(firstRows)) {
        fillInBatches<ReportRows>(reportRows_, firstRows, rowsPerTurn, [this] { return &reportRows_; });
        return;
    }
    setRows(copiedRows(reportRows_, 0, reportRows_.size()));
}

int VimeoRunTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QVariant VimeoRunTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case title: return tr("Title");
    case duration: return tr("Duration");
    case quarlo: return tr("Quarlo");
    case state: return tr("State");
    default: return QString();
    }
}

QString VimeoRunTableModel::stateText(int row) const { return data(index(row, state), Qt::DisplayRole).toString(); }

QVariant VimeoRunTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= size()) return {};
    const VimeoRunRow& row = at(index.row());
    const VimeoRunItem& item = row.item;
    const BulkRowResult* result = row.result ? &*row.result : nullptr;
    const QColor secondary = secondaryColor(nullptr);
    switch (index.column()) {
    case title:
        if (role == Qt::DisplayRole) return qText(item.title.empty() ? item.videoID : item.title);
        if (role == Qt::ToolTipRole) return item.title.empty() ? QVariant() : QVariant(qText(item.title));
        if (role == Qt::ForegroundRole && result && std::holds_alternative<BulkRowResult::Skipped>(result->value))
            return secondary;
        return {};
    case duration:
        if (role == Qt::DisplayRole) return item.duration ? qText(formatShortDuration(*item.duration)) : QString();
        if (role == Qt::ForegroundRole) return secondary;
        if (role == Qt::FontRole) return monospacedDigits(QApplication::font());
        return {};
    case quarlo:
        if (role == Qt::DisplayRole) return item.isReimport ? tr("Re-import") : qText(Quarlo::title(item.visibility));
        if (role == Qt::ForegroundRole) return secondary;
        return {};
    case state: {
        if (result) {
            return std::visit(Overloaded{
                                  [&](const BulkRowResult::Published& published) -> QVariant {
                                      if (role == Qt::DisplayRole) return tr("Imported");
                                      if (role == Qt::ToolTipRole) return pageAddress(published.location);
                                      if (role == symbolRole) return QStringLiteral("checkmark.circle.fill");
                                      if (role == symbolColorRole) return vimeoGreen();
                                      if (role == warningRole && row.subtitleProblem)
                                          return qText(*row.subtitleProblem);
                                      return {};
                                  },
                                  [&](const BulkRowResult::Replaced& replaced) -> QVariant {
                                      if (role == Qt::DisplayRole) return tr("Re-imported");
                                      if (role == Qt::ToolTipRole) return pageAddress(replaced.location);
                                      if (role == symbolRole)
                                          return QStringLiteral("arrow.triangle.2.circlepath.circle.fill");
                                      if (role == symbolColorRole) return vimeoGreen();
                                      if (role == warningRole && replaced.problem) return qText(*replaced.problem);
                                      return {};
                                  },
                                  [&](const BulkRowResult::Skipped& skipped) -> QVariant {
                                      if (role == Qt::DisplayRole) return tr("Already in the site");
                                      if (role == Qt::ToolTipRole) return pageAddress(skipped.location);
                                      if (role == symbolRole) return QStringLiteral("checkmark.circle");
                                      if (role == symbolColorRole || role == Qt::ForegroundRole) return secondary;
                                      return {};
                                  },
                                  [&](const BulkRowResult::Failed& failed) -> QVariant {
                                      if (role == Qt::DisplayRole) return runOnText(qText(failed.message));
                                      if (role == Qt::ToolTipRole) return qText(failed.message);
                                      if (role == symbolRole) return QStringLiteral("exclamationmark.triangle.fill");
                                      if (role == symbolColorRole) return vimeoRed();
                                      if (role == lineCountRole) return 2;
                                      return {};
                                  },
                              },
                              result->value);
        }
        if (const auto& activity = row.activity) {
            if (role == Qt::DisplayRole) return qText(vimeoActivityText(*activity));
            if (role == spinnerRole) return true;
            if (role == Qt::ForegroundRole) return secondary;
            if (role == Qt::FontRole) return monospacedDigits(QApplication::font());
            return {};
        }
        if (role == Qt::DisplayRole) return tr("Waiting");
        if (role == Qt::ForegroundRole) return tertiaryColor(nullptr);
        return {};
    }
    case page:
        if (role == Qt::AccessibleTextRole)
            return data(index, pageURLRole).isValid() ? QVariant(pageButtonsName()) : QVariant();
        if (role == pageURLRole && result) {
            if (const auto* published = std::get_if<BulkRowResult::Published>(&result->value))
                return pageAddress(published->location);
            if (const auto* replaced = std::get_if<BulkRowResult::Replaced>(&result->value))
                return pageAddress(replaced->location);
            if (const auto* skipped = std::get_if<BulkRowResult::Skipped>(&result->value))
                return pageAddress(skipped->location);
        }
        return {};
    default: return {};
    }
}

// --- The cells ---

namespace {

// A cell's text, after the state's symbol or spinner where it has one, `cellPadding` in from
// the cell's edges.
class RunCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        background.icon = QIcon();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &background, painter);

        QRect area = option.rect.adjusted(cellPadding, 0, -cellPadding, 0);
        painter->save();
        const int y = area.center().y() - iconSize / 2;
        if (index.data(VimeoRunTableModel::spinnerRole).toBool()) {
            // A small spinner: an arc that turns with the time.
            const int angle = static_cast<int>((QTime::currentTime().msecsSinceStartOfDay() / 4) % 360);
            QPen pen(secondaryColor(nullptr), 1.8);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(pen);
            painter->drawArc(QRect(area.left() + 1, y + 1, iconSize - 2, iconSize - 2), -angle * 16, 270 * 16);
            area.setLeft(area.left() + iconSize + 6);
        } else if (const QString symbol = index.data(VimeoRunTableModel::symbolRole).toString(); !symbol.isEmpty()) {
            const QColor colour = index.data(VimeoRunTableModel::symbolColorRole).value<QColor>();
            painter->drawPixmap(area.left(), y, symbolPixmap(symbol, iconSize, colour));
            area.setLeft(area.left() + iconSize + 6);
        }
        const QString text = index.data(Qt::DisplayRole).toString();
        const QVariant foreground = index.data(Qt::ForegroundRole);
        painter->setPen(foreground.isValid() ? foreground.value<QColor>() : option.palette.color(QPalette::Text));
        const QVariant font = index.data(Qt::FontRole);
        if (font.isValid()) painter->setFont(font.value<QFont>());
        const bool twoLines = index.data(VimeoRunTableModel::lineCountRole).toInt() == 2;
        const QString warning = index.data(VimeoRunTableModel::warningRole).toString();
        const QFontMetrics metrics(painter->font());
        QRect textArea = area;
        if (!warning.isEmpty()) textArea.setRight(textArea.right() - iconSize - 6);
        QString shown;
        if (twoLines) {
            shown = text;
            painter->drawText(textArea, Qt::AlignVCenter | Qt::TextWordWrap,
                              metrics.elidedText(text, Qt::ElideRight, textArea.width() * 2));
        } else {
            shown = metrics.elidedText(text, Qt::ElideRight, textArea.width());
            painter->drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft, shown);
        }
        if (!warning.isEmpty()) {
            const int x = std::min(textArea.left() + metrics.horizontalAdvance(shown) + 6, textArea.right() + 6);
            painter->drawPixmap(x, y, symbolPixmap("exclamationmark.triangle.fill", iconSize, vimeoYellow()));
        }
        painter->restore();
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        const QString warning = index.data(VimeoRunTableModel::warningRole).toString();
        if (!warning.isEmpty() && event->pos().x() > option.rect.left() + iconSize + 10 &&
            markRect(option, index).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), warning, view);
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (index.data(VimeoRunTableModel::lineCountRole).toInt() == 2)
            size.setHeight(option.fontMetrics.height() * 2 + 6);
        return size;
    }

private:
    // Where the yellow mark is drawn.
    static QRect markRect(const QStyleOptionViewItem& option, const QModelIndex& index) {
        const QFontMetrics metrics(option.font);
        const int left = option.rect.left() + cellPadding + iconSize + 6 +
                         metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 6;
        return QRect(left - 2, option.rect.top(), iconSize + 4, option.rect.height());
    }
};

} // namespace

// --- Page buttons ---

VimeoPageButtonsDelegate::VimeoPageButtonsDelegate(std::function<void(const QUrl&)> openURL, QObject* parent)
    : QStyledItemDelegate(parent), openURL_(std::move(openURL)) {}

namespace {
QRect openRect(const QRect& cell) { return QRect(cell.left() + 4, cell.center().y() - 8, 16, 16); }
QRect copyRect(const QRect& cell) { return QRect(cell.left() + 24, cell.center().y() - 8, 16, 16); }
} // namespace

void VimeoPageButtonsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &background, painter);
    const QString address = index.data(VimeoRunTableModel::pageURLRole).toString();
    if (address.isEmpty()) return;
    // As the theme draws them: the style's fallbacks are pictures, not shapes to fill.
    painter->drawPixmap(openRect(option.rect).topLeft() + QPoint(1, 1),
                        symbolPixmap("arrow.up.right.square", iconSize));
    painter->drawPixmap(copyRect(option.rect).topLeft() + QPoint(1, 1),
                        symbolPixmap(didCopy(QUrl(address)) ? "checkmark" : "doc.on.doc", iconSize));
}

bool VimeoPageButtonsDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease) return false;
    const QString address = index.data(VimeoRunTableModel::pageURLRole).toString();
    if (address.isEmpty()) return false;
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    if (openRect(option.rect).contains(at)) {
        open(QUrl(address));
        return true;
    }
    if (copyRect(option.rect).contains(at)) {
        copy(QUrl(address));
        return true;
    }
    return false;
}

void VimeoPageButtonsDelegate::open(const QUrl& url) {
    if (openURL_) openURL_(url);
}

void VimeoPageButtonsDelegate::copy(const QUrl& url) {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(url.toString());
    const QString key = url.toString();
    ++copied_[key];
    Q_EMIT sizeHintChanged(QModelIndex());
    // Each click shows "Copied" for 1.5 s of its own; the label returns when the first ends.
    QPointer<VimeoPageButtonsDelegate> self(this);
    QTimer::singleShot(1500, this, [self, key] {
        if (!self) return;
        self->copied_.erase(key);
        Q_EMIT self->sizeHintChanged(QModelIndex());
        if (auto* view = qobject_cast<QAbstractItemView*>(self->parent())) view->viewport()->update();
    });
    if (auto* view = qobject_cast<QAbstractItemView*>(parent())) view->viewport()->update();
}

bool VimeoPageButtonsDelegate::didCopy(const QUrl& url) const { return copied_.contains(url.toString()); }

bool VimeoPageButtonsDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) {
    const QString address = index.data(VimeoRunTableModel::pageURLRole).toString();
    if (address.isEmpty()) return false;
    if (openRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), openPageHelp(QUrl(address)), view);
        return true;
    }
    if (copyRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), copyPageHelp(), view);
        return true;
    }
    return false;
}

// --- VimeoRunTable ---

VimeoRunTable::VimeoRunTable(std::function<void(const QUrl&)> openURL, QWidget* parent) : QTableView(parent) {
    rows_ = new VimeoRunTableModel(this);
    setModel(rows_);
    pageButtons_ = new VimeoPageButtonsDelegate(std::move(openURL), this);
    setItemDelegate(new RunCellDelegate(this));
    setItemDelegateForColumn(VimeoRunTableModel::page, pageButtons_);
    openRowMenuOnKeys(this, VimeoRunTableModel::page, [this](int row, QWidget* parent) -> QMenu* {
        const QString address =
            rows_->index(row, VimeoRunTableModel::page).data(VimeoRunTableModel::pageURLRole).toString();
        if (address.isEmpty()) return nullptr;
        QPointer<VimeoPageButtonsDelegate> buttons(pageButtons_);
        return pageMenu(
            [buttons, url = QUrl(address)] {
                if (buttons) buttons->open(url);
            },
            [buttons, url = QUrl(address)] {
                if (buttons) buttons->copy(url);
            },
            parent);
    });
    setSelectionMode(QAbstractItemView::NoSelection);
    makeRowsKeyboardReachable(this);
    setSortingEnabled(false);
    setShowGrid(false);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setFrameShape(QFrame::NoFrame);
    verticalHeader()->hide();
    // The rows are one line high, a failure's two: each row's height is set when it comes or
    // changes, never measured over the whole table, which would lay out the text of every video
    // at each report.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(oneLineHeight());
    connect(rows_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { fitRowHeights(first, last); });
    connect(rows_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                fitRowHeights(topLeft.row(), bottomRight.row());
            });
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setMinimumSectionSize(48);
    // The state column takes what is left, the page column is fixed; the others are the user's
    // to drag within their bounds.
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setSectionResizeMode(VimeoRunTableModel::page, QHeaderView::Fixed);
    using Column = VimeoRunTableModel::Column;
    keepColumnWidths(horizontalHeader(), {{Column::title, 160, 300, std::nullopt},
                                          {Column::duration, 56, 70, 90},
                                          {Column::quarlo, 70, 90, std::nullopt},
                                          {Column::state, 200, 300, std::nullopt, /*fills=*/true},
                                          {Column::page, 48, 48, 48}});
    // The spinners of the videos being worked on turn while there are any.
    spin_.setInterval(80);
    connect(&spin_, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
    connect(rows_, &QAbstractItemModel::dataChanged, this, [this] {
        if (rows_->progress().activeItems.empty())
            spin_.stop();
        else if (!spin_.isActive())
            spin_.start();
    });
    connect(rows_, &QAbstractItemModel::modelReset, this, [this] {
        if (rows_->progress().activeItems.empty())
            spin_.stop();
        else if (!spin_.isActive())
            spin_.start();
    });
}

int VimeoRunTable::oneLineHeight() const { return std::max(fontMetrics().height() + 8, Quarlo::iconSize + 8); }

int VimeoRunTable::rowHeightFor(int row) const {
    const bool twoLines =
        rows_->data(rows_->index(row, VimeoRunTableModel::state), VimeoRunTableModel::lineCountRole).toInt() == 2;
    return twoLines ? std::max(fontMetrics().height() * 2 + 6, oneLineHeight()) : oneLineHeight();
}

void VimeoRunTable::fitRowHeights(int first, int last) {
    for (int row = first; row <= last; ++row)
        if (const int height = rowHeightFor(row); rowHeight(row) != height) setRowHeight(row, height);
}

// --- VimeoRunView ---

VimeoRunView::VimeoRunView(VimeoSyncModel* sync, VimeoWindowEnvironment environment, QWidget* parent)
    : QWidget(parent), sync_(sync), environment_(std::move(environment)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(24);
    counts_ = new VimeoCountsLine;
    top->addWidget(counts_, 0, Qt::AlignBaseline);
    top->addStretch();
    timeLeft_ = new QLabel(QStringLiteral(" "));
    setSecondary(timeLeft_);
    timeLeft_->setFont(monospacedDigits(timeLeft_->font()));
    top->addWidget(timeLeft_, 0, Qt::AlignBaseline);
    header->addLayout(top);
    bar_ = new QProgressBar;
    bar_->setTextVisible(false);
    bar_->setMaximumHeight(8);
    header->addWidget(bar_);
    note_ = new QLabel;
    note_->setTextFormat(Qt::PlainText);
    setSecondary(note_);
    setCallout(note_);
    header->addWidget(note_);
    outer->addLayout(header);
    outer->addWidget(divider());

    starting_ = new QWidget;
    auto* startingColumn = new QVBoxLayout(starting_);
    startingColumn->addStretch();
    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(200);
    startingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    startingColumn->addWidget(new QLabel(tr("Reading your site\u2026")), 0, Qt::AlignHCenter);
    startingColumn->addStretch();
    outer->addWidget(starting_, 1);
    table_ = new VimeoRunTable(environment_.openURL);
    outer->addWidget(table_, 1);

    QBoxLayout* footer = nullptr;
    outer->addWidget(bottomBar(&footer));
    uploadLimit_ = environment_.flow ? flowUploadLimitPicker(tr("Upload speed"), environment_.flow)
                                     : new UploadLimitPicker(tr("Upload speed"), UploadLimit::unlimited());
    footer->addWidget(uploadLimit_);
    footer->addStretch();
    stop_ = new QPushButton(tr("Stop\u2026"));
    stop_->setAutoDefault(false);
    footer->addWidget(stop_);
    connect(stop_, &QPushButton::clicked, this, &VimeoRunView::confirmStop);
    addEscapeShortcut(this, [this] {
        if (stop_->isEnabled()) confirmStop();
    });

    if (sync_) connect(sync_, &VimeoSyncModel::phaseChanged, this, &VimeoRunView::refresh);
    refresh();
}

void VimeoRunView::confirmStop() {
    if (confirmation_ || !stop_->isEnabled()) return;
    auto* box =
        new QMessageBox(QMessageBox::Warning, tr("Stop the sync?"), tr("Stop the sync?"), QMessageBox::NoButton, this);
    box->setInformativeText(tr("The videos in progress stop, and Quarlo deletes the files that they uploaded. The "
                               "imported videos stay. To continue later, sync again."));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* stop = box->addButton(tr("Stop"), QMessageBox::DestructiveRole);
    QPushButton* keepGoing = box->addButton(tr("Keep Going"), QMessageBox::RejectRole);
    box->setDefaultButton(keepGoing);
    box->setEscapeButton(keepGoing);
    QPointer<VimeoSyncModel> model = sync_;
    connect(stop, &QPushButton::clicked, this, [model] {
        if (model) model->stop();
    });
    confirmation_ = box;
    sizeToText(box);
    box->open();
}

void VimeoRunView::refresh() {
    const VimeoRunState* state = sync_ ? sync_->phase().as<VimeoRunState>() : nullptr;
    if (!state) return;
    const auto& progress = state->progress;
    counts_->setCounts(progress ? std::optional<BulkCounts>(progress->counts) : std::nullopt, false);
    timeLeft_->setText(qText(vimeoRunTimeLeft(*state)));
    if (progress && !state->isStopping) {
        bar_->setRange(0, 1000);
        bar_->setValue(static_cast<int>(std::lround(std::clamp(progress->fraction(), 0.0, 1.0) * 1000)));
    } else {
        bar_->setRange(0, 0);
    }
    note_->setText(qText(vimeoRunNote(*state)));
    starting_->setVisible(!progress);
    table_->setVisible(progress.has_value());
    if (progress) table_->rows()->setProgress(*progress);
    uploadLimit_->setEnabled(!state->isStopping);
    stop_->setEnabled(!state->isStopping);
}

// --- VimeoEndView ---

QString VimeoEndView::titleText(const VimeoEndState& state) {
    switch (runEnding(state.ending == VimeoEndState::Ending::stopped, state.progress.counts)) {
    case RunEnding::complete: return tr("Sync Complete");
    case RunEnding::completeWithFailures: return tr("Sync Complete with Failures");
    case RunEnding::failed: return tr("Sync Failed");
    case RunEnding::stopped: return tr("Sync Stopped");
    }
    return {};
}

VimeoEndView::VimeoEndView(VimeoSyncModel* sync, VimeoEndState state, VimeoWindowEnvironment environment,
                           QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    header->setSpacing(16);
    // The heading and its symbol say how the run went: green only where no video failed.
    const RunEnding ending = runEnding(state.ending == VimeoEndState::Ending::stopped, state.progress.counts);
    const QColor tone = ending == RunEnding::complete ? vimeoGreen()
                        : ending == RunEnding::failed ? failureRed()
                                                      : orange();
    symbol_ = new BouncingSymbol(QString::fromLatin1(runEndingSymbol(ending)), 40, tone);
    symbol_->bounceWhenShown();
    header->addWidget(symbol_, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    title_ = new QLabel(titleText(state));
    setFontSize(title_, 17, true);
    column->addWidget(title_);
    counts_ = new VimeoCountsLine;
    counts_->setCounts(state.progress.counts, true);
    column->addWidget(counts_);
    message_ = new QLabel(qText(vimeoEndMessage(state)));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    setSecondary(message_);
    column->addWidget(message_);
    header->addLayout(column, 1);
    outer->addLayout(header);
    outer->addWidget(divider());
    table_ = new VimeoRunTable(environment.openURL);
    // The run is over: no video is being worked on any more, whatever its last report said.
    VimeoRunProgress last = state.progress;
    last.activeItems.clear();
    table_->rows()->setProgress(last);
    outer->addWidget(table_, 1);
    QBoxLayout* footer = nullptr;
    outer->addWidget(bottomBar(&footer));
    footer->addStretch();
    back_ = new QPushButton(tr("Back to the Videos"));
    back_->setToolTip(tr("Read the site again, and show the videos"));
    back_->setDefault(true);
    footer->addWidget(back_);
    QPointer<VimeoSyncModel> model(sync);
    connect(back_, &QPushButton::clicked, this, [model] {
        if (model) model->read(VimeoSyncModel::VideoSource::knownVideos);
    });
    addReturnShortcut(this, [this] { back_->click(); });
}

void VimeoRunTable::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    paintCurrentRowMark(this);
}

} // namespace Quarlo
