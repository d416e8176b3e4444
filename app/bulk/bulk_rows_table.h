// The rows of a bulk upload as a table: row number, file, title, duration, reference, the row's
// state with its symbol, words and progress, and the buttons of its published page. The rows
// are updated in place as a run reports its progress, so a long sheet keeps its scroll position.
#pragma once

#include "bulk/bulk_run_state.h"
#include "bulk/page_buttons.h"
#include "common/keyed_row_model.h"
#include "widgets/prepared_cells.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

namespace Quarlo {

// The state cell of one row: what it draws, and how.
struct BulkRowStatusView {
    enum class Tone { primary, secondary, tertiary, tint, green, red };

    explicit BulkRowStatusView(const BulkRowState& state);

    QString symbol; // empty: a small spinner
    Tone symbolTone = Tone::secondary;
    QString words;
    Tone wordsTone = Tone::secondary;
    int maximumLines = 1;
    bool hasWarning = false;   // a yellow triangle after the words
    std::optional<double> bar; // a small bar of this fraction after the words
    QString help;

    // The words shaped for a cell of one width: up to `maximumLines` lines, the last one cut at
    // its end when the text goes on.
    struct Layout {
        int width = -1; // of the cell
        std::vector<QStaticText> lines;
        int lineHeight = 0;
        int widest = 0;
    };

    bool isSpinning() const { return symbol.isEmpty(); }
    Layout layOut(const QFont& font, int width) const;
    // Draws the cell within `rect`; `spin` turns the spinner, 0 to 1. The first form lays the
    // words out as it draws; the second draws a layout made for the rectangle's width.
    void paint(QPainter* painter, const QRect& rect, const QPalette& palette, double spin = 0) const;
    void paint(QPainter* painter, const QRect& rect, const QPalette& palette, const Layout& layout,
               double spin = 0) const;
    static QColor color(Tone tone, const QPalette& palette);
};

class BulkRowsModel : public KeyedRowModel<BulkTableRow, std::int64_t, QAbstractTableModel> {
    Q_OBJECT
public:
    enum Column {
        rowColumn,
        fileColumn,
        titleColumn,
        durationColumn,
        referenceColumn,
        statusColumn,
        pageColumn,
        columnCount_
    };
    // The address of the row's page, for the page column; none when it has none.
    static constexpr int pageURLRole = Qt::UserRole + 1;

    explicit BulkRowsModel(QObject* parent = nullptr);
    // The rows of a long sheet are freed over the next turns of the event loop.
    ~BulkRowsModel() override;

    // The rows of a new report: when the rows are the same in the same order (as while a run
    // goes on), only the rows that changed are copied and signalled. When `change` is made
    // from the rows shown now, only its rows are looked at.
    void setRows(const std::vector<BulkTableRow>& rows, const BulkRowsChange& change = {});
    // With a source, a long list comes into an empty table in batches over the next turns of
    // the event loop, each read from the source as it is then.
    void setRowSource(RowSource source) { source_ = std::move(source); }
    // The rows in progress that show a spinner.
    int spinningRows() const { return spinning_; }

    // Rows that come into an empty table at once; a longer list comes in batches of this size.
    static constexpr int fillBatch = 250;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::uint64_t revision_ = 0; // of the rows shown, 0 when not known
    int spinning_ = 0;
    RowSource source_;
};

class BulkRowsTable : public QTableView {
    Q_OBJECT
public:
    explicit BulkRowsTable(PageActions actions, QWidget* parent = nullptr);

    void setRows(const std::vector<BulkTableRow>& rows, const BulkRowsChange& change = {});
    void setRowSource(BulkRowsModel::RowSource source) { model_->setRowSource(std::move(source)); }
    BulkRowsModel* rowsModel() const { return model_; }
    const PageActions& actions() const { return actions_; }
    // The "Copied" moment of a row's copy button, made on its first copy.
    CopyConfirmation* confirmation(std::int64_t rowIndex);
    bool didCopy(std::int64_t rowIndex) const;
    // What the page buttons of a row do, clicked or chosen in the row's menu (the context-menu
    // key opens it on the current row); nothing on a row without a page.
    void openPage(int row);
    void copyPage(int row);
    // The two buttons of the page column within a cell.
    static QRect openButtonRect(const QRect& cell);
    static QRect copyButtonRect(const QRect& cell);

    // What the cells of a row show, made when the row changes, so that a paint only draws
    // them; a cell is made again for a new width of its column.
    struct PreparedRow {
        std::array<PreparedText, BulkRowsModel::statusColumn> texts;
        std::optional<BulkRowStatusView> status;
        BulkRowStatusView::Layout statusLayout;
    };
    // The prepared cells of a row at the given cell width, made now when they are missing or
    // made for another width.
    const PreparedText& preparedText(int row, int column, int width);
    int preparedRowCount() const { return rowsModel()->size(); }
    const PreparedRow& preparedStatus(int row, int width);
    // How many cells were prepared since the table was made.
    std::int64_t preparedCells() const { return prepared_.cells(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void spinIfNeeded();
    std::optional<QUrl> pageOf(int row) const;
    PreparedRow& preparedRow(int row);
    // Prepares the cells of the rows first ... last that are on screen; a row outside the
    // screen is prepared when it comes into it.
    void prepareShownRows(int first, int last);

    PageActions actions_;
    BulkRowsModel* model_;
    std::map<std::int64_t, CopyConfirmation*> confirmations_;
    QTimer spinner_;
    QElapsedTimer spinClock_;
    PreparedRows<std::int64_t, PreparedRow> prepared_; // by row key
};

} // namespace Quarlo
