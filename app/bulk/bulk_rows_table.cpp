#include "bulk/bulk_rows_table.h"

#include "common/formatting.h"
#include "common/overloaded.h"
#include "common/text.h"
#include "widgets/banded_style.h"
#include "widgets/column_widths.h"
#include "widgets/keyboard_access.h"
#include "widgets/prepared_cells.h"
#include "widgets/symbols.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleOptionProgressBar>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <tuple>

namespace Quarlo {

namespace {

QString pageText(const boost::urls::url& url) { return qText(std::string(url.buffer())); }

QFont monospaced(QFont base) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(base.pointSizeF());
    return font;
}

constexpr int symbolFrame = 16;

constexpr int cellSpacing = 6;
constexpr int barWidth = 90;

} // namespace

BulkRowStatusView::BulkRowStatusView(const BulkRowState& state) {
    using Tone = BulkRowStatusView::Tone;
    const auto set = [this](QString symbolName, Tone symbolColour, QString text, Tone textColour) {
        symbol = std::move(symbolName);
        symbolTone = symbolColour;
        words = std::move(text);
        wordsTone = textColour;
    };
    std::visit(
        Overloaded{
            [&](const BulkRowState::Waiting&) { set("clock", Tone::tertiary, tr("Waiting"), Tone::secondary); },
            [&](const BulkRowState::Preparing&) { set("", Tone::secondary, tr("Preparing"), Tone::primary); },
            [&](const BulkRowState::WaitingForReference&) {
                set("hourglass", Tone::secondary, tr("Waits for a row with the same reference"), Tone::secondary);
            },
            [&](const BulkRowState::Building& building) {
                QString text = tr("Encoding");
                if (building.progress) {
                    if (building.progress->stage == JobProgress::Stage::encoding) {
                        text = tr("Encoding %1")
                                   .arg(qText(formatPercent(building.progress->stageFraction, currentLocaleName())));
                        bar = std::clamp(building.progress->stageFraction, 0.0, 1.0);
                    } else {
                        text = tr("Packaging");
                        if (building.progress->stage == JobProgress::Stage::uploading)
                            bar = std::clamp(building.progress->stageFraction, 0.0, 1.0);
                    }
                }
                set("film.stack", Tone::tint, text, Tone::primary);
            },
            [&](const BulkRowState::WaitingForUpload&) {
                set("tray.full", Tone::secondary, tr("Waiting for the upload"), Tone::secondary);
            },
            [&](const BulkRowState::Uploading& uploading) {
                QString text = tr("Uploading");
                if (const auto& progress = uploading.progress) {
                    text = tr("Uploading %1").arg(qText(formatPercent(progress->stageFraction, currentLocaleName())));
                    if (progress->uploadRate)
                        text += QStringLiteral(" \u00B7 ") +
                                qText(formatBitRate(*progress->uploadRate, currentLocaleName()));
                    if (progress->stage == JobProgress::Stage::encoding ||
                        progress->stage == JobProgress::Stage::uploading)
                        bar = std::clamp(progress->stageFraction, 0.0, 1.0);
                }
                set("arrow.up.circle", Tone::tint, text, Tone::primary);
            },
            [&](const BulkRowState::Published& published) {
                set("checkmark.circle.fill", Tone::green, tr("Published"), Tone::primary);
                help = pageText(published.location.pageURL);
            },
            [&](const BulkRowState::Replaced& replaced) {
                set("arrow.triangle.2.circlepath.circle.fill", Tone::green, tr("Re-imported"), Tone::primary);
                hasWarning = replaced.problem.has_value();
                help = replaced.problem ? qText(*replaced.problem) : pageText(replaced.location.pageURL);
            },
            [&](const BulkRowState::Skipped& skipped) {
                set("arrow.uturn.forward.circle", Tone::secondary, tr("Already in the bucket"), Tone::secondary);
                help = pageText(skipped.location.pageURL);
            },
            [&](const BulkRowState::Failed& failed) {
                set("xmark.octagon.fill", Tone::red, qText(failed.message), Tone::red);
                maximumLines = 2;
                help = words;
            },
            [&](const BulkRowState::DoneEarlier& earlier) {
                set("checkmark.circle", Tone::secondary, tr("Done earlier"), Tone::secondary);
                help = pageText(earlier.result.pageURL);
            },
            [&](const BulkRowState::Stopping&) { set("", Tone::secondary, tr("Stopping"), Tone::primary); },
            [&](const BulkRowState::NotFinished&) {
                set("minus.circle", Tone::tertiary, tr("Not finished"), Tone::secondary);
            },
        },
        state.value);
}

QColor BulkRowStatusView::color(Tone tone, const QPalette& palette) {
    switch (tone) {
    case Tone::primary: return palette.color(QPalette::Text);
    case Tone::secondary: return palette.color(QPalette::PlaceholderText);
    case Tone::tertiary: {
        QColor colour = palette.color(QPalette::PlaceholderText);
        colour.setAlphaF(colour.alphaF() * 0.6f);
        return colour;
    }
    case Tone::tint: return palette.color(QPalette::Highlight);
    case Tone::green: return QColor(0x2E, 0xA0, 0x43);
    case Tone::red: return failureRed();
    }
    return palette.color(QPalette::Text);
}

namespace {

// The room the words of a status cell of `width` have: after the symbol, before the warning and
// the bar.
struct StatusRoom {
    int words = 0;
    int bar = 0; // with its spacing; 0 without a bar
};

StatusRoom statusRoom(const BulkRowStatusView& view, int width) {
    const int x = symbolFrame + cellSpacing;
    StatusRoom room;
    room.bar = view.bar ? std::min(barWidth, std::max(width - 1 - x, 0) / 3) + cellSpacing : 0;
    const int warning = view.hasWarning ? symbolFrame + cellSpacing : 0;
    room.words = std::max(width - x - room.bar - warning, 0);
    return room;
}

} // namespace

BulkRowStatusView::Layout BulkRowStatusView::layOut(const QFont& font, int width) const {
    Layout layout;
    layout.width = width;
    const QFontMetrics metrics(font);
    layout.lineHeight = metrics.lineSpacing();
    const int available = statusRoom(*this, width).words;
    const QString flat = runOnText(words);
    QStringList lines;
    if (maximumLines > 1) {
        // Up to two lines, the last one cut at its end when the text goes on.
        QTextLayout text(flat, font);
        text.beginLayout();
        while (lines.size() < maximumLines) {
            QTextLine line = text.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(available);
            lines.push_back(lines.size() + 1 == maximumLines ? flat.mid(line.textStart()).trimmed()
                                                             : flat.mid(line.textStart(), line.textLength()).trimmed());
        }
        text.endLayout();
    } else {
        lines.push_back(flat);
    }
    for (const QString& line : lines) {
        const QString shown = metrics.elidedText(line, Qt::ElideRight, available);
        layout.widest = std::max(layout.widest, metrics.horizontalAdvance(shown));
        layout.lines.push_back(shapedText(shown, font));
    }
    return layout;
}

void BulkRowStatusView::paint(QPainter* painter, const QRect& rect, const QPalette& palette, double spin) const {
    paint(painter, rect, palette, layOut(painter->font(), rect.width()), spin);
}

void BulkRowStatusView::paint(QPainter* painter, const QRect& rect, const QPalette& palette, const Layout& layout,
                              double spin) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect symbolRect(rect.left(), rect.center().y() - symbolFrame / 2, symbolFrame, symbolFrame);
    if (isSpinning()) {
        // A small spinner: an arc turning with `spin`.
        QPen pen(color(Tone::secondary, palette), 2);
        pen.setCapStyle(Qt::RoundCap);
        painter->setPen(pen);
        const QRectF ring = QRectF(symbolRect).adjusted(3, 3, -3, -3);
        painter->drawArc(ring, static_cast<int>(-spin * 360 * 16), 270 * 16);
    } else {
        painter->drawPixmap(symbolRect, cellSymbol(symbol, symbolFrame, color(symbolTone, palette)));
    }
    int x = symbolRect.right() + 1 + cellSpacing;
    const int barSpace = statusRoom(*this, rect.width()).bar;
    painter->setPen(color(wordsTone, palette));
    // The lines are centred on the cell, each within a line's height.
    const QFontMetrics metrics(painter->font());
    const int height = layout.lineHeight * static_cast<int>(layout.lines.size());
    int y = rect.center().y() - height / 2 + (layout.lineHeight - metrics.height()) / 2;
    if (layout.lines.size() == 1) y = rect.top() + (rect.height() - metrics.height()) / 2;
    for (const QStaticText& line : layout.lines) {
        painter->drawStaticText(x, y, line);
        y += layout.lineHeight;
    }
    x += layout.widest + cellSpacing;
    if (hasWarning) {
        const QRect warning(x, rect.center().y() - 7, 14, 14);
        painter->drawPixmap(warning, cellSymbol("exclamationmark.triangle.fill", 14, QColor(0xE6, 0xB4, 0x00)));
        x += symbolFrame + cellSpacing;
    }
    if (bar) {
        const int width = barSpace - cellSpacing;
        const QRectF track(x, rect.center().y() - 2, width, 4);
        painter->setPen(Qt::NoPen);
        QColor back = color(Tone::secondary, palette);
        back.setAlphaF(0.25f);
        painter->setBrush(back);
        painter->drawRoundedRect(track, 2, 2);
        painter->setBrush(color(Tone::tint, palette));
        painter->drawRoundedRect(QRectF(track.left(), track.top(), track.width() * *bar, track.height()), 2, 2);
    }
    painter->restore();
}

BulkRowsModel::BulkRowsModel(QObject* parent)
    : KeyedRowModel([](const BulkTableRow& row) { return row.id(); }, parent) {}

BulkRowsModel::~BulkRowsModel() { releaseRowsGradually(); }

namespace {

bool spins(const BulkTableRow& row) {
    return std::holds_alternative<BulkRowState::Preparing>(row.state.value) ||
           std::holds_alternative<BulkRowState::Stopping>(row.state.value);
}

} // namespace

void BulkRowsModel::setRows(const std::vector<BulkTableRow>& rows, const BulkRowsChange& change) {
    const int shown = size();
    const bool known =
        change.base != 0 && change.base == revision_ && rows.size() == static_cast<std::size_t>(shown + pendingRows());
    revision_ = change.revision;
    if (known) {
        // Runs of neighbouring changed rows are told in one signal; the rows still to come are
        // read as they are when they come.
        std::optional<std::pair<int, int>> run;
        const auto flush = [&] {
            if (run) notifyRowsChanged(run->first, run->second);
            run.reset();
        };
        for (const std::size_t i : change.rows) {
            if (i >= static_cast<std::size_t>(shown)) break;
            const int row = static_cast<int>(i);
            // Only the parts that differ are copied: a new duration or state leaves the row's
            // sheet texts as they are.
            BulkTableRow& current = editRow(row);
            const bool spun = spins(current);
            const bool sameRow = sameSheetRow(current.row, rows[i].row);
            const bool sameState = current.state == rows[i].state;
            if (sameRow && sameState && current.duration == rows[i].duration) continue;
            if (!sameRow) current.row = rows[i].row;
            if (!sameState) current.state = rows[i].state;
            current.duration = rows[i].duration;
            spinning_ += static_cast<int>(spins(current)) - static_cast<int>(spun);
            if (run && run->second + 1 == row) {
                run->second = row;
            } else {
                flush();
                run = std::pair(row, row);
            }
        }
        flush();
        if (isFilling()) spinning_ = static_cast<int>(std::count_if(rows.begin(), rows.end(), spins));
        return;
    }
    stopFilling();
    spinning_ = static_cast<int>(std::count_if(rows.begin(), rows.end(), spins));
    if (shown == 0 && source_ && rows.size() > static_cast<std::size_t>(fillBatch)) {
        // A long list into an empty table: the first batch now, the others on the next turns;
        // when the rows go meanwhile without a newer list, the table keeps those it shows.
        fillInBatches(rows, fillBatch, source_);
        return;
    }
    bool sameRows = static_cast<int>(rows.size()) == shown;
    for (std::size_t i = 0; sameRows && i < rows.size(); ++i) sameRows = at(static_cast<int>(i)).id() == rows[i].id();
    if (!sameRows) return KeyedRowModel::setRows(rows);
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!at(static_cast<int>(i)).sameAs(rows[i])) setRow(static_cast<int>(i), rows[i]);
}

int BulkRowsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

Qt::ItemFlags BulkRowsModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QVariant BulkRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case rowColumn: return tr("Row");
    case fileColumn: return tr("File");
    case titleColumn: return tr("Title");
    case durationColumn: return tr("Duration");
    case referenceColumn: return tr("Reference");
    case statusColumn: return tr("Status");
    default: return QString();
    }
}

QVariant BulkRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= size()) return {};
    const BulkTableRow& row = at(index.row());
    const auto& state = row.state.value;
    const bool dimmed = std::holds_alternative<BulkRowState::Skipped>(state) ||
                        std::holds_alternative<BulkRowState::DoneEarlier>(state) ||
                        std::holds_alternative<BulkRowState::NotFinished>(state);
    const QPalette palette = QApplication::palette();
    using Tone = BulkRowStatusView::Tone;
    switch (index.column()) {
    case rowColumn:
        if (role == Qt::DisplayRole) return QString::number(row.row.index + 2);
        if (role == Qt::ForegroundRole) return BulkRowStatusView::color(Tone::secondary, palette);
        if (role == Qt::FontRole) return monospaced(QApplication::font());
        if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case fileColumn:
        if (role == Qt::DisplayRole) return row.row.file ? qText(row.row.file->filename().string()) : tr("No file");
        if (role == Qt::ToolTipRole && row.row.file) return qText(row.row.file->string());
        if (role == Qt::ForegroundRole)
            return BulkRowStatusView::color(!row.row.file ? Tone::tertiary
                                            : dimmed      ? Tone::secondary
                                                          : Tone::primary,
                                            palette);
        return {};
    case titleColumn:
    case referenceColumn: {
        const auto& text = index.column() == titleColumn ? row.row.title : row.row.reference;
        if (role == Qt::DisplayRole) return text ? qText(*text) : QString();
        if (role == Qt::ForegroundRole)
            return BulkRowStatusView::color(dimmed ? Tone::secondary : Tone::primary, palette);
        if (role == Qt::FontRole && index.column() == referenceColumn) {
            QFont font = monospaced(QApplication::font());
            font.setPointSizeF(QApplication::font().pointSizeF() * 0.95);
            return font;
        }
        return {};
    }
    case durationColumn:
        if (role == Qt::DisplayRole) return row.duration ? qText(formatShortDuration(*row.duration)) : QString();
        if (role == Qt::ForegroundRole) return BulkRowStatusView::color(Tone::secondary, palette);
        if (role == Qt::FontRole) return monospaced(QApplication::font());
        return {};
    case statusColumn:
        if (role == Qt::ToolTipRole) {
            const QString help = BulkRowStatusView(row.state).help;
            return help.isEmpty() ? QVariant() : QVariant(help);
        }
        if (role == Qt::AccessibleTextRole || role == Qt::DisplayRole) return BulkRowStatusView(row.state).words;
        return {};
    case pageColumn:
        if (role == pageURLRole) {
            if (const auto url = row.pageURL()) return QUrl(pageText(*url));
        }
        if (role == Qt::AccessibleTextRole && row.pageURL()) return pageButtonsName();
        return {};
    default: return {};
    }
}

namespace {

// Draws the state cell; the spinner turns with the table's clock.
class BulkStatusDelegate : public QStyledItemDelegate {
public:
    BulkStatusDelegate(BulkRowsTable* table, const QElapsedTimer* clock)
        : QStyledItemDelegate(table), table_(table), clock_(clock) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
        if (index.row() >= table_->rowsModel()->size()) return;
        const QRect cell = option.rect.adjusted(4, 0, -4, 0);
        const auto& prepared = table_->preparedStatus(index.row(), cell.width());
        const double spin = clock_->isValid() ? static_cast<double>(clock_->elapsed() % 1000) / 1000.0 : 0;
        painter->setFont(table_->font());
        prepared.status->paint(painter, cell, option.palette, prepared.statusLayout, spin);
    }

private:
    BulkRowsTable* table_;
    const QElapsedTimer* clock_;
};

// Draws the two page buttons of a row that has a page, and takes their clicks.
class PageButtonsDelegate : public QStyledItemDelegate {
public:
    explicit PageButtonsDelegate(BulkRowsTable* table) : QStyledItemDelegate(table), table_(table) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
        if (!index.data(BulkRowsModel::pageURLRole).isValid()) return;
        const QColor colour = option.palette.color(QPalette::Highlight);
        const bool copied = table_->didCopy(rowKey(index));
        painter->drawPixmap(BulkRowsTable::openButtonRect(option.rect),
                            cellSymbol("arrow.up.right.square", 16, colour));
        painter->drawPixmap(BulkRowsTable::copyButtonRect(option.rect),
                            cellSymbol(copied ? "checkmark" : "doc.on.doc", 16, colour));
    }

    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (event->type() != QEvent::MouseButtonRelease) return false;
        const QVariant url = index.data(BulkRowsModel::pageURLRole);
        if (!url.isValid()) return false;
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (BulkRowsTable::openButtonRect(option.rect).contains(at)) {
            table_->openPage(index.row());
            return true;
        }
        if (BulkRowsTable::copyButtonRect(option.rect).contains(at)) {
            table_->copyPage(index.row());
            return true;
        }
        return false;
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        const QVariant url = index.data(BulkRowsModel::pageURLRole);
        if (!url.isValid()) return false;
        QString help;
        if (BulkRowsTable::openButtonRect(option.rect).contains(event->pos())) help = openPageHelp(url.toUrl());
        if (BulkRowsTable::copyButtonRect(option.rect).contains(event->pos())) help = copyPageHelp();
        if (help.isEmpty()) return false;
        QToolTip::showText(event->globalPos(), help, view);
        return true;
    }

private:
    std::int64_t rowKey(const QModelIndex& index) const { return table_->rowsModel()->at(index.row()).id(); }
    BulkRowsTable* table_;
};

} // namespace

BulkRowsTable::BulkRowsTable(PageActions actions, QWidget* parent)
    : QTableView(parent), actions_(std::move(actions)), model_(new BulkRowsModel(this)) {
    setModel(model_);
    setSelectionMode(QAbstractItemView::NoSelection);
    makeRowsKeyboardReachable(this);
    setSortingEnabled(false);
    setShowGrid(false);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    verticalHeader()->hide();
    BandedStyle::apply(verticalScrollBar()); // painted at each step of a scroll
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(std::max(fontMetrics().lineSpacing() * 2 + 8, 36));
    auto* texts = new TablePreparedTextDelegate<BulkRowsTable>(this);
    for (int column = BulkRowsModel::rowColumn; column < BulkRowsModel::statusColumn; ++column)
        setItemDelegateForColumn(column, texts);
    setItemDelegateForColumn(BulkRowsModel::statusColumn, new BulkStatusDelegate(this, &spinClock_));
    setItemDelegateForColumn(BulkRowsModel::pageColumn, new PageButtonsDelegate(this));
    openRowMenuOnKeys(this, BulkRowsModel::pageColumn, [this](int row, QWidget* parent) -> QMenu* {
        if (!pageOf(row)) return nullptr;
        // The row is found again by its key when an item runs: a report may have moved it.
        const std::int64_t key = model_->at(row).id();
        return pageMenu(
            [this, key] {
                if (const auto shown = model_->indexOf(key)) openPage(*shown);
            },
            [this, key] {
                if (const auto shown = model_->indexOf(key)) copyPage(*shown);
            },
            parent);
    });
    QHeaderView* header = horizontalHeader();
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setMinimumSectionSize(32);
    header->setStretchLastSection(false);
    // The status column takes what is left, the page column is fixed; the others are the user's
    // to drag within their bounds.
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(BulkRowsModel::pageColumn, QHeaderView::Fixed);
    keepColumnWidths(header, {{BulkRowsModel::rowColumn, 32, 36, 48},
                              {BulkRowsModel::fileColumn, 120, 190, std::nullopt},
                              {BulkRowsModel::titleColumn, 90, 150, std::nullopt},
                              {BulkRowsModel::durationColumn, 56, 70, 90},
                              {BulkRowsModel::referenceColumn, 70, 110, std::nullopt},
                              {BulkRowsModel::statusColumn, 200, 270, std::nullopt, /*fills=*/true},
                              {BulkRowsModel::pageColumn, 48, 48, 48}});
    spinner_.setInterval(80);
    connect(&spinner_, &QTimer::timeout, this, [this] {
        // Only the state cells on screen are drawn again.
        const int first = rowAt(0);
        const int last = rowAt(viewport()->height() - 1);
        if (first < 0) return;
        const int end = last < 0 ? model_->size() - 1 : last;
        const QRect top = visualRect(model_->index(first, BulkRowsModel::statusColumn));
        const QRect bottom = visualRect(model_->index(end, BulkRowsModel::statusColumn));
        viewport()->update(top.united(bottom));
    });
    // A row's cells are prepared again when it changes; a cell made for another width, and a
    // row that comes into view, when it is drawn next.
    connect(model_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& first, const QModelIndex& last) {
        for (int row = first.row(); row <= last.row() && row < model_->size(); ++row)
            prepared_.forget(model_->at(row).id());
        prepareShownRows(first.row(), last.row());
    });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { prepared_.clear(); });
}

BulkRowsTable::PreparedRow& BulkRowsTable::preparedRow(int row) {
    return prepared_.of(model_->at(row).id(), this, [this](int shown) { return model_->at(shown).id(); });
}

const PreparedText& BulkRowsTable::preparedText(int row, int column, int width) {
    PreparedText& text = preparedRow(row).texts.at(static_cast<std::size_t>(column));
    if (prepareCell(text, this, model_->index(row, column), width)) prepared_.countCell();
    return text;
}

const BulkRowsTable::PreparedRow& BulkRowsTable::preparedStatus(int row, int width) {
    PreparedRow& prepared = preparedRow(row);
    if (!prepared.status) {
        prepared.status.emplace(model_->at(row).state);
        prepared.statusLayout = {};
    }
    if (prepared.statusLayout.width != width) {
        prepared.statusLayout = prepared.status->layOut(font(), width);
        prepared_.countCell();
    }
    return prepared;
}

void BulkRowsTable::prepareShownRows(int first, int last) {
    const auto shown = shownRows(this, first, last);
    if (!shown) return;
    QHeaderView* header = horizontalHeader();
    for (int row = shown->first; row <= shown->second; ++row) {
        for (int column = BulkRowsModel::rowColumn; column < BulkRowsModel::statusColumn; ++column)
            if (!isColumnHidden(column)) preparedText(row, column, header->sectionSize(column));
        preparedStatus(row, header->sectionSize(BulkRowsModel::statusColumn) - 8);
    }
}

void BulkRowsTable::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    // Another font or palette shapes and colours every text again.
    if (changesPreparedText(event)) prepared_.clear();
}

void BulkRowsTable::setRows(const std::vector<BulkTableRow>& rows, const BulkRowsChange& change) {
    model_->setRows(rows, change);
    spinIfNeeded();
}

void BulkRowsTable::spinIfNeeded() {
    const bool spins = model_->spinningRows() > 0;
    if (spins && !spinner_.isActive()) {
        spinClock_.start();
        spinner_.start();
    } else if (!spins) {
        spinner_.stop();
    }
}

CopyConfirmation* BulkRowsTable::confirmation(std::int64_t rowIndex) {
    auto& slot = confirmations_[rowIndex];
    if (!slot) {
        slot = new CopyConfirmation(actions_.clock, this);
        connect(slot, &CopyConfirmation::didCopyChanged, viewport(), qOverload<>(&QWidget::update));
    }
    return slot;
}

std::optional<QUrl> BulkRowsTable::pageOf(int row) const {
    if (row < 0 || row >= model_->size()) return std::nullopt;
    const QVariant url = model_->index(row, BulkRowsModel::pageColumn).data(BulkRowsModel::pageURLRole);
    if (!url.isValid()) return std::nullopt;
    return url.toUrl();
}

void BulkRowsTable::openPage(int row) {
    if (const auto url = pageOf(row); url && actions_.openURL) actions_.openURL(*url);
}

void BulkRowsTable::copyPage(int row) {
    if (const auto url = pageOf(row)) confirmation(model_->at(row).id())->copy(*url);
}

bool BulkRowsTable::didCopy(std::int64_t rowIndex) const {
    const auto found = confirmations_.find(rowIndex);
    return found != confirmations_.end() && found->second->didCopy();
}

QRect BulkRowsTable::openButtonRect(const QRect& cell) { return QRect(cell.left() + 4, cell.center().y() - 8, 16, 16); }

QRect BulkRowsTable::copyButtonRect(const QRect& cell) {
    return QRect(cell.left() + 4 + 16 + 4, cell.center().y() - 8, 16, 16);
}

void BulkRowsTable::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    paintCurrentRowMark(this);
}

} // namespace Quarlo
