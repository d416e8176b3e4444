// Cells of an item view drawn from text prepared when their row changes: the text shaped and
// elided for one width of its cell, so that a paint only draws it. Long tables keep the cells of
// the rows on screen and forget those that scrolled away.
#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTableView>

#include <climits>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

namespace Quarlo {

// The text of a cell shaped for a width of the cell.
struct PreparedText {
    int width = -1;  // of the cell; -1 when not prepared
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

// Prepares `slot` for the cell of `index` in `table`, `width` wide, through the column's
// PreparedItemDelegate, unless it is prepared for that width; true when it prepared it.
bool prepareCell(PreparedText& slot, const QTableView* table, const QModelIndex& index, int width);

// The rows of first ... last that `table` shows now, first and last; none when it shows none of
// them (or is hidden).
std::optional<std::pair<int, int>> shownRows(const QTableView* table, int first = 0, int last = INT_MAX);
// Whether a change of a widget (its font, palette, style, locale or activation) shapes or
// colours its texts anew.
bool changesPreparedText(const QEvent* event);

// The prepared cells of a table's rows, by the rows' keys.
template <class Key, class Row, class Hash = std::hash<Key>>
class PreparedRows {
public:
    // The prepared row of `key`, empty when new. Once many rows are held, those not shown in
    // `table` are forgotten first; `keyOf(row)` gives a row's key.
    template <class KeyOf>
    Row& of(const Key& key, const QTableView* table, const KeyOf& keyOf) {
        auto found = rows_.find(key);
        if (found != rows_.end()) return found->second;
        // A screen of rows is a few dozen: rows that scrolled away are forgotten in one sweep.
        constexpr std::size_t kept = 200;
        if (rows_.size() >= kept) {
            std::unordered_map<Key, Row, Hash> shown;
            if (const auto range = shownRows(table))
                for (int row = range->first; row <= range->second; ++row)
                    if (auto held = rows_.find(keyOf(row)); held != rows_.end()) shown.insert(rows_.extract(held));
            rows_ = std::move(shown);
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

} // namespace Quarlo
