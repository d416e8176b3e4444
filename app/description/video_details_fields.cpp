#include "description/video_details_fields.h"

#include "description/description_field.h"
#include "widgets/form_section.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace Quarlo {

StackedFormRow::StackedFormRow(const QString& label, QWidget* content, QWidget* parent)
    : QWidget(parent), label_(new QLabel(label, this)), content_(content) {
    QFont callout = label_->font();
    callout.setPointSizeF(callout.pointSizeF() * 0.92);
    label_->setFont(callout);
    QPalette secondary = label_->palette();
    QColor colour = secondary.color(QPalette::WindowText);
    colour.setAlphaF(0.6f);
    secondary.setColor(QPalette::WindowText, colour);
    label_->setPalette(secondary);
    label_->setBuddy(content);

    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    stack->addWidget(label_, 0, Qt::AlignLeading);
    content->setParent(this);
    stack->addWidget(content);
}

void applyStackedTextFieldStyle(QLineEdit* field) {
    field->setFrame(false);
    field->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
}

VideoDetailsFields::VideoDetailsFields(QWidget* parent) : QWidget(parent) {
    titleField_ = new QLineEdit;
    titleField_->setAccessibleName(tr("Title"));
    applyStackedTextFieldStyle(titleField_);
    descriptionField_ = new DescriptionField;
    referenceField_ = new QLineEdit;
    referenceField_->setAccessibleName(tr("Reference"));
    referenceField_->setPlaceholderText(tr("Optional"));
    referenceField_->setInputMethodHints(Qt::ImhNoPredictiveText);
    applyStackedTextFieldStyle(referenceField_);

    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    rows->addWidget(new StackedFormRow(tr("Title"), titleField_, this));
    rows->addWidget(descriptionField_);
    rows->addWidget(new StackedFormRow(tr("Reference"), referenceField_, this));

    connect(titleField_, &QLineEdit::textEdited, this, &VideoDetailsFields::titleChanged);
    connect(referenceField_, &QLineEdit::textEdited, this, &VideoDetailsFields::referenceChanged);
    connect(descriptionField_, &DescriptionField::textChanged, this, &VideoDetailsFields::descriptionChanged);
    connect(titleField_, &QLineEdit::returnPressed, this, &VideoDetailsFields::submitted);
    connect(referenceField_, &QLineEdit::returnPressed, this, &VideoDetailsFields::submitted);
}

QString VideoDetailsFields::title() const { return titleField_->text(); }
void VideoDetailsFields::setTitle(const QString& title) {
    if (titleField_->text() != title) titleField_->setText(title);
}
void VideoDetailsFields::setTitlePrompt(const QString& prompt) { titleField_->setPlaceholderText(prompt); }
QString VideoDetailsFields::description() const { return descriptionField_->text(); }
void VideoDetailsFields::setDescription(const QString& markup) { descriptionField_->setText(markup); }
QString VideoDetailsFields::reference() const { return referenceField_->text(); }
void VideoDetailsFields::setReference(const QString& reference) {
    if (referenceField_->text() != reference) referenceField_->setText(reference);
}
bool VideoDetailsFields::isTitleFocused() const { return titleField_->hasFocus(); }

void VideoDetailsFields::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (appeared_) return;
    appeared_ = true;
    // Without the title, the fields themselves hold the focus, so that the window gives it to
    // no field.
    if (focusesTitle_)
        titleField_->setFocus();
    else
        setFocus();
}

VideoDetailsHint::VideoDetailsHint(QWidget* parent) : WrappingLabel({}, parent) {
    setText(tr("The player page shows the title, and the description under the player. The description can have "
               "paragraphs, bold (Ctrl+B), italic (Ctrl+I) and links (Ctrl+K). Markdown also works: **bold**, "
               "*italic*, _italic_ and [text](URL). Typed and pasted URLs become links. The reference is for your "
               "own records, and the page does not show it."));
    setTextFormat(Qt::PlainText);
    // A hint, in the secondary colour as the form's other hints.
    setSecondary(this);
}

} // namespace Quarlo
