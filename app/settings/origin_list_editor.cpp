#include "settings/origin_list_editor.h"

#include "common/text.h"
#include "platform/unicode.h"
#include "widgets/elided_label.h"
#include "widgets/symbols.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace Quarlo {

namespace {
const char* const exampleAddress = "https://www.example.com";
} // namespace

QString trimmedEntry(const QString& text) {
    const std::string utf8 = text.toStdString();
    return qText(std::string(QuarloCore::trimWhitespaceAndNewlines(utf8)));
}

OriginListEditor::OriginListEditor(Change add, Change remove, QWidget* parent)
    : QWidget(parent), addOrigin_(std::move(add)), removeOrigin_(std::move(remove)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(6);
    column->addLayout(rowsLayout_);

    auto* addRow = new QHBoxLayout;
    addRow->setContentsMargins(0, 0, 0, 0);
    addRow->setSpacing(8);
    field_ = new QLineEdit;
    field_->setAccessibleName(tr("Add a site"));
    field_->setPlaceholderText(QString::fromLatin1(exampleAddress));
    // Addresses are typed as they are: no completion or correction.
    field_->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhUrlCharactersOnly);
    addRow->addWidget(field_, 1, Qt::AlignTop);
    add_ = new QPushButton(tr("Add"));
    add_->setAutoDefault(false);
    addRow->addWidget(add_, 0, Qt::AlignTop);
    column->addLayout(addRow);
    problemHolder_ = new QVBoxLayout;
    problemHolder_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(problemHolder_);

    connect(field_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(field_, &QLineEdit::returnPressed, this, &OriginListEditor::addTypedText);
    connect(add_, &QPushButton::clicked, this, &OriginListEditor::addTypedText);
    refresh();
}

void OriginListEditor::update(const std::vector<WebOrigin>& origins, bool canChange) {
    if (origins != origins_) rebuildRows(origins);
    canChange_ = canChange;
    refresh();
}

void OriginListEditor::rebuildRows(const std::vector<WebOrigin>& origins) {
    origins_ = origins;
    for (Row& row : rows_) delete row.widget;
    rows_.clear();
    for (const WebOrigin& origin : origins_) {
        auto* widget = new QWidget;
        auto* line = new QHBoxLayout(widget);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* text = new ElidedLabel(qText(origin.text()));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->addWidget(text, 1);
        auto* remove = new QPushButton(tr("Remove"));
        remove->setAutoDefault(false);
        line->addWidget(remove);
        connect(remove, &QPushButton::clicked, this, [this, origin] {
            if (canChange_ && removeOrigin_) removeOrigin_(origin);
        });
        rowsLayout_->addWidget(widget);
        widget->show();
        rows_.push_back(Row{origin, widget, remove});
    }
}

void OriginListEditor::addTypedText() {
    if (!canChange_) return;
    const QString trimmed = trimmedEntry(field_->text());
    if (trimmed.isEmpty()) return;
    const auto origin = QuarloCore::WebOrigin::fromAddress(trimmed.toStdString());
    if (!origin) {
        rejectedText_ = trimmed;
        refresh();
        return;
    }
    rejectedText_.reset();
    field_->clear();
    // The host may change the list, and with it this editor, from inside the callback.
    if (addOrigin_) addOrigin_(WebOrigin(*origin));
    refresh();
}

QString OriginListEditor::rowText(int row) const {
    return qText(rows_.at(static_cast<std::size_t>(row)).origin.text());
}

QPushButton* OriginListEditor::removeButton(int row) const { return rows_.at(static_cast<std::size_t>(row)).remove; }

void OriginListEditor::refresh() {
    const QString trimmed = trimmedEntry(field_->text());
    for (const Row& row : rows_) row.remove->setEnabled(canChange_);
    field_->setEnabled(canChange_);
    add_->setEnabled(canChange_ && !trimmed.isEmpty());
    const bool showsProblem = rejectedText_ && !trimmed.isEmpty() && *rejectedText_ == trimmed;
    if (showsProblem && !problem_) {
        problem_ = new ProblemLabel(tr("Enter an address that starts with https:// or http://, for example "
                                       "https://www.example.com or http://localhost:3000."));
        problemHolder_->addWidget(problem_);
    } else if (!showsProblem && problem_) {
        delete problem_;
        problem_ = nullptr;
    }
}

} // namespace Quarlo
