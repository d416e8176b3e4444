// The pages of a Vimeo import: the run page with its counts, time left, progress, note, the
// table of every video's state, the upload speed and "Stop…"; and the end page.
#pragma once

#include "common/keyed_row_model.h"
#include "vimeo/vimeo_sync_model.h"
#include "vimeo/vimeo_texts.h"
#include "vimeo/vimeo_view_support.h"

#include <QAbstractTableModel>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include <map>

class QHBoxLayout;

namespace Quarlo {

class BouncingSymbol;

class UploadLimitPicker;

// The counters of a run on one line, failures in red, parts apart by a middle dot.
class VimeoCountsLine : public QWidget {
    Q_OBJECT
public:
    explicit VimeoCountsLine(QWidget* parent = nullptr);
    void setCounts(const std::optional<BulkCounts>& counts, bool isEnded);
    // The parts as shown, joined by " · ".
    QString text() const;

private:
    QHBoxLayout* row_;
    std::vector<BatchCountsPart> parts_;
};

// One row of the run table: a video of the run with what the run says of it now.
struct VimeoRunRow {
    VimeoRunItem item;
    std::optional<BulkRowResult> result;
    std::optional<VimeoItemActivity> activity;
    std::optional<std::string> subtitleProblem;
    bool operator==(const VimeoRunRow&) const = default;
};

// The rows of the run table, one per video in the run's order, keyed by the item's place in the
// run: a report changes only the rows whose state moved, and the table keeps its scroll position.
class VimeoRunTableModel : public KeyedRowModel<VimeoRunRow, std::int64_t, QAbstractTableModel> {
    Q_OBJECT
public:
    enum Column { title, duration, quarlo, state, page, columnCount_ };
    enum Role {
        symbolRole = Qt::UserRole + 1, // the state's symbol name
        symbolColorRole,
        warningRole,  // the help of the yellow mark after the state, when there is one
        spinnerRole,  // the video is being worked on
        pageURLRole,  // the address of the video's page
        lineCountRole // the lines the state may take
    };

    explicit VimeoRunTableModel(QObject* parent = nullptr);
    void setProgress(const VimeoRunProgress& progress);
    const VimeoRunProgress& progress() const { return progress_; }
    // The state cell's text of a row, as shown.
    QString stateText(int row) const;

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The rows a long run's table takes at once; the others come this many a turn.
    static constexpr int firstRows = 100;
    static constexpr int rowsPerTurn = 500;

    // The rows of the report kept, each built when it is read.
    class ReportRows {
    public:
        explicit ReportRows(const VimeoRunProgress* progress) : progress_(progress) {}
        std::size_t size() const { return progress_->items.size(); }
        VimeoRunRow operator[](std::size_t row) const;

    private:
        const VimeoRunProgress* progress_;
    };

private:
    VimeoRunProgress progress_;
    ReportRows reportRows_{&progress_};
};

// "Open Page" and "Copy Page URL" of a row's page, drawn in the last column of a table whose
// model gives `VimeoRunTableModel::pageURLRole`.
class VimeoPageButtonsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    VimeoPageButtonsDelegate(std::function<void(const QUrl&)> openURL, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // What the two buttons do, clicked or chosen in the row's menu (the context-menu key opens
    // it on the current row): open the address, or copy it and show "Copied" for 1.5 s.
    void open(const QUrl& url);
    void copy(const QUrl& url);
    bool didCopy(const QUrl& url) const;

private:
    std::function<void(const QUrl&)> openURL_;
    std::map<QString, int> copied_; // address → clicks still showing "Copied"
};

class VimeoRunTable : public QTableView {
    Q_OBJECT
public:
    VimeoRunTable(std::function<void(const QUrl&)> openURL, QWidget* parent = nullptr);
    VimeoRunTableModel* rows() const { return rows_; }
    VimeoPageButtonsDelegate* pageButtons() const { return pageButtons_; }

    // The height of a row: one line, or two for a failure.
    int rowHeightFor(int row) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int oneLineHeight() const;
    void fitRowHeights(int first, int last);

    VimeoRunTableModel* rows_;
    VimeoPageButtonsDelegate* pageButtons_;
    QTimer spin_;
};

class VimeoRunView : public QWidget {
    Q_OBJECT
public:
    VimeoRunView(VimeoSyncModel* sync, VimeoWindowEnvironment environment, QWidget* parent = nullptr);

    VimeoCountsLine* countsLine() const { return counts_; }
    QLabel* timeLeft() const { return timeLeft_; }
    QProgressBar* bar() const { return bar_; }
    QLabel* note() const { return note_; }
    QWidget* startingIndicator() const { return starting_; }
    VimeoRunTable* table() const { return table_; }
    UploadLimitPicker* uploadLimitPicker() const { return uploadLimit_; }
    QPushButton* stopButton() const { return stop_; }
    // The stop confirmation while it is shown.
    QMessageBox* stopConfirmation() const { return confirmation_; }
    bool isConfirmingStop() const { return confirmation_ != nullptr; }
    void confirmStop();

private:
    void refresh();

    QPointer<VimeoSyncModel> sync_;
    VimeoWindowEnvironment environment_;
    VimeoCountsLine* counts_;
    QLabel* timeLeft_;
    QProgressBar* bar_;
    QLabel* note_;
    QWidget* starting_;
    VimeoRunTable* table_;
    UploadLimitPicker* uploadLimit_;
    QPushButton* stop_;
    QPointer<QMessageBox> confirmation_;
};

class VimeoEndView : public QWidget {
    Q_OBJECT
public:
    VimeoEndView(VimeoSyncModel* sync, VimeoEndState state, VimeoWindowEnvironment environment,
                 QWidget* parent = nullptr);
    // "Sync Complete", or what else the run came to.
    static QString titleText(const VimeoEndState& state);
    QLabel* title() const { return title_; }
    QLabel* message() const { return message_; }
    VimeoCountsLine* countsLine() const { return counts_; }
    VimeoRunTable* table() const { return table_; }
    QPushButton* backButton() const { return back_; }
    // The symbol of the ending, which bounces once when the page is shown.
    BouncingSymbol* symbol() const { return symbol_; }

private:
    BouncingSymbol* symbol_;
    QLabel* title_;
    QLabel* message_;
    VimeoCountsLine* counts_;
    VimeoRunTable* table_;
    QPushButton* back_;
};

} // namespace Quarlo
