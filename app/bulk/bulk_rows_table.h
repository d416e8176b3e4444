// The rows of a bulk upload as a table: row number, file, title, duration, reference, the row's
// state with its symbol, words and progress, and the buttons of its published page. The rows
// are updated in place as a run reports its progress, so a long sheet keeps its scroll position.
#pragma once

#include "bulk/bulk_run_state.h"
#include "bulk/page_buttons.h"
#include "common/keyed_row_model.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QElapsedTimer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace Quarlo {

// The state cell of one row: what it draws, and how.
struct BulkRowStatusView {
    enum class Tone { primary, secondary, tertiary, tint, green, red };

    explicit BulkRowStatusView(const BulkRowState& state);

    QString symbol;                 // empty: a small spinner
    Tone symbolTone = Tone::secondary;
    QString words;
    Tone wordsTone = Tone::secondary;
    int maximumLines = 1;
    bool hasWarning = false;         // a yellow triangle after the words
    std::optional<double> bar;       // a small bar of this fraction after the words
    QString help;

    bool isSpinning() const { return symbol.isEmpty(); }
    // Draws the cell within `rect`; `spin` turns the spinner, 0 to 1.
    void paint(QPainter* painter, const QRect& rect, const QPalette& palette, double spin = 0) const;
    static QColor color(Tone tone, const QPalette& palette);
};

class BulkRowsModel : public KeyedRowModel<BulkTableRow, std::int64_t, QAbstractTableModel> {
    Q_OBJECT
public:
    enum Column { rowColumn, fileColumn, titleColumn, durationColumn, referenceColumn, statusColumn, pageColumn,
                  columnCount_ };
    // The address of the row's page, for the page column; none when it has none.
    static constexpr int pageURLRole = Qt::UserRole + 1;

    explicit BulkRowsModel(QObject* parent = nullptr);
    // The rows of a long sheet are freed over the next turns of the event loop.
    ~BulkRowsModel() override;
    // Where the rows of the newest setRows are at this moment, or none when they are gone.
    using RowSource = std::function<const std::vector<BulkTableRow>*()>;

    // The rows of a new report: when the rows are the same in the same order (as while a run
    // goes on), only the rows that changed are copied and signalled. When `change` is made
    // from the rows shown now, only its rows are looked at.
    void setRows(const std::vector<BulkTableRow>& rows, const BulkRowsChange& change = {});
    // With a source, a long list comes into an empty table in batches over the next turns of
    // the event loop, each read from the source as it is then.
    void setRowSource(RowSource source) { source_ = std::move(source); }
    // The rows in progress that show a spinner.
    int spinningRows() const { return spinning_; }
    // The rows still to come into the table.
    int pendingRows() const { return filling_ ? static_cast<int>(fillTarget_) - size() : 0; }

    // Rows that come into an empty table at once; a longer list comes in batches of this size.
    static constexpr int fillBatch = 250;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void postFill();
    void fillMore();

    std::uint64_t revision_ = 0;  // of the rows shown, 0 when not known
    int spinning_ = 0;
    RowSource source_;
    bool filling_ = false;        // while a long list comes in
    bool fillPosted_ = false;
    std::size_t fillTarget_ = 0;  // its length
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
    // The two buttons of the page column within a cell.
    static QRect openButtonRect(const QRect& cell);
    static QRect copyButtonRect(const QRect& cell);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void spinIfNeeded();

    PageActions actions_;
    BulkRowsModel* model_;
    std::map<std::int64_t, CopyConfirmation*> confirmations_;
    QTimer spinner_;
    QElapsedTimer spinClock_;
};

} // namespace Quarlo
