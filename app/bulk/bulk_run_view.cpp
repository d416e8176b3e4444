#include "bulk/bulk_run_view.h"

#include "bulk/bulk_upload_model.h"
#include "common/formatting.h"
#include "bulk/bulk_pages.h"
#include "common/text.h"
#include "publish/publish_flow.h"
#include "publish/publish_pickers.h"
#include "widgets/form_section.h"
#include "widgets/message_box_size.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QShortcut>
#include <QVBoxLayout>

namespace Quarlo {

namespace {

QString count(const char* text, std::int64_t value) { return tr(text).arg(value); }

QLabel* separatorDot(const QWidget* line) {
    auto* dot = new QLabel(QStringLiteral("\u00B7"));
    QPalette palette = dot->palette();
    palette.setColor(QPalette::WindowText, BulkRowStatusView::color(BulkRowStatusView::Tone::tertiary, line->palette()));
    dot->setPalette(palette);
    return dot;
}

} // namespace

std::vector<BulkCountsLine::Part> BulkCountsLine::parts(const std::optional<BulkCounts>& counts, Kind kind, bool isEnded) {
    if (!counts) return {Part{QStringLiteral(" "), false}};
    std::vector<Part> parts;
    if (counts->published >= 1)
        parts.push_back({count(kind == Kind::sync ? "%1 imported" : "%1 published", counts->published), false});
    if (counts->replaced >= 1) parts.push_back({count("%1 re-imported", counts->replaced), false});
    if (counts->skipped >= 1) parts.push_back({count("%1 skipped", counts->skipped), false});
    if (counts->failed >= 1) parts.push_back({count("%1 failed", counts->failed), true});
    if (counts->left >= 1) parts.push_back({count(isEnded ? "%1 not finished" : "%1 left", counts->left), false});
    if (parts.empty()) parts.push_back({tr("Nothing to do"), false});
    return parts;
}

BulkCountsLine::BulkCountsLine(Kind kind, bool isEnded, QWidget* parent)
    : QWidget(parent), kind_(kind), isEnded_(isEnded) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addStretch();
    setCounts(std::nullopt);
}

void BulkCountsLine::setCounts(const std::optional<BulkCounts>& counts) {
    std::vector<Part> next = parts(counts, kind_, isEnded_);
    if (next == parts_ && !labels_.empty()) return;
    parts_ = std::move(next);
    for (QLabel* label : labels_) delete label;
    labels_.clear();
    auto* row = static_cast<QHBoxLayout*>(layout());
    int at = 0;
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        if (i > 0) {
            QLabel* dot = separatorDot(this);
            labels_.push_back(dot);
            row->insertWidget(at++, dot);
        }
        auto* label = new QLabel(parts_[i].text);
        if (parts_[i].isFailure) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, BulkRowStatusView::color(BulkRowStatusView::Tone::red, this->palette()));
            label->setPalette(palette);
        }
        labels_.push_back(label);
        row->insertWidget(at++, label);
    }
    setAccessibleName(text());
}

QString BulkCountsLine::text() const {
    QStringList texts;
    for (const Part& part : parts_) texts.push_back(part.text);
    return texts.join(QStringLiteral(" \u00B7 "));
}

QString BulkRunView::timeLeftText(const BulkRunState& state) {
    if (state.isStopping || !state.progress) return QStringLiteral(" ");
    if (!state.progress->eta) return tr("Time left not known yet");
    return qText(formatTimeLeft(*state.progress->eta));
}

QString BulkRunView::noteText(const BulkRunState& state) {
    if (state.isStopping) return tr("Stopping. The rows in progress delete their uploaded files\u2026");
    if (!state.progress) return tr("Starting\u2026");
    const BulkRunProgress& progress = *state.progress;
    QStringList sentences;
    const auto earlier = progress.counts.alreadyDone;
    if (earlier == 1) sentences.push_back(tr("1 row was done earlier."));
    else if (earlier > 1) sentences.push_back(tr("%1 rows were done earlier.").arg(earlier));
    const auto added = progress.sheet.addedRowCount;
    if (added == 1) sentences.push_back(tr("Quarlo added 1 new row from the spreadsheet."));
    else if (added > 1) sentences.push_back(tr("Quarlo added %1 new rows from the spreadsheet.").arg(added));
    sentences.push_back(tr("Results: %1").arg(qText(progress.sheet.output.filename().string())));
    return sentences.join(' ');
}

BulkRunView::BulkRunView(BulkPageEnvironment environment, const BulkRunState& state, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QWidget;
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    auto* line = new QHBoxLayout;
    line->setSpacing(24);
    counts_ = new BulkCountsLine(BulkCountsLine::Kind::upload, false);
    line->addWidget(counts_, 0, Qt::AlignBaseline);
    line->addStretch();
    timeLeft_ = new QLabel;
    setSecondary(timeLeft_);
    line->addWidget(timeLeft_, 0, Qt::AlignBaseline);
    column->addLayout(line);
    bar_ = new QProgressBar;
    bar_->setTextVisible(false);
    bar_->setMaximumHeight(8);
    column->addWidget(bar_);
    note_ = new QLabel;
    note_->setWordWrap(true);
    setSecondary(note_);
    scaleFont(note_, 0.92);
    column->addWidget(note_);
    outer->addWidget(header);
    outer->addWidget(divider());

    middle_ = new QStackedWidget;
    reading_ = busyIndicator(tr("Reading the spreadsheet and the bucket\u2026"));
    table_ = new BulkRowsTable(environment_.pages);
    middle_->addWidget(reading_);
    middle_->addWidget(table_);
    outer->addWidget(middle_, 1);

    QBoxLayout* footer = nullptr;
    outer->addWidget(bottomBar(&footer));
    speed_ = new UploadLimitPicker(tr("Upload speed"), environment_.site);
    speed_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    footer->addWidget(speed_);
    footer->addStretch();
    stop_ = new QPushButton(tr("Stop\u2026"));
    stop_->setMinimumHeight(32);
    footer->addWidget(stop_);
    connect(stop_, &QPushButton::clicked, this, &BulkRunView::confirmStop);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (stop_->isEnabled()) stop_->click();
    });
    setState(state);
}

bool BulkRunView::showsReading() const { return middle_->currentWidget() == reading_; }

void BulkRunView::setState(const BulkRunState& state) {
    isStopping_ = state.isStopping;
    counts_->setCounts(state.progress ? std::optional<BulkCounts>(state.progress->counts) : std::nullopt);
    timeLeft_->setText(timeLeftText(state));
    if (!state.progress || state.isStopping) {
        bar_->setRange(0, 0);
    } else {
        bar_->setRange(0, 1000);
        bar_->setValue(static_cast<int>(std::lround(std::clamp(state.progress->fraction(), 0.0, 1.0) * 1000)));
    }
    note_->setText(noteText(state));
    if (state.rows.empty()) {
        middle_->setCurrentWidget(reading_);
    } else {
        table_->setRows(state.rows);
        middle_->setCurrentWidget(table_);
    }
    speed_->setEnabled(!state.isStopping);
    stop_->setEnabled(!state.isStopping);
    if (state.isStopping && confirmation_) confirmation_->reject();
}

void BulkRunView::confirmStop() {
    if (isStopping_ || confirmation_) return;
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(tr("Stop the bulk upload?"));
    box->setText(tr("Stop the bulk upload?"));
    box->setInformativeText(tr("The rows in progress stop, and Quarlo deletes the files that they uploaded. The results "
                               "file keeps each finished row. To continue later, open the same spreadsheet again."));
    QPushButton* stop = box->addButton(tr("Stop"), QMessageBox::DestructiveRole);
    QPushButton* keepGoing = box->addButton(tr("Keep Going"), QMessageBox::RejectRole);
    box->setDefaultButton(keepGoing);
    box->setEscapeButton(keepGoing);
    confirmation_ = box;
    connect(box, &QMessageBox::buttonClicked, this, [this, stop](QAbstractButton* button) {
        if (button == stop && environment_.bulk) environment_.bulk->stop();
    });
    sizeToText(box);
    box->open();
}

} // namespace Quarlo
