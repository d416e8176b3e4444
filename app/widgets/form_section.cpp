#include "widgets/form_section.h"

#include "common/text.h"
#include "widgets/wrapping_label.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace Quarlo {

void setSecondary(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    palette.setColor(QPalette::Text, palette.color(QPalette::PlaceholderText));
    widget->setPalette(palette);
}

void setFontSize(QWidget* widget, double points, bool bold) {
    QFont font = widget->font();
    font.setPointSizeF(points);
    font.setBold(bold);
    widget->setFont(font);
}

QLabel* secondaryLabel(const QString& text, bool wraps) {
    auto* label = new WrappingLabel(text);
    label->setWordWrap(wraps);
    setSecondary(label);
    return label;
}

FormSection::FormSection(const QString& header, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Made inside the section, so that showing it never shows a window of its own.
    header_ = new QLabel(header, this);
    QFont font = header_->font();
    font.setBold(true);
    header_->setFont(font);
    header_->setVisible(!header.isEmpty());
    column->addWidget(header_);
    auto* box = new QFrame;
    box->setFrameShape(QFrame::StyledPanel);
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Base));
    box->setPalette(palette);
    form_ = new QFormLayout(box);
    form_->setContentsMargins(12, 8, 12, 8);
    form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form_->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    column->addWidget(box);
    footer_ = new QVBoxLayout;
    footer_->setContentsMargins(2, 0, 2, 0);
    footer_->setSpacing(6);
    column->addLayout(footer_);
}

QLabel* FormSection::addFooterText(const QString& text) {
    auto* label = secondaryLabel(text);
    footer_->addWidget(label);
    return label;
}

void FormSection::addRow(const QString& label, QWidget* field) { form_->addRow(label, field); }
void FormSection::addRow(QWidget* wide) { form_->addRow(wide); }

void alignLabelColumn(const std::vector<QWidget*>& labels) {
    int width = 0;
    for (QWidget* label : labels)
        if (label) width = std::max(width, label->sizeHint().width());
    for (QWidget* label : labels)
        if (label) label->setMinimumWidth(width);
}

QWidget* scrollingForm(QVBoxLayout** column) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The form's fields take the focus, not the frameless area around them, which would be a
    // Tab stop without a mark; Tab into a field scrolls it into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget;
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(20, 20, 20, 20);
    sections->setSpacing(18);
    scroll->setWidget(content);
    *column = sections;
    return scroll;
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QWidget* bottomBar(QBoxLayout** row) {
    auto* bar = new QWidget;
    auto* column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(divider());
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 16, 16, 16);
    buttons->setSpacing(12);
    column->addLayout(buttons);
    *row = buttons;
    return bar;
}

QLabel* selectableText(const std::string& text, bool secondary) {
    auto* label = new QLabel(qText(text));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (secondary) setSecondary(label);
    return label;
}

} // namespace Quarlo
