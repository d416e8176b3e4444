#include "bulk/bulk_rows_table.h"

#include "common/formatting.h"
#include "common/overloaded.h"
#include "common/text.h"
#include "widgets/banded_style.h"
#include "widgets/column_widths.h"
#include "widgets/symbols.h"
#include "widgets/keyboard_access.h"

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
#include <optional>
#include <map>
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

// The symbols of the cells, made once for each name, size and colour: a table draws them for
// every visible row on each frame.
QPixmap cellSymbol(const QString& name, int size, const QColor& color) {
    static std::map<std::tuple<QString, int, QRgb>, QPixmap> made;
    const auto key = std::make_tuple(name, size, color.rgba());
    auto found = made.find(key);
    if (found == made.end()) found = made.emplace(key, symbolPixmap(name, size, color)).first;
    return found->second;
}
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
                        text = tr("Encoding %1").arg(qText(formatPercent(building.progress->stageFraction, currentLocaleName())));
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
                        text += QStringLiteral(" \u00B7 ") + qText(formatBitRate(*progress->uploadRate, currentLocaleName()));
                    if (progress->stage == JobProgress::Stage::encoding || progress->stage == JobProgress::Stage::uploading)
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
    case Tone::red: return QColor(0xD7, 0x30, 0x2A);
    }
    return palette.color(QPalette::Text);
}

void BulkRowStatusView::paint(QPainter* painter, const QRect& rect, const QPalette& palette, double spin) const {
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
    const int barSpace = bar ? std::min(barWidth, std::max(rect.right() - x, 0) / 3) + cellSpacing : 0;
    const int warningSpace = hasWarning ? symbolFrame + cellSpacing : 0;
    const QFontMetrics metrics(painter->font());
    const int available = std::max(rect.right() + 1 - x - barSpace - warningSpace, 0);
    painter->setPen(color(wordsTone, palette));
    QRect textRect;
    if (maximumLines > 1) {
        // Up to two lines, the last one cut at its end when the text goes on.
        const int lineHeight = metrics.lineSpacing();
        QTextLayout layout(words, painter->font());
        layout.beginLayout();
        QStringList lines;
        while (lines.size() < maximumLines) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(available);
            lines.push_back(lines.size() + 1 == maximumLines ? words.mid(line.textStart())
                                                             : words.mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
        const int height = lineHeight * static_cast<int>(lines.size());
        int y = rect.center().y() - height / 2;
        int widest = 0;
        for (const QString& line : lines) {
            const QString shown = metrics.elidedText(line.trimmed(), Qt::ElideRight, available);
            painter->drawText(QRect(x, y, available, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, shown);
            widest = std::max(widest, metrics.horizontalAdvance(shown));
            y += lineHeight;
        }
        textRect = QRect(x, rect.top(), widest, rect.height());
    } else {
        const QString shown = metrics.elidedText(words, Qt::ElideRight, available);
        textRect = QRect(x, rect.top(), metrics.horizontalAdvance(shown), rect.height());
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
    x = textRect.right() + 1 + cellSpacing;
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
    const bool known = change.base != 0 && change.base == revision_ &&
                       rows.size() == static_cast<std::size_t>(shown + pendingRows());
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
        if (filling_) spinning_ = static_cast<int>(std::count_if(rows.begin(), rows.end(), spins));
        return;
    }
    filling_ = false;
    spinning_ = static_cast<int>(std::count_if(rows.begin(), rows.end(), spins));
    if (shown == 0 && source_ && rows.size() > static_cast<std::size_t>(fillBatch)) {
        // A long list into an empty table: the first batch now, the others on the next turns.
        filling_ = true;
        fillTarget_ = rows.size();
        appendRows(std::vector<BulkTableRow>(rows.begin(), rows.begin() + fillBatch));
        postFill();
        return;
    }
    bool sameRows = static_cast<int>(rows.size()) == shown;
    for (std::size_t i = 0; sameRows && i < rows.size(); ++i) sameRows = at(static_cast<int>(i)).id() == rows[i].id();
    if (!sameRows) return KeyedRowModel::setRows(rows);
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!at(static_cast<int>(i)).sameAs(rows[i])) setRow(static_cast<int>(i), rows[i]);
}

void BulkRowsModel::postFill() {
    if (fillPosted_) return;
    fillPosted_ = true;
    QTimer::singleShot(0, this, &BulkRowsModel::fillMore);
}

void BulkRowsModel::fillMore() {
    fillPosted_ = false;
    if (!filling_) return;
    const std::vector<BulkTableRow>* rows = source_ ? source_() : nullptr;
    if (!rows || rows->size() != fillTarget_) {
        // The rows went meanwhile without a newer list; the table keeps those it shows.
        filling_ = false;
        return;
    }
    const auto first = static_cast<std::size_t>(size());
    const std::size_t end = std::min(fillTarget_, first + static_cast<std::size_t>(fillBatch));
    filling_ = end < fillTarget_;
    appendRows(std::vector<BulkTableRow>(rows->begin() + static_cast<std::ptrdiff_t>(first),
                                         rows->begin() + static_cast<std::ptrdiff_t>(end)));
    if (filling_) postFill();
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
        if (role == Qt::DisplayRole)
            return row.row.file ? qText(row.row.file->filename().string()) : tr("No file");
        if (role == Qt::ToolTipRole && row.row.file) return qText(row.row.file->string());
        if (role == Qt::ForegroundRole)
            return BulkRowStatusView::color(!row.row.file ? Tone::tertiary : dimmed ? Tone::secondary : Tone::primary,
                                            palette);
        return {};
    case titleColumn:
    case referenceColumn: {
        const auto& text = index.column() == titleColumn ? row.row.title : row.row.reference;
        if (role == Qt::DisplayRole) return text ? qText(*text) : QString();
        if (role == Qt::ForegroundRole) return BulkRowStatusView::color(dimmed ? Tone::secondary : Tone::primary, palette);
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
        return {};
    default: return {};
    }
}

namespace {

// Draws the state cell; the spinner turns with the table's clock.
class BulkStatusDelegate : public QStyledItemDelegate {
public:
    BulkStatusDelegate(BulkRowsTable* table, const QElapsedTimer* clock) : QStyledItemDelegate(table), table_(table), clock_(clock) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
        const BulkRowsModel* model = table_->rowsModel();
        if (index.row() >= model->size()) return;
        const BulkRowStatusView view(model->at(index.row()).state);
        const double spin = clock_->isValid() ? static_cast<double>(clock_->elapsed() % 1000) / 1000.0 : 0;
        painter->setFont(option.font);
        view.paint(painter, option.rect.adjusted(4, 0, -4, 0), option.palette, spin);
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
        painter->drawPixmap(BulkRowsTable::openButtonRect(option.rect), cellSymbol("arrow.up.right.square", 16, colour));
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
            if (table_->actions().openURL) table_->actions().openURL(url.toUrl());
            return true;
        }
        if (BulkRowsTable::copyButtonRect(option.rect).contains(at)) {
            table_->confirmation(rowKey(index))->copy(url.toUrl());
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
    BandedStyle::apply(verticalScrollBar());  // painted at each step of a scroll
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(std::max(fontMetrics().lineSpacing() * 2 + 8, 36));
    setItemDelegateForColumn(BulkRowsModel::statusColumn, new BulkStatusDelegate(this, &spinClock_));
    setItemDelegateForColumn(BulkRowsModel::pageColumn, new PageButtonsDelegate(this));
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

bool BulkRowsTable::didCopy(std::int64_t rowIndex) const {
    const auto found = confirmations_.find(rowIndex);
    return found != confirmations_.end() && found->second->didCopy();
}

QRect BulkRowsTable::openButtonRect(const QRect& cell) {
    return QRect(cell.left() + 4, cell.center().y() - 8, 16, 16);
}

QRect BulkRowsTable::copyButtonRect(const QRect& cell) {
    return QRect(cell.left() + 4 + 16 + 4, cell.center().y() - 8, 16, 16);
}

void BulkRowsTable::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    paintCurrentRowMark(this);
}

} // namespace Quarlo
