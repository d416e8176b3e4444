// Cells of an item view drawn from text prepared when their row changes: the text shaped and
// elided for one width of its cell, so that a paint only draws it. Long tables keep the cells of
// the rows on screen and near it, prepare those about to come on screen between frames, and
// forget those that scrolled away.
#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>

namespace Quarlo {

// The text of a cell shaped for a width of the cell.
struct PreparedText {
    int width = -1; // of the cell; -1 when not prepared
    QStaticText text;
    QFont font;
    QColor colour;
    QRect area;      // where the text goes, from the cell's top left
    int advance = 0; // of the shown text
    int height = 0;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// `text` shaped in `font` as plain text.
QStaticText shapedText(const QString& text, const QFont& font);
// `text` cut with `mode` to `room` and shaped, its font and colour kept.
void prepareText(PreparedText& into, const QString& text, const QFont& font, const QColor& colour,
                 Qt::TextElideMode mode, int room);
// Draws the prepared text within the cell at `cell`.
void drawPreparedText(QPainter* painter, const QRect& cell, const PreparedText& text);

// A symbol drawn once for each name, size and colour: tables draw them for every row shown at
// each frame.
QPixmap cellSymbol(const QString& name, int size, const QColor& color);

// Draws a cell as the style does, but its text from what its row prepared. `prepared` gives the
// prepared text of an index for a cell width, made when missing through prepare().
class PreparedItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The text of `index` as the style lays it out within a cell of `size` in `view`: after the
    // check box and icon, within the style's margins, cut as the view cuts its texts.
    PreparedText prepare(const QAbstractItemView* view, const QModelIndex& index, QSize size) const;
    // Draws the cell's background, check box and icon, without its text.
    void paintWithoutText(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

protected:
    virtual const PreparedText& prepared(const QModelIndex& index, const QRect& cell) const = 0;
};

// Draws the text cells of a table as its rows prepared them: the table gives how many rows it
// holds (`preparedRowCount()`) and the text of a cell at a width (`preparedText`).
template <class Table>
class TablePreparedTextDelegate : public PreparedItemDelegate {
public:
    explicit TablePreparedTextDelegate(Table* table) : PreparedItemDelegate(table), table_(table) {}

protected:
    const PreparedText& prepared(const QModelIndex& index, const QRect& cell) const override {
        if (index.row() >= table_->preparedRowCount()) return none_;
        return table_->preparedText(index.row(), index.column(), cell.width());
    }

    Table* table_;

private:
    PreparedText none_;
};

// Prepares `slot` for the cell of `index` in `table`, `width` wide, through the column's
// PreparedItemDelegate, unless it is prepared for that width; true when it prepared it.
bool prepareCell(PreparedText& slot, const QTableView* table, const QModelIndex& index, int width);

// The rows of first ... last that `table` shows now, first and last; none when it shows none of
// them (or is hidden).
std::optional<std::pair<int, int>> shownRows(const QTableView* table, int first = 0, int last = INT_MAX);
// The rows near the screen of `table`: those it shows and as many above and below them, the
// rows a scroll of a screen brings; none when it shows none.
std::optional<std::pair<int, int>> nearRows(const QTableView* table);
// Whether a change of a widget (its font, palette, style, locale or activation) shapes or
// colours its texts anew.
bool changesPreparedText(const QEvent* event);

// The prepared cells of a table's rows, by the rows' keys.
template <class Key, class Row, class Hash = std::hash<Key>>
class PreparedRows {
public:
    // The prepared row of `key`, empty when new. Once many rows are held, those not near the
    // screen of `table` are forgotten first; `keyOf(row)` gives a row's key.
    template <class KeyOf>
    Row& of(const Key& key, const QTableView* table, const KeyOf& keyOf) {
        auto found = rows_.find(key);
        if (found != rows_.end()) return found->second;
        // A screen of rows is a few dozen: rows that scrolled away are forgotten in one sweep.
        const auto near = nearRows(table);
        const std::size_t nearCount = near ? static_cast<std::size_t>(near->second - near->first + 1) : 0;
        if (rows_.size() >= std::max<std::size_t>(200, 2 * nearCount)) {
            std::unordered_map<Key, Row, Hash> kept;
            if (near)
                for (int row = near->first; row <= near->second; ++row)
                    if (auto held = rows_.find(keyOf(row)); held != rows_.end()) kept.insert(rows_.extract(held));
            rows_ = std::move(kept);
        }
        return rows_.emplace(key, Row{}).first->second;
    }
    void forget(const Key& key) { rows_.erase(key); }
    void clear() { rows_.clear(); }
    // Counts a cell prepared.
    void countCell() { ++cells_; }
    // How many cells were prepared since the table was made.
    std::int64_t cells() const { return cells_; }

private:
    std::unordered_map<Key, Row, Hash> rows_;
    std::int64_t cells_ = 0;
};

// Prepares the rows of a table about to come on screen between its frames: once it scrolls,
// its rows or its columns' widths change, or it is shown or resized, the rows on screen first,
// then a screen of rows below and one above, a few rows in each turn of the event loop, so that
// a scroll of a screen only draws. The table's model is the one it has when this is made.
class RowsAheadPreparer : public QObject {
public:
    // `prepare(row)` prepares the cells of `row` as the table's paint draws them and says
    // whether it prepared any (false when they were prepared for their widths already).
    RowsAheadPreparer(QTableView* table, std::function<bool(int row)> prepare);
    // At most this many rows are prepared in one turn.
    static constexpr int rowsPerTurn = 4;
    // Whether rows near the screen may still be unprepared: a turn is to come.
    bool isPreparing() const { return turn_.isActive(); }
    // Whether the rows on screen may still be unprepared: nothing changed since a turn found
    // them all prepared.
    bool isPreparingShownRows() const { return !shownPrepared_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedule();
    void prepareSome();

    QTableView* table_;
    std::function<bool(int)> prepare_;
    QTimer turn_;
    bool shownPrepared_ = false;
};

} // namespace Quarlo
