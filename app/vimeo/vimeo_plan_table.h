// The plan table of the Vimeo sync window: one row per shown plan entry with its import check
// box, title, date, privacy on Vimeo, subtitles, file and what the site does with it.
#pragma once

#include "common/keyed_row_model.h"
#include "vimeo/vimeo_plan_filter.h"
#include "vimeo/vimeo_sync_model.h"
#include "vimeo/vimeo_texts.h"
#include "vimeo/vimeo_view_support.h"
#include "widgets/prepared_cells.h"

#include <QAbstractTableModel>
#include <QMenu>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Quarlo {

// The rows are keyed by the video's id: a new list of shown entries, or a change of the selection,
// changes only the rows it concerns, so the table keeps its scroll position.
class VimeoPlanTableModel : public KeyedRowModel<VimeoPlanEntry, std::string, QAbstractTableModel> {
    Q_OBJECT
public:
    enum Column { check, title, date, onVimeo, subtitles, file, quarlo, columnCount_ };
    enum Role {
        coldStorageRole = Qt::UserRole + 1,
        limitsViewersRole,
        menuRole, // the Quarlo column opens the visibility menu
    };

    explicit VimeoPlanTableModel(VimeoSyncModel* sync, QObject* parent = nullptr);
    // The shown entries, where the plan keeps them, in their order.
    using ShownEntries = std::vector<const VimeoPlanEntry*>;
    // The shown entries, in their order, changed in place by key. With a source (where the
    // entries of the newest setEntries are), a long list comes into an empty table, or into
    // one whose list is still coming, in batches: the rows that fill the screen at once, the
    // others over the next turns of the event loop, each read from the source as it is then.
    void setEntries(const ShownEntries& entries);
    void setEntrySource(RowPointerSource source) { source_ = std::move(source); }
    // How many rows fill the screen: the first batch of a long list.
    void setFirstBatch(std::function<int()> rows) { firstBatch_ = std::move(rows); }
    int firstBatch() const;
    // The batches of a long list after its first.
    static constexpr int fillBatch = 250;
    const std::vector<VimeoPlanEntry>& entries() const { return rows(); }
    const VimeoPlanEntry& entry(int row) const { return at(row); }
    VimeoSyncModel* sync() const { return sync_; }
    VimeoFileCellContent fileCell(int row) const;
    // The sort key of a column; none for the check box and Quarlo columns.
    static std::optional<VimeoEntryComparator::Key> sortKey(int column);
    static int column(VimeoEntryComparator::Key key);

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

Q_SIGNALS:
    // A sortable column's header was clicked.
    void sortRequested(VimeoEntryComparator comparator);

private:
    void redraw();
    // Draws again the rows whose cells the change from the selection drawn last reads.
    void redrawSelectionChange();
    // The model's selection, read in place: the cells ask for it many times a drawing.
    const VimeoSelection& currentSelection() const;

    QPointer<VimeoSyncModel> sync_;
    VimeoSelection drawnSelection_;
    RowPointerSource source_;
    std::function<int()> firstBatch_;
};

class VimeoPlanTable : public QTableView {
    Q_OBJECT
public:
    VimeoPlanTable(VimeoSyncModel* sync, VimeoWindowEnvironment environment,
                   std::function<void(const VimeoPlanEntry&)> chooseFile, QWidget* parent = nullptr);
    VimeoPlanTableModel* rows() const { return rows_; }
    // Shows the comparator's column as the sorted one.
    void showSortOrder(const VimeoEntryComparator& comparator);

    // The menus of a row, made on demand (the caller owns them).
    QMenu* fileMenu(int row, QWidget* parent = nullptr);
    QMenu* visibilityMenu(int row, QWidget* parent = nullptr);
    // The menu of a row that the context-menu key opens on the current row: the file menu and
    // the visibility menu of its cells, as far as it has them; none when it has neither.
    QMenu* rowMenu(int row, QWidget* parent = nullptr);
    // Whether a row's File cell shows "Choose", and where.
    QRect chooseButtonRect(int row) const;
    // Where "Choose" goes within a File cell at `cell`.
    QRect chooseButtonRect(const QRect& cell) const;

    // The File cell of a row for one width: what it shows, its text shaped and elided to the room
    // its marks and button leave, and where they go from the cell's top left (null: none).
    struct PreparedFile {
        int width = -1;
        VimeoFileCellContent content;
        PreparedText text;
        QRect unclearMark;
        QRect warningMark;
        QRect chooseButton;
        PreparedText choose; // the button's words
    };
    // What the cells of a row show, made when the row changes (for the rows on screen), between
    // frames for the rows on screen and a screen above and below them, or when it comes into
    // view, so that a paint only draws; a cell is made again for a new width.
    struct PreparedRow {
        std::array<PreparedText, VimeoPlanTableModel::columnCount_> texts;
        PreparedFile file;
    };
    const PreparedText& preparedText(int row, int column, int width);
    int preparedRowCount() const { return rows()->size(); }
    const PreparedFile& preparedFile(int row, int width);
    // How many cells were prepared since the table was made.
    std::int64_t preparedCells() const { return prepared_.cells(); }
    // Whether rows near the screen are still to be prepared in the coming turns.
    bool isPreparingAhead() const { return ahead_->isPreparing(); }
    bool isPreparingShownRows() const { return ahead_->isPreparingShownRows(); }
    // How many rows of the default height the screen's height holds, and one more.
    int rowsFillingTheScreen() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The File cell's menu at the point of the viewport, if the cell there has one.
    bool showFileMenuAt(const QPoint& at);
    PreparedRow& preparedRow(int row);
    // Prepares the cells of the rows first ... last that are on screen.
    void prepareShownRows(int first, int last);
    // Prepares the cells of a row as a paint draws them; whether any was prepared.
    bool prepareRow(int row);

    VimeoPlanTableModel* rows_;
    VimeoWindowEnvironment environment_;
    std::function<void(const VimeoPlanEntry&)> chooseFile_;
    VimeoEntryComparator shown_{VimeoEntryComparator::Key::date, true};
    PreparedRows<std::string, PreparedRow> prepared_; // by video id
    RowsAheadPreparer* ahead_;
};

} // namespace Quarlo
