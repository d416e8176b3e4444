#include "description/link_sheet.h"

#include "description/description_markup.h"
#include "platform/unicode.h"
#include "widgets/keyboard_access.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Quarlo {

bool LinkDraft::canSave() const {
    const auto scalars = QuarloCore::unicodeScalars(text);
    const bool hasText =
        std::any_of(scalars.begin(), scalars.end(), [](char32_t c) { return !DescriptionMarkup::isWhitespace(c); });
    return hasText && LinkAddress::parse(url).has_value();
}

LinkSheet::LinkSheet(LinkRequest request, QWidget* parent)
    : QDialog(parent), request_(std::move(request)), draft_(request_.draft) {
    setWindowModality(Qt::WindowModal);
    setFixedWidth(420);
    setWindowTitle(draft_.isEditing ? tr("Edit Link") : tr("Add Link"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    title_ = new QLabel(draft_.isEditing ? tr("Edit Link") : tr("Add Link"), this);
    QFont headline = title_->font();
    headline.setBold(true);
    title_->setFont(headline);
    column->addWidget(title_);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    textField_ = new QLineEdit(QString::fromStdString(draft_.text), this);
    urlField_ = new QLineEdit(QString::fromStdString(draft_.url), this);
    urlField_->setPlaceholderText(QStringLiteral("https://example.com/page"));
    urlField_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhUrlCharactersOnly);
    form->addRow(tr("Text"), textField_);
    form->addRow(tr("URL"), urlField_);
    textField_->setMinimumWidth(300);
    column->addLayout(form);

    auto* buttons = new QHBoxLayout;
    if (draft_.isEditing) {
        removeButton_ = new QPushButton(tr("Remove Link"), this);
        removeButton_->setAutoDefault(false);
        connect(removeButton_, &QPushButton::clicked, this, &LinkSheet::removeLink);
        buttons->addWidget(removeButton_);
    }
    buttons->addStretch(1);
    cancelButton_ = new QPushButton(tr("Cancel"), this);
    cancelButton_->setAutoDefault(false);
    makeEscapeButton(cancelButton_);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancelButton_);
    confirmButton_ = new QPushButton(draft_.isEditing ? tr("Save") : tr("Add Link"), this);
    confirmButton_->setDefault(true);
    connect(confirmButton_, &QPushButton::clicked, this, &LinkSheet::save);
    buttons->addWidget(confirmButton_);
    column->addLayout(buttons);

    connect(textField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        draft_.text = text.toStdString();
        draftChanged();
    });
    connect(urlField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        draft_.url = text.toStdString();
        draftChanged();
    });
    draftChanged();
}

void LinkSheet::draftChanged() { confirmButton_->setEnabled(draft_.canSave()); }

void LinkSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    (draft_.text.empty() ? textField_ : urlField_)->setFocus();
}

void LinkSheet::save() {
    if (!draft_.canSave()) return;
    auto address = LinkAddress::parse(draft_.url);
    if (!address) return;
    if (request_.apply) request_.apply(LinkEdit::set(draft_.text, std::move(*address)));
    accept();
}

void LinkSheet::removeLink() {
    if (request_.apply) request_.apply(LinkEdit::remove());
    accept();
}

} // namespace Quarlo
