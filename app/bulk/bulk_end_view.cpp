#include "bulk/bulk_end_view.h"

#include "bulk/bulk_upload_model.h"
#include "common/text.h"
#include "widgets/bouncing_symbol.h"
#include "widgets/elided_label.h"
#include "widgets/form_section.h"
#include "widgets/symbols.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QVBoxLayout>

#include <system_error>

namespace Quarlo {

QString BulkEndView::title(const BulkEndState& state) {
    switch (runEnding(state.ending == BulkEndState::Ending::stopped, state.counts)) {
    case RunEnding::complete: return tr("Bulk Upload Complete");
    case RunEnding::completeWithFailures: return tr("Bulk Upload Complete with Failures");
    case RunEnding::failed: return tr("Bulk Upload Failed");
    case RunEnding::stopped: return tr("Bulk Upload Stopped");
    }
    return {};
}

QString BulkEndView::message(const BulkEndState& state) {
    QStringList parts;
    const auto earlier = state.counts.alreadyDone;
    if (earlier == 1)
        parts.push_back(tr("1 row was done earlier."));
    else if (earlier > 1)
        parts.push_back(QString::number(earlier) + tr(" rows were done earlier."));
    if (state.ending == BulkEndState::Ending::stopped)
        parts.push_back(tr("To continue, open the same spreadsheet again. Quarlo does each row that is not done."));
    else if (state.counts.failed >= 1)
        parts.push_back(tr("The results file has the message of each failed row. Open the same spreadsheet again to "
                           "try those rows again."));
    else
        parts.push_back(tr("The results file has the page URL of each video."));
    return parts.join(' ');
}

BulkEndView::BulkEndView(BulkPageEnvironment environment, const BulkEndState& state, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)), output_(state.sheet.output) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(16);
    const bool completed = state.ending == BulkEndState::Ending::completed;
    // The symbol says how the run went: green only where every row went well.
    const RunEnding ending = runEnding(!completed, state.counts);
    const QColor tone = ending == RunEnding::complete
                            ? BulkRowStatusView::color(BulkRowStatusView::Tone::green, palette())
                        : ending == RunEnding::failed ? failureRed()
                                                      : orange();
    symbol_ = new BouncingSymbol(QString::fromLatin1(runEndingSymbol(ending)), 40, tone);
    symbol_->bounceWhenShown();
    row->addWidget(symbol_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    title_ = new QLabel(title(state));
    setFontSize(title_, 17, true);
    texts->addWidget(title_);
    counts_ = new BulkCountsLine(BulkCountsLine::Kind::upload, true);
    counts_->setCounts(state.counts);
    texts->addWidget(counts_);
    message_ = secondaryLabel(message(state));
    texts->addWidget(message_);

    fileRow_ = new QWidget;
    auto* fileLine = new QHBoxLayout(fileRow_);
    fileLine->setContentsMargins(0, 0, 0, 0);
    fileLine->setSpacing(8);
    fileLine->addWidget(symbolLabel("tablecells", 16, palette().color(QPalette::PlaceholderText)));
    file_ = new ElidedLabel(qText(state.sheet.output.filename().string()));
    file_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    file_->setToolTip(qText(state.sheet.output.string()));
    fileLine->addWidget(file_, 1);
    show_ = new QPushButton(tr("Show in Folder"));
    open_ = new QPushButton(tr("Open"));
    fileLine->addWidget(show_);
    fileLine->addWidget(open_);
    texts->addWidget(fileRow_);
    row->addLayout(texts, 1);
    outer->addWidget(header);
    outer->addWidget(divider());

    table_ = new BulkRowsTable(environment_.pages);
    // The rows stay in the model's ended phase, not copied: a long sheet's come into the table
    // in batches, read there while the phase is the one this page shows.
    const std::vector<BulkTableRow>* rows = &state.rows;
    table_->setRowSource([bulk = environment_.bulk, rows]() -> const std::vector<BulkTableRow>* {
        const auto* ended = bulk ? bulk->phase().get<BulkUploadModel::Phase::Ended>() : nullptr;
        return ended && &ended->state.rows == rows ? rows : nullptr;
    });
    table_->setRows(state.rows);
    outer->addWidget(table_, 1);

    // The whole failure text of the chosen row, or of the first failed row, which the table's
    // cell cuts after two lines.
    detail_ = new ProblemLabel(QString());
    detail_->text()->setTextInteractionFlags(Qt::TextSelectableByMouse);
    detail_->text()->setTextFormat(Qt::PlainText);
    detail_->setContentsMargins(20, 10, 20, 10);
    outer->addWidget(detail_);
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &BulkEndView::showFailure);
    connect(table_->rowsModel(), &QAbstractItemModel::rowsInserted, this, &BulkEndView::showFailure);
    connect(table_->rowsModel(), &QAbstractItemModel::dataChanged, this, &BulkEndView::showFailure);
    showFailure();

    QBoxLayout* footer = nullptr;
    outer->addWidget(bottomBar(&footer));
    footer->addStretch();
    BulkUploadModel* bulk = environment_.bulk;
    auto* another = new QPushButton(tr("Upload Another\u2026"));
    connect(another, &QPushButton::clicked, this, [bulk] { bulk->chooseSheet(); });
    buttons_.push_back(another);
    if (!completed || state.counts.failed >= 1) {
        auto* again = new QPushButton(completed ? tr("Try Failed Rows Again\u2026") : tr("Continue\u2026"));
        connect(again, &QPushButton::clicked, this, [bulk] { bulk->openAgain(); });
        buttons_.push_back(again);
    }
    for (QPushButton* button : buttons_) {
        button->setMinimumHeight(32);
        footer->addWidget(button);
    }
    makeDefaultButton(buttons_.back(), this);

    const auto output = state.sheet.output;
    connect(show_, &QPushButton::clicked, this, [this, output] {
        if (environment_.revealFile) environment_.revealFile(output);
    });
    connect(open_, &QPushButton::clicked, this, [this, output] {
        if (environment_.openFile) environment_.openFile(output);
    });
    fileRow_->setEnabled(false);
    refreshResultsFile();
}

void BulkEndView::refreshResultsFile() {
    // The file system is asked on the core's threads; until it answers the row keeps its state.
    fileCheck_.startTask(
        [file = output_]() -> Async<bool> {
            std::error_code error;
            co_return std::filesystem::is_regular_file(file, error);
        },
        [this](Outcome<bool> outcome) {
            if (outcome.succeeded()) fileRow_->setEnabled(*outcome.value);
            ++fileChecks_;
        });
}

void BulkEndView::showFailure() {
    const BulkRowsModel* rows = table_->rowsModel();
    const auto failure = [rows](int row) -> const BulkRowState::Failed* {
        return row >= 0 && row < rows->size() ? std::get_if<BulkRowState::Failed>(&rows->at(row).state.value) : nullptr;
    };
    int shown = table_->currentIndex().row();
    if (!failure(shown)) {
        shown = -1;
        for (int row = 0; row < rows->size() && shown < 0; ++row)
            if (failure(row)) shown = row;
    }
    detail_->setVisible(shown >= 0);
    if (shown < 0) return;
    detail_->text()->setText(tr("Row %1: %2").arg(rows->at(shown).row.index + 2).arg(qText(failure(shown)->message)));
}

void BulkEndView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshResultsFile();
}

} // namespace Quarlo
