#include "bulk/bulk_mapping_sections.h"

#include "bulk/bulk_pages.h"
#include "bulk/bulk_upload_model.h"
#include "common/text.h"
#include "widgets/symbols.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace Quarlo {

namespace {

QString outputName(const BulkSheetPreview& sheet) { return qText(sheet.output.filename().string()); }

QString doneText(const BulkMappingState::PlanStatus& plan) {
    const BulkPlan* counted = plan.countedPlan();
    if (!counted) return {};
    return QStringLiteral(" ") + tr("%1 of %2 rows are done.").arg(counted->doneCount).arg(counted->rowCount);
}

QString newRowsText(const BulkMappingState::PlanStatus& plan) {
    const BulkPlan* counted = plan.countedPlan();
    if (!counted || counted->newRowCount < 1) return {};
    if (counted->newRowCount == 1)
        return QStringLiteral(" ") +
               tr("The spreadsheet has 1 new row. Quarlo adds it to the results and publishes it.");
    return QStringLiteral(" ") +
           tr("The spreadsheet has %1 new rows. Quarlo adds them to the results and publishes them.")
               .arg(counted->newRowCount);
}

QColor accent(const QWidget* widget) { return widget->palette().color(QPalette::Highlight); }

// A filled capsule behind a small white title.
class RoleBadge : public QLabel {
public:
    RoleBadge(const QString& text, QColor fill) : QLabel(text), fill_(fill) {
        QFont font = this->font();
        font.setPointSizeF(font.pointSizeF() * 0.8);
        font.setBold(true);
        setFont(font);
        setContentsMargins(5, 1, 5, 1);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        setPalette(palette);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_);
        const QRectF box = QRectF(rect());
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.end();
        QLabel::paintEvent(event);
    }

private:
    QColor fill_;
};

// A cell's text on one line, shortened in the middle to the widest cell, whole in its tooltip.
QLabel* cellLabel(const QString& text, double scale, bool bold) {
    auto* label = new QLabel;
    scaleFont(label, scale, bold);
    label->setTextFormat(Qt::PlainText);
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, 220 - 16));
    if (!text.isEmpty()) label->setToolTip(text);
    return label;
}

} // namespace

BulkOriginNotice::BulkOriginNotice(const BulkSheetPreview& sheet, const BulkMappingState::PlanStatus& plan,
                                   QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(10);
    icon_ = new QLabel;
    row->addWidget(icon_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    title_ = new QLabel;
    scaleFont(title_, 1.0, true);
    message_ = new QLabel;
    message_->setWordWrap(true);
    message_->setTextFormat(Qt::PlainText);
    setSecondary(message_);
    texts->addWidget(title_);
    texts->addWidget(message_);
    row->addLayout(texts, 1);
    show(sheet, plan);
}

QString BulkOriginNotice::title(const BulkSheetPreview& sheet) {
    switch (sheet.origin) {
    case BulkSheetOrigin::input: return tr("A New Spreadsheet");
    case BulkSheetOrigin::inputIsOutputCopy:
    case BulkSheetOrigin::outputCopy: return tr("Continue an Earlier Upload");
    case BulkSheetOrigin::outputCopyWithChangedColumns: return tr("The Columns Changed");
    }
    return {};
}

QString BulkOriginNotice::message(const BulkSheetPreview& sheet, const BulkMappingState::PlanStatus& plan) {
    const QString name = outputName(sheet);
    switch (sheet.origin) {
    case BulkSheetOrigin::input:
        return tr("No row is done yet. Quarlo writes the result of each row to \u201C%1\u201D.").arg(name);
    case BulkSheetOrigin::inputIsOutputCopy:
        return tr("This file holds the results of an earlier upload. Quarlo continues in it.") + doneText(plan);
    case BulkSheetOrigin::outputCopy:
        return tr("Quarlo continues from the results in \u201C%1\u201D.").arg(name) + doneText(plan) +
               newRowsText(plan);
    case BulkSheetOrigin::outputCopyWithChangedColumns:
        return tr("The columns of the spreadsheet are different from the columns in \u201C%1\u201D. Quarlo continues from "
                  "the results, without the new rows of the spreadsheet. To start again, move \u201C%1\u201D to a "
                  "different folder.")
                   .arg(name) +
               doneText(plan);
    }
    return {};
}

void BulkOriginNotice::show(const BulkSheetPreview& sheet, const BulkMappingState::PlanStatus& plan) {
    const bool changed = sheet.origin == BulkSheetOrigin::outputCopyWithChangedColumns;
    const QString symbol = sheet.origin == BulkSheetOrigin::input ? "doc.badge.plus"
                           : changed                              ? "exclamationmark.triangle.fill"
                                                                  : "arrow.clockwise.circle";
    icon_->setPixmap(symbolPixmap(symbol, 24, changed ? orange() : accent(this)));
    title_->setText(title(sheet));
    message_->setText(message(sheet, plan));
}

BulkReimportSection::BulkReimportSection(BulkUploadModel* bulk, const BulkMappingState& state, QWidget* parent)
    : FormSection(tr("Re-import"), parent), bulk_(bulk) {
    picker_ = new QComboBox;
    for (const ReimportMode mode : allReimportModes()) picker_->addItem(qText(Quarlo::title(mode)));
    addRow(tr("Videos in the site"), picker_);
    doneRow_ = new QWidget;
    auto* row = new QHBoxLayout(doneRow_);
    row->setContentsMargins(0, 0, 0, 0);
    doneText_ = secondaryLabel(QString());
    row->addWidget(doneText_, 1);
    reimportDone_ = new QPushButton(tr("Re-import Done Rows"));
    reimportDone_->setToolTip(
        tr("Removes the page URL of each done row in the results, so that the run re-imports it in its folder"));
    row->addWidget(reimportDone_);
    addRow(doneRow_);
    footerText_ = addFooterText(QString());
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        const auto* mapping = bulk_->phase().get<BulkUploadModel::Phase::Mapping>();
        if (!mapping) return;
        BulkMappingState changed = mapping->state;
        changed.reimport = allReimportModes().at(static_cast<std::size_t>(index));
        bulk_->setPhase(BulkUploadModel::Phase::mapping(std::move(changed)));
    });
    connect(reimportDone_, &QPushButton::clicked, this, [this] { bulk_->reimportDoneRows(); });
    show(state);
}

QString BulkReimportSection::footerText(ReimportMode mode) {
    if (mode == ReimportMode::skip) return tr("Quarlo skips each row whose reference is already in the site.");
    return tr("Quarlo finds the video of each row by the folder in the results, then by the existing folder, then by "
              "the reference. A row with no video in the site publishes a new video.") +
           QStringLiteral(" ") + qText(explanation(mode));
}

QString BulkReimportSection::doneRowsText(const BulkMappingState& state) {
    const BulkPlan* plan = state.plan.countedPlan();
    if (state.reimport == ReimportMode::skip || !plan || plan->doneCount < 1) return {};
    if (plan->doneCount == 1) return tr("1 row is done, and a re-import does not change it.");
    return tr("%1 rows are done, and a re-import does not change them.").arg(plan->doneCount);
}

void BulkReimportSection::show(const BulkMappingState& state) {
    const auto& modes = allReimportModes();
    const QSignalBlocker blocker(picker_);
    picker_->setCurrentIndex(static_cast<int>(std::find(modes.begin(), modes.end(), state.reimport) - modes.begin()));
    const QString done = doneRowsText(state);
    doneText_->setText(done);
    doneRow_->setVisible(!done.isEmpty());
    if (auto* label = form()->labelForField(doneRow_)) label->setVisible(!done.isEmpty());
    footerText_->setText(footerText(state.reimport));
}

BulkSamplePreview::BulkSamplePreview(const BulkSheetPreview& sheet, const BulkColumnChoice& choice, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(false);
    // A sample to look at, as a form's own scroll area: no Tab stop.
    scroll_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(scroll_);
    show(sheet, choice);
}

void BulkSamplePreview::show(const BulkSheetPreview& sheet, const BulkColumnChoice& choice) {
    if (grid_ || noRows_) {
        if (shownSheet_ == sheet.id && shownChoice_ == choice) return;
    }
    shownSheet_ = sheet.id;
    shownChoice_ = choice;
    badges_.clear();
    for (const BulkColumn& column : sheet.columns) {
        const auto role = choice.role(column);
        badges_.push_back(role ? qText(Quarlo::title(*role)) : QString());
    }
    if (noRows_) {
        delete noRows_;
        noRows_ = nullptr;
    }
    if (sheet.sampleRows.empty()) {
        scroll_->hide();
        noRows_ = secondaryLabel(tr("The spreadsheet has no rows below its header."));
        static_cast<QVBoxLayout*>(layout())->addWidget(noRows_);
        grid_ = nullptr;
        delete scroll_->takeWidget();
        return;
    }
    scroll_->show();
    auto* grid = new QWidget;
    grid->setAutoFillBackground(false);
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 4, 0, 4);
    cells->setSpacing(0);
    QColor band = accent(this);
    band.setAlphaF(0.08f);
    const auto tinted = [band](QWidget* cell, bool marked) {
        if (!marked) return;
        cell->setAutoFillBackground(true);
        QPalette palette = cell->palette();
        palette.setColor(QPalette::Window, band);
        cell->setPalette(palette);
    };
    for (std::size_t column = 0; column < sheet.columns.size(); ++column) {
        const bool marked = !badges_[column].isEmpty();
        auto* header = new QWidget;
        auto* stack = new QVBoxLayout(header);
        stack->setContentsMargins(8, 6, 8, 6);
        stack->setSpacing(3);
        auto* name = cellLabel(qText(sheet.columns[column].title()), 0.92, true);
        stack->addWidget(name);
        if (marked) {
            stack->addWidget(new RoleBadge(badges_[column], accent(this)), 0, Qt::AlignLeft);
        } else {
            // A blank line of the badge's height keeps the headers level.
            auto* blank = new RoleBadge(QStringLiteral(" "), Qt::transparent);
            stack->addWidget(blank, 0, Qt::AlignLeft);
        }
        header->setMinimumWidth(80);
        header->setMaximumWidth(220);
        tinted(header, marked);
        cells->addWidget(header, 0, static_cast<int>(column));
        auto* rule = new QFrame;
        rule->setFrameShape(QFrame::HLine);
        rule->setFrameShadow(QFrame::Plain);
        rule->setForegroundRole(QPalette::Mid);
        tinted(rule, marked);
        cells->addWidget(rule, 1, static_cast<int>(column));
        for (std::size_t row = 0; row < sheet.sampleRows.size(); ++row) {
            const auto& values = sheet.sampleRows[row];
            const std::string_view value = column < values.size() ? values[column] : std::string_view();
            const QString text = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
            auto* cell = new QWidget;
            auto* padding = new QHBoxLayout(cell);
            padding->setContentsMargins(8, 4, 8, 4);
            auto* label = cellLabel(text, 0.92, false);
            if (!marked) setSecondary(label);
            padding->addWidget(label);
            cell->setMinimumWidth(80);
            cell->setMaximumWidth(220);
            tinted(cell, marked);
            cells->addWidget(cell, static_cast<int>(row) + 2, static_cast<int>(column));
        }
    }
    delete scroll_->takeWidget();
    scroll_->setWidget(grid);
    // Its full size: a widget without a parent would be held to a part of the screen.
    grid->resize(grid->sizeHint());
    grid_ = grid;
    scroll_->setMinimumHeight(grid->sizeHint().height() + scroll_->horizontalScrollBar()->sizeHint().height() + 2);
}

} // namespace Quarlo
