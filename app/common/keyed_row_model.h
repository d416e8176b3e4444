// The rows of a list or table item model kept by a key per row: a new list of rows is applied in
// place with the smallest set of row signals, so views keep their scroll position, selection
// and current item through ordinary changes.
#pragma once

#include "common/gradual_release.h"

#include <QAbstractItemModel>
#include <QList>
#include <QModelIndex>
#include <QObject>

#include <algorithm>
#include <cassert>
#include <functional>
#include <iterator>
#include <numeric>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Quarlo {

// A base for item models over a flat list of rows: `Base` is QAbstractListModel or
// QAbstractTableModel. It owns the rows and implements rowCount; the subclass implements
// data() (and columnCount for a table) and decides the rows through setRows and setRow.
//
// `Row` is copyable and equality-comparable; `Key` is equality-comparable and hashable, and
// names a row across updates. A class template cannot carry Q_OBJECT: the concrete subclass
// may.
template <class Row, class Key, class Base = QAbstractListModel>
class KeyedRowModel : public Base {
public:
    using KeyOf = std::function<Key(const Row&)>;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : size(); }

    // The rows, in order. While setRows emits its signals this is only the part already
    // settled: read rows through at() and size() in slots of the model's own signals.
    const std::vector<Row>& rows() const { return rows_; }
    int size() const { return static_cast<int>(rows_.size() + rest_.size()); }
    // The row at `row`, which is within 0 ..< size().
    const Row& at(int row) const {
        const auto index = static_cast<std::size_t>(row);
        if (index < rows_.size()) return rows_[index];
        return rest_.at(rest_.size() - 1 - (index - rows_.size()));
    }
    // The row that has the key now, if any.
    std::optional<int> indexOf(const Key& key) const {
        makeIndexCurrent();
        const auto found = index_.find(key);
        if (found == index_.end()) return std::nullopt;
        return found->second;
    }

    // Where the rows of a list that comes in batches are at this moment, or none when they
    // are gone. The list holds rows, or pointers to rows kept elsewhere.
    using RowSource = std::function<const std::vector<Row>*()>;
    using RowPointerSource = std::function<const std::vector<const Row*>*()>;
    // The rows of such a list still to come.
    int pendingRows() const { return filling_ ? static_cast<int>(fillTarget_) - size() : 0; }

protected:
    explicit KeyedRowModel(KeyOf keyOf, QObject* parent = nullptr) : Base(parent), keyOf_(std::move(keyOf)) {}

    // Makes the rows `next`, in its order, emitting for each kind of change only what it needs:
    //  - rows whose key is not in `next`: rowsRemoved, one signal per contiguous run;
    //  - kept rows whose order changed: one layoutChanged (vertical sort hint) with the
    //    persistent indexes carried to their rows' new places; views handle row moves as a
    //    relayout anyway, so one signal costs less than a move per row;
    //  - keys new to the model: rowsInserted at their place, one signal per contiguous run;
    //  - kept rows whose value changed: dataChanged over all columns, one signal per
    //    contiguous run.
    // Nothing is emitted for a row that stayed equal and in place; never a reset. The work is
    // linear in the rows (a reorder sorts the kept ones). When `next` holds a key more than
    // once, its first row is kept and the later ones are dropped. Not for slots of the
    // model's own signals.
    void setRows(std::vector<Row> next) {
        // Later duplicates are dropped; `position` maps each key to its row in `next`.
        std::unordered_map<Key, int> position;
        position.reserve(next.size());
        std::size_t kept = 0;
        for (std::size_t i = 0; i < next.size(); ++i) {
            if (!position.try_emplace(keyOf_(next[i]), static_cast<int>(kept)).second) continue;
            if (kept != i) next[kept] = std::move(next[i]);
            ++kept;
        }
        next.erase(next.begin() + static_cast<std::ptrdiff_t>(kept), next.end());

        removeRowsNotIn(position);
        reorderRowsAs(position);
        insertAndUpdateRows(std::move(next));
        assert(rows_.size() == position.size() && rest_.empty());
    }

    // Adds `more` after the last row, in its order, with one rowsInserted; a row whose key is
    // shown already or came earlier in `more` is dropped. Not for slots of the model's own
    // signals.
    void appendRows(std::vector<Row> more) {
        makeIndexCurrent();
        std::unordered_map<Key, int> added;
        std::vector<Row> fresh;
        fresh.reserve(more.size());
        for (auto& row : more) {
            Key key = keyOf_(row);
            if (index_.contains(key) || added.contains(key)) continue;
            added.emplace(std::move(key), size() + static_cast<int>(fresh.size()));
            fresh.push_back(std::move(row));
        }
        if (fresh.empty()) return;
        const int first = size();
        this->beginInsertRows(QModelIndex(), first, first + static_cast<int>(fresh.size()) - 1);
        rows_.insert(rows_.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
        index_.merge(added);
        this->endInsertRows();
    }

    // Into an empty model: the first `batch` rows of `rows` now, then `batch` more at each turn
    // of the event loop, each read from `source` as it is then. When the source has no list or
    // one of another length, the batches stop and `stopped` gets what the source gave (or none).
    // Not for slots of the model's own signals.
    void fillInBatches(const std::vector<Row>& rows, int batch, RowSource source,
                       std::function<void(const std::vector<Row>*)> stopped = {}) {
        assert(size() == 0);
        fillInBatches<std::vector<Row>>(rows, batch, batch, std::move(source), std::move(stopped));
    }
    // The same for a list of rows or of pointers to rows, with a first batch of its own: the
    // first `firstBatch` rows, or as many as the model holds if that is more, become the rows
    // now as setRows makes them (so that a list that replaces one still coming takes the place
    // of the rows that came), the others come after them `batch` at a turn.
    template <class List>
    void fillInBatches(const List& rows, int firstBatch, int batch,
                       std::type_identity_t<std::function<const List*()>> source,
                       std::type_identity_t<std::function<void(const List*)>> stopped = {}) {
        assert(firstBatch > 0 && batch > 0);
        fillTarget_ = rows.size();
        fillBatch_ = static_cast<std::size_t>(batch);
        fillNext_ = [this, source = std::move(source), stopped = std::move(stopped)](std::size_t first,
                                                                                     std::size_t end) {
            const List* now = source ? source() : nullptr;
            if (!now || now->size() != fillTarget_) {
                filling_ = false;
                if (stopped) stopped(now);
                return;
            }
            filling_ = end < fillTarget_;
            appendRows(copiedRows(*now, first, end));
            if (filling_) postFill();
        };
        const std::size_t first =
            std::min(rows.size(), std::max(static_cast<std::size_t>(size()), static_cast<std::size_t>(firstBatch)));
        filling_ = first < rows.size();
        if (size() == 0) {
            reserveRows(rows.size());
            appendRows(copiedRows(rows, 0, first));
        } else {
            setRows(copiedRows(rows, 0, first));
            reserveRows(rows.size());
        }
        if (filling_) postFill();
    }
    // Ends the batches under way; the rows that came stay.
    void stopFilling() { filling_ = false; }
    bool isFilling() const { return filling_; }

    // Copies of the rows first ..< end of a list of rows or of pointers to rows.
    static const Row& rowOf(const Row& row) { return row; }
    static const Row& rowOf(const Row* row) { return *row; }
    template <class List>
    static std::vector<Row> copiedRows(const List& list, std::size_t first, std::size_t end) {
        std::vector<Row> copied;
        copied.reserve(end - first);
        for (std::size_t i = first; i < end; ++i) copied.push_back(rowOf(list[i]));
        return copied;
    }

    // Replaces one row's value: dataChanged for that row when it differs. A value with another
    // key is a new row in its place, applied as setRows does (the old row removed, the new one
    // inserted, a duplicate dropped).
    void setRow(int row, Row value) {
        auto& current = rows_.at(static_cast<std::size_t>(row));
        if (!(keyOf_(value) == keyOf_(current))) {
            auto next = rows_;
            next[static_cast<std::size_t>(row)] = std::move(value);
            setRows(std::move(next));
            return;
        }
        if (current == value) return;
        current = std::move(value);
        notifyRowsChanged(row, row);
    }

    // Makes room for `count` rows in all, for a list that comes in parts through appendRows:
    // each part then adds its rows without moving those before it or growing the index again.
    void reserveRows(std::size_t count) {
        rows_.reserve(count);
        makeIndexCurrent();
        index_.reserve(count);
    }

    // One row to change in place, without a signal: its key must stay. The caller tells the
    // views with notifyRowsChanged, once for a run of rows.
    Row& editRow(int row) { return rows_.at(static_cast<std::size_t>(row)); }

    // dataChanged over all columns of the rows first ... last, for the given roles (none: all).
    void notifyRowsChanged(int first, int last, const QList<int>& roles = {}) {
        const auto& model = static_cast<const QAbstractItemModel&>(*this);
        const int lastColumn = std::max(model.columnCount(QModelIndex()) - 1, 0);
        Q_EMIT this->dataChanged(this->index(first, 0), this->index(last, lastColumn), roles);
    }

    // For the destructor of a subclass: the rows and their index are freed over the next turns
    // of the event loop, a part at a time, rather than at once. No view is told; the model
    // has no rows after it.
    void releaseRowsGradually(std::size_t perTurn = 1'000) {
        struct Held {
            std::vector<Row> rows;
            std::vector<Row> rest;
            std::unordered_map<Key, int> index;
        };
        Held held{std::move(rows_), std::move(rest_), std::move(index_)};
        rows_.clear();
        rest_.clear();
        index_.clear();
        indexIsCurrent_ = false;
        releaseGradually(std::move(held), [perTurn](Held& left) {
            for (auto* rows : {&left.rows, &left.rest})
                rows->erase(rows->end() - static_cast<std::ptrdiff_t>(std::min(perTurn, rows->size())), rows->end());
            for (std::size_t dropped = 0; dropped < perTurn && !left.index.empty(); ++dropped)
                left.index.erase(left.index.begin());
            return !left.rows.empty() || !left.rest.empty() || !left.index.empty();
        });
    }

private:
    void postFill() {
        if (fillPosted_) return;
        fillPosted_ = true;
        QMetaObject::invokeMethod(
            static_cast<QObject*>(this), [this] { fillMore(); }, Qt::QueuedConnection);
    }

    void fillMore() {
        fillPosted_ = false;
        if (!filling_) return;
        const auto first = static_cast<std::size_t>(size());
        const std::size_t end = std::min(fillTarget_, first + fillBatch_);
        // A copy: a source that is gone may start another list.
        const auto next = fillNext_;
        next(first, end);
    }

    void makeIndexCurrent() const {
        if (indexIsCurrent_) return;
        index_.clear();
        index_.reserve(static_cast<std::size_t>(size()));
        for (int row = 0; row < size(); ++row) index_.emplace(keyOf_(at(row)), row);
        indexIsCurrent_ = true;
    }

    // While the rows change, rows_ holds the settled front and rest_ the others, last row
    // first, so that runs leave and join at the seam between them in time of their length.
    void beginSeam() {
        rest_.reserve(rows_.size());
        std::move(rows_.rbegin(), rows_.rend(), std::back_inserter(rest_));
        rows_.clear();
    }
    void settleNext() {
        rows_.push_back(std::move(rest_.back()));
        rest_.pop_back();
    }
    const Row& nextUnsettled(std::size_t ahead = 0) const { return rest_[rest_.size() - 1 - ahead]; }

    void removeRowsNotIn(const std::unordered_map<Key, int>& position) {
        const auto gone = [&](const Row& row) { return !position.contains(keyOf_(row)); };
        if (std::none_of(rows_.begin(), rows_.end(), gone)) return;
        beginSeam();
        while (!rest_.empty()) {
            if (!gone(nextUnsettled())) {
                settleNext();
                continue;
            }
            std::size_t count = 1;
            while (count < rest_.size() && gone(nextUnsettled(count))) ++count;
            const int first = static_cast<int>(rows_.size());
            this->beginRemoveRows(QModelIndex(), first, first + static_cast<int>(count) - 1);
            rest_.erase(rest_.end() - static_cast<std::ptrdiff_t>(count), rest_.end());
            indexIsCurrent_ = false;
            this->endRemoveRows();
        }
    }

    // Puts the kept rows (all in `position`) in the order of their new positions.
    void reorderRowsAs(const std::unordered_map<Key, int>& position) {
        std::vector<int> target(rows_.size());
        for (std::size_t i = 0; i < rows_.size(); ++i) target[i] = position.at(keyOf_(rows_[i]));
        if (std::is_sorted(target.begin(), target.end())) return;

        Q_EMIT this->layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        std::vector<int> oldRowAt(rows_.size()); // by new row
        std::iota(oldRowAt.begin(), oldRowAt.end(), 0);
        std::sort(oldRowAt.begin(), oldRowAt.end(), [&](int a, int b) { return target[a] < target[b]; });
        std::vector<int> newRowOf(rows_.size()); // by old row
        std::vector<Row> reordered;
        reordered.reserve(rows_.size());
        for (std::size_t row = 0; row < oldRowAt.size(); ++row) {
            newRowOf[static_cast<std::size_t>(oldRowAt[row])] = static_cast<int>(row);
            reordered.push_back(std::move(rows_[static_cast<std::size_t>(oldRowAt[row])]));
        }
        rows_ = std::move(reordered);
        indexIsCurrent_ = false;
        const auto from = this->persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const auto& index : from)
            to.append(index.isValid() ? this->index(newRowOf[static_cast<std::size_t>(index.row())], index.column())
                                      : QModelIndex());
        this->changePersistentIndexList(from, to);
        Q_EMIT this->layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    // With the kept rows already in `next`'s order, inserts the new ones and takes the new
    // values of the kept ones.
    void insertAndUpdateRows(std::vector<Row> next) {
        std::optional<std::pair<int, int>> changed; // a run of kept rows with new values
        const auto flush = [&] {
            if (changed) notifyRowsChanged(changed->first, changed->second);
            changed.reset();
        };
        const auto update = [&](Row& current, Row& incoming, int row) {
            if (current == incoming) {
                flush();
                return;
            }
            current = std::move(incoming);
            if (changed)
                changed->second = row;
            else
                changed = std::pair(row, row);
        };
        if (rows_.size() == next.size()) { // nothing new: the same keys in the same order
            for (std::size_t i = 0; i < next.size(); ++i) update(rows_[i], next[i], static_cast<int>(i));
            flush();
            return;
        }
        beginSeam();
        rows_.reserve(next.size());
        for (std::size_t i = 0; i < next.size();) {
            // The next unsettled row is the next kept one, so a row of `next` with another key
            // is new.
            if (!rest_.empty() && keyOf_(nextUnsettled()) == keyOf_(next[i])) {
                settleNext();
                update(rows_.back(), next[i], static_cast<int>(rows_.size()) - 1);
                ++i;
                continue;
            }
            flush();
            std::size_t end = i + 1;
            if (!rest_.empty()) {
                const Key keptKey = keyOf_(nextUnsettled());
                while (end < next.size() && !(keyOf_(next[end]) == keptKey)) ++end;
            } else {
                end = next.size();
            }
            const int first = static_cast<int>(rows_.size());
            this->beginInsertRows(QModelIndex(), first, first + static_cast<int>(end - i) - 1);
            std::move(next.begin() + static_cast<std::ptrdiff_t>(i), next.begin() + static_cast<std::ptrdiff_t>(end),
                      std::back_inserter(rows_));
            indexIsCurrent_ = false;
            this->endInsertRows();
            i = end;
        }
        flush();
    }

    const KeyOf keyOf_;
    std::vector<Row> rows_;
    std::vector<Row> rest_; // empty but while setRows runs
    // The row of each key, made again on the first lookup after a change.
    mutable std::unordered_map<Key, int> index_;
    mutable bool indexIsCurrent_ = false;
    // A list that comes in batches.
    bool filling_ = false;
    bool fillPosted_ = false;
    std::size_t fillTarget_ = 0; // its length
    std::size_t fillBatch_ = 0;
    // Appends the rows first ..< end of the list as its source has it now, or ends the batches
    // when the source has no list or one of another length.
    std::function<void(std::size_t first, std::size_t end)> fillNext_;
};

} // namespace Quarlo
