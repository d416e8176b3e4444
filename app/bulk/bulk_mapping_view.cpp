#include "bulk/bulk_mapping_view.h"

#include "bulk/bulk_pages.h"
#include "bulk/bulk_upload_model.h"
#include "common/text.h"
#include "publish/publish_flow.h"
#include "widgets/elided_label.h"
#include "widgets/palette_contrast.h"
#include "widgets/symbols.h"

#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace Quarlo {

QString bulkPlanSummary(const BulkPlan& plan) {
    QStringList parts;
    parts.push_back(plan.rowCount == 1 ? tr("1 row") : tr("%1 rows").arg(plan.rowCount));
    if (plan.doneCount >= 1) parts.push_back(tr("%1 done").arg(plan.doneCount));
    if (plan.newRowCount >= 1) parts.push_back(tr("%1 new").arg(plan.newRowCount));
    parts.push_back(tr("%1 to publish").arg(plan.rowCount - plan.doneCount + plan.newRowCount));
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString abbreviatedFolder(const std::filesystem::path& file) {
    const QString folder = qText(file.parent_path().string());
    const QString home = QDir::homePath();
    if (!home.isEmpty() && home != "/" && (folder == home || folder.startsWith(home + '/')))
        return QStringLiteral("~") + folder.mid(home.size());
    return folder;
}

BulkMappingView::BulkMappingView(BulkPageEnvironment environment, const BulkMappingState& state, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)), state_(state) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    QVBoxLayout* column = nullptr;
    form_ = scrollingForm(&column);
    outer->addWidget(form_, 1);

    auto* originSection = new FormSection;
    origin_ = new BulkOriginNotice(state.sheet, state.plan);
    originSection->addRow(origin_);
    column->addWidget(originSection);

    reimport_ = new BulkReimportSection(environment_.bulk, state);
    column->addWidget(reimport_);

    columns_ = new FormSection(tr("Columns"));
    for (const BulkColumnRole role : allBulkColumnRoles()) {
        auto* label = new QWidget;
        auto* lines = new QVBoxLayout(label);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        lines->addWidget(new QLabel(qText(title(role))));
        auto* help = secondaryLabel(qText(Quarlo::help(role)));
        scaleFont(help, 0.85);
        lines->addWidget(help);
        label->setMinimumWidth(260);
        label->setMaximumWidth(360);
        auto* picker = new QComboBox;
        picker->setAccessibleName(qText(title(role)));
        picker->setMinimumWidth(180);
        pickers_[role] = picker;
        pickerLabels_[role] = label;
        columns_->form()->addRow(label, picker);
        connect(picker, &QComboBox::activated, this, [this, role](int entry) {
            const auto* mapping = environment_.bulk->phase().get<BulkUploadModel::Phase::Mapping>();
            if (!mapping) return;
            const int index = pickers_.at(role)->itemData(entry).toInt();
            const auto& columns = mapping->state.sheet.columns;
            std::optional<BulkColumn> chosen;
            if (const auto ordinal = columns.ordinalOf(index)) chosen = columns[*ordinal];
            if (index >= 0 && !chosen) return;
            environment_.bulk->setColumn(chosen, role);
        });
    }
    column->addWidget(columns_);

    firstRows_ = new FormSection(tr("First Rows"));
    column->addWidget(firstRows_);

    auto* results = new FormSection(tr("Results"));
    siteName_ = new QLabel;
    fileName_ = new QLabel;
    fileName_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fileName_->setTextFormat(Qt::PlainText);
    folder_ = new ElidedLabel;
    folder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    results->addRow(tr("Site"), siteName_);
    results->addRow(tr("File"), fileName_);
    results->addRow(tr("Folder"), folder_);
    results->addFooterText(tr("Quarlo records the folder, the page URL and the status of each row in this copy. The "
                              "spreadsheet that you chose does not change."));
    column->addWidget(results);
    column->addStretch();
    // The sections below the first ones show a part per turn of the event loop, each with the
    // state shown then: a page built and laid out whole held the main thread too long.
    parts_ = {columns_, firstRows_, results};
    for (QWidget* part : parts_) part->hide();

    QBoxLayout* bar = nullptr;
    outer->addWidget(bottomBar(&bar));
    bar->setSpacing(12);
    statusIcon_ = new QLabel;
    statusIcon_->setPixmap(symbolPixmap("exclamationmark.circle", 16, orange()));
    bar->addWidget(statusIcon_);
    statusText_ = new QLabel;
    statusText_->setWordWrap(true);
    statusText_->setTextFormat(Qt::PlainText);
    bar->addWidget(statusText_, 1);
    start_ = new QPushButton(tr("Start Upload"));
    start_->setMinimumHeight(32);
    makeDefaultButton(start_, this);
    bar->addWidget(start_);
    connect(start_, &QPushButton::clicked, this, [this] { environment_.bulk->start(); });
    setState(state);
    QTimer::singleShot(0, this, &BulkMappingView::buildNextPart);
}

void BulkMappingView::buildNextPart() {
    QWidget* part = parts_.at(builtParts_++);
    showState(part);
    part->show();
    if (!isBuilt()) QTimer::singleShot(0, this, &BulkMappingView::buildNextPart);
}

void BulkMappingView::showState(QWidget* part) {
    if (part == columns_) {
        for (const BulkColumnRole role : allBulkColumnRoles()) {
            fillPicker(role);
            const bool shown = role != BulkColumnRole::existingFolder || state_.reimport != ReimportMode::skip;
            pickers_.at(role)->setVisible(shown);
            pickerLabels_.at(role)->setVisible(shown);
        }
    } else if (part == firstRows_) {
        if (sample_) {
            sample_->show(state_.sheet, state_.choice);
        } else {
            sample_ = new BulkSamplePreview(state_.sheet, state_.choice);
            firstRows_->addRow(sample_);
        }
    } else {
        siteName_->setText(environment_.site ? qText(environment_.site->local().settings.displayName()) : QString());
        fileName_->setText(qText(state_.sheet.output.filename().string()));
        folder_->setFullText(abbreviatedFolder(state_.sheet.output));
    }
}

bool BulkMappingView::showsPicker(BulkColumnRole role) const { return !pickers_.at(role)->isHidden(); }

void BulkMappingView::fillPicker(BulkColumnRole role) {
    QComboBox* picker = pickers_.at(role);
    const QSignalBlocker blocker(picker);
    picker->clear();
    const std::optional<BulkColumn>& chosen = state_.choice.column(role);
    if (role != BulkColumnRole::file)
        picker->addItem(tr("None"), -1);
    else if (!chosen)
        picker->addItem(tr("Choose a Column"), -1);
    for (const BulkColumn& column : state_.sheet.columns)
        picker->addItem(qText(column.title()), static_cast<int>(column.index));
    int current = 0;
    if (chosen)
        for (int entry = 0; entry < picker->count(); ++entry)
            if (picker->itemData(entry).toInt() == chosen->index) current = entry;
    picker->setCurrentIndex(current);
}

void BulkMappingView::setState(const BulkMappingState& state) {
    state_ = state;
    origin_->show(state.sheet, state.plan);
    reimport_->show(state);
    for (int part = 0; part < builtParts_; ++part) showState(parts_[static_cast<std::size_t>(part)]);
    refresh();
}

void BulkMappingView::refresh() {
    BulkUploadModel* bulk = environment_.bulk;
    const auto refusal = bulk->startRefusal();
    bool warning = false;
    QString text;
    bool secondary = true;
    if (refusal) {
        text = qText(*refusal);
        warning = true;
    } else if (const BulkPlan* plan = state_.plan.countedPlan()) {
        text = bulkPlanSummary(*plan);
    } else if (const auto* failed = std::get_if<BulkMappingState::PlanStatus::Failed>(&state_.plan.value)) {
        text = qText(failed->message);
        warning = true;
    } else if (std::holds_alternative<BulkMappingState::PlanStatus::NeedsFile>(state_.plan.value)) {
        text = tr("Choose the column with the video files.");
    } else if (state_.plan.isCounting()) {
        // The count runs off the main thread for a big sheet; the line says so meanwhile.
        text = tr("Counting the rows…");
    }
    statusIcon_->setVisible(warning);
    QPalette palette = statusText_->palette();
    palette.setColor(QPalette::WindowText,
                     warning ? readableTextColor(orange(), palette)
                             : this->palette().color(secondary ? QPalette::PlaceholderText : QPalette::WindowText));
    statusText_->setPalette(palette);
    scaleFont(statusText_, warning ? 0.92 : 1.0);
    statusText_->setText(text);
    start_->setEnabled(bulk->canStart());
}

} // namespace Quarlo
