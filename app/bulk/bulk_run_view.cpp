#include "bulk/bulk_run_view.h"

#include "bulk/bulk_pages.h"
#include "bulk/bulk_upload_model.h"
#include "common/formatting.h"
#include "common/text.h"
#include "publish/publish_flow.h"
#include "publish/publish_pickers.h"
#include "widgets/digit_font.h"
#include "widgets/form_section.h"
#include "widgets/message_box_size.h"
#include "widgets/palette_contrast.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>
#include <string_view>

namespace Quarlo {

namespace {

QString count(const char* text, std::int64_t value) { return tr(text).arg(value); }

QLabel* separatorDot(const QWidget* line) {
    auto* dot = new QLabel(QStringLiteral("\u00B7"));
    QPalette palette = dot->palette();
    palette.setColor(QPalette::WindowText,
                     BulkRowStatusView::color(BulkRowStatusView::Tone::tertiary, line->palette()));
    dot->setPalette(palette);
    return dot;
}

} // namespace

std::vector<BulkCountsLine::Entry> BulkCountsLine::entries(const std::optional<BulkCounts>& counts, Kind kind,
                                                           bool isEnded) {
    if (!counts) return {Entry{{QStringLiteral(" "), false}, std::nullopt}};
    std::vector<Entry> entries;
    const auto add = [&](const char* format, std::int64_t value, bool isFailure) {
        entries.push_back({{count(format, value), isFailure}, Count{format, value}});
    };
    if (counts->published >= 1) add(kind == Kind::sync ? "%1 imported" : "%1 published", counts->published, false);
    if (counts->replaced >= 1) add("%1 re-imported", counts->replaced, false);
    if (counts->skipped >= 1) add("%1 skipped", counts->skipped, false);
    if (counts->failed >= 1) add("%1 failed", counts->failed, true);
    if (counts->left >= 1) add(isEnded ? "%1 not finished" : "%1 left", counts->left, false);
    if (entries.empty()) entries.push_back({{tr("Nothing to do"), false}, std::nullopt});
    return entries;
}

std::vector<BulkCountsLine::Part> BulkCountsLine::parts(const std::optional<BulkCounts>& counts, Kind kind,
                                                        bool isEnded) {
    std::vector<Part> parts;
    for (Entry& entry : entries(counts, kind, isEnded)) parts.push_back(std::move(entry.part));
    return parts;
}

BulkCountsLine::BulkCountsLine(Kind kind, bool isEnded, QWidget* parent)
    : QWidget(parent), kind_(kind), isEnded_(isEnded), counting_(new QVariantAnimation(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addStretch();
    counting_->setStartValue(0.0);
    counting_->setEndValue(1.0);
    counting_->setDuration(countingMilliseconds);
    counting_->setEasingCurve(QEasingCurve::OutCubic);
    connect(counting_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { showCounting(value.toDouble()); });
    connect(counting_, &QAbstractAnimation::finished, this, [this] { showCounting(1); });
    setCounts(std::nullopt);
}

void BulkCountsLine::setCounts(const std::optional<BulkCounts>& counts) {
    std::vector<Entry> next = entries(counts, kind_, isEnded_);
    std::vector<Part> nextParts;
    for (const Entry& entry : next) nextParts.push_back(entry.part);
    if (nextParts == parts_ && !partLabels_.empty()) return;

    if (partLabels_.empty() || next.size() != parts_.size()) {
        // Another set of parts: the line is laid out again, without counting.
        counting_->stop();
        parts_ = std::move(nextParts);
        layOut();
        shown_.clear();
        for (const Entry& entry : next) shown_.push_back(entry.count ? entry.count->value : 0);
        counts_.clear();
        for (const Entry& entry : next) counts_.push_back(entry.count);
        transitions_.assign(next.size(), std::nullopt);
        setAccessibleName(text());
        return;
    }
    // The same parts by position: a number that changed counts from the one shown now (which a
    // count under way may have left halfway) to its new value; any other text is shown at once.
    bool counting = false;
    for (std::size_t i = 0; i < next.size(); ++i) {
        const auto& was = counts_[i];
        const auto& now = next[i].count;
        const bool sameKind = was && now && std::string_view(was->format) == now->format;
        if (sameKind && shown_[i] != now->value) {
            transitions_[i] = Transition{shown_[i], now->value};
            counting = true;
        } else {
            transitions_[i].reset();
            shown_[i] = now ? now->value : 0;
            partLabels_[i]->setText(next[i].part.text);
        }
        if (parts_[i].isFailure != next[i].part.isFailure) paintPart(partLabels_[i], next[i].part.isFailure);
        counts_[i] = now;
    }
    parts_ = std::move(nextParts);
    setAccessibleName(text());
    counting_->stop();
    if (counting) counting_->start();
}

void BulkCountsLine::showCounting(double progress) {
    for (std::size_t i = 0; i < transitions_.size(); ++i) {
        auto& transition = transitions_[i];
        if (!transition || !counts_[i]) continue;
        if (progress >= 1) {
            shown_[i] = transition->to;
            partLabels_[i]->setText(parts_[i].text);
            transition.reset();
            continue;
        }
        const double span = static_cast<double>(transition->to - transition->from);
        shown_[i] = transition->from + static_cast<std::int64_t>(std::lround(span * progress));
        partLabels_[i]->setText(count(counts_[i]->format, shown_[i]));
    }
}

void BulkCountsLine::paintPart(QLabel* label, bool isFailure) const {
    QPalette palette = label->palette();
    palette.setColor(
        QPalette::WindowText,
        isFailure ? readableTextColor(BulkRowStatusView::color(BulkRowStatusView::Tone::red, this->palette()), palette)
                  : this->palette().color(QPalette::WindowText));
    label->setPalette(palette);
}

void BulkCountsLine::layOut() {
    for (QLabel* label : labels_) delete label;
    labels_.clear();
    partLabels_.clear();
    auto* row = static_cast<QHBoxLayout*>(layout());
    int at = 0;
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        if (i > 0) {
            QLabel* dot = separatorDot(this);
            labels_.push_back(dot);
            row->insertWidget(at++, dot);
        }
        auto* label = new QLabel(parts_[i].text);
        // Digits of one width while the counts change under a run; an ended run's stay as they
        // are, in the window's own face.
        if (!isEnded_) label->setFont(monospacedDigits(label->font()));
        if (parts_[i].isFailure) paintPart(label, true);
        labels_.push_back(label);
        partLabels_.push_back(label);
        row->insertWidget(at++, label);
    }
}

QString BulkCountsLine::shownText() const {
    QStringList texts;
    for (const QLabel* label : partLabels_) texts.push_back(label->text());
    return texts.join(QStringLiteral(" \u00B7 "));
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
    if (earlier == 1)
        sentences.push_back(tr("1 row was done earlier."));
    else if (earlier > 1)
        sentences.push_back(tr("%1 rows were done earlier.").arg(earlier));
    const auto added = progress.sheet.addedRowCount;
    if (added == 1)
        sentences.push_back(tr("Quarlo added 1 new row from the spreadsheet."));
    else if (added > 1)
        sentences.push_back(tr("Quarlo added %1 new rows from the spreadsheet.").arg(added));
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
    // A long sheet's rows come into the table from the model's state as they are then.
    table_->setRowSource([this]() -> const std::vector<BulkTableRow>* {
        const auto* running =
            environment_.bulk ? environment_.bulk->phase().get<BulkUploadModel::Phase::Running>() : nullptr;
        if (!running || running->state.change.revision != shownRevision_) return nullptr;
        return &running->state.rows;
    });
    middle_->addWidget(reading_);
    middle_->addWidget(table_);
    outer->addWidget(middle_, 1);

    QBoxLayout* footer = nullptr;
    outer->addWidget(bottomBar(&footer));
    speed_ = flowUploadLimitPicker(tr("Upload speed"), environment_.site);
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
    // A progress bar paints the whole window at once when its value moves; here it is drawn
    // with the rest of the window, in a turn of its own.
    bar_->setUpdatesEnabled(false);
    if (!state.progress || state.isStopping) {
        bar_->setRange(0, 0);
    } else {
        bar_->setRange(0, 1000);
        bar_->setValue(static_cast<int>(std::lround(std::clamp(state.progress->fraction(), 0.0, 1.0) * 1000)));
    }
    bar_->setUpdatesEnabled(true);
    note_->setText(noteText(state));
    if (state.rows.empty()) {
        middle_->setCurrentWidget(reading_);
    } else {
        shownRevision_ = state.change.revision;
        table_->setRows(state.rows, state.change);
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
    box->setInformativeText(
        tr("The rows in progress stop, and Quarlo deletes the files that they uploaded. The results "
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
