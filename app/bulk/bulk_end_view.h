// The page of an ended bulk upload: how it ended, its final counts and rows, the results file
// with "Show in Folder" and "Open", and the next step.
#pragma once

#include "bulk/bulk_pages.h"
#include "bulk/bulk_rows_table.h"
#include "bulk/bulk_run_view.h"
#include "common/model_task.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace Quarlo {

class BouncingSymbol;
class ElidedLabel;
class ProblemLabel;

class BulkEndView : public QWidget {
    Q_OBJECT
public:
    // The rows of `state` are read where they are while it is the model's phase.
    BulkEndView(BulkPageEnvironment environment, const BulkEndState& state, QWidget* parent = nullptr);

    static QString title(const BulkEndState& state);
    static QString message(const BulkEndState& state);

    // The symbol of the ending, which bounces once when the page is shown.
    BouncingSymbol* symbol() const { return symbol_; }
    QLabel* titleLabel() const { return title_; }
    BulkCountsLine* countsLine() const { return counts_; }
    QLabel* messageLabel() const { return message_; }
    ElidedLabel* resultsFile() const { return file_; }
    QPushButton* showButton() const { return show_; }
    QPushButton* openButton() const { return open_; }
    // The footer's buttons, in order; the last is the default one.
    const std::vector<QPushButton*>& footerButtons() const { return buttons_; }
    BulkRowsTable* table() const { return table_; }
    // The whole failure text of the current row, or of the first failed row; hidden without one.
    ProblemLabel* failureDetail() const { return detail_; }
    // Tests again whether the results file is there; `fileChecks` counts the answers.
    void refreshResultsFile();
    int fileChecks() const { return fileChecks_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showFailure();

    BulkPageEnvironment environment_;
    std::filesystem::path output_; // the results file
    BouncingSymbol* symbol_;
    QLabel* title_;
    BulkCountsLine* counts_;
    QLabel* message_;
    QWidget* fileRow_;
    ElidedLabel* file_;
    QPushButton* show_;
    QPushButton* open_;
    std::vector<QPushButton*> buttons_;
    BulkRowsTable* table_;
    ProblemLabel* detail_;
    ModelTask fileCheck_;
    int fileChecks_ = 0;
};

} // namespace Quarlo
