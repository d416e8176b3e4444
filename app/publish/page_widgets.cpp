#include "publish/page_widgets.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLocale>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <map>

namespace Quarlo {

std::string currentLocaleName() { return QLocale().name().toStdString(); }

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
    fullText_ = text;
    setToolTip(text);
    elide();
}

QSize ElidedLabel::minimumSizeHint() const { return QSize(40, QLabel::minimumSizeHint().height()); }

QSize ElidedLabel::sizeHint() const {
    return QSize(fontMetrics().horizontalAdvance(fullText_) + 4, QLabel::sizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() { setText(fontMetrics().elidedText(fullText_, Qt::ElideMiddle, std::max(width(), 40))); }

QColor orange() { return QColor(0xF0, 0x8A, 0x00); }

QIcon symbolIcon(const QString& name) {
    // Theme names for the symbols the pages use, with a picture of the style when the theme
    // has none.
    static const std::map<QString, std::pair<QString, QStyle::StandardPixmap>> symbols{
        {"film", {"video-x-generic", QStyle::SP_FileIcon}},
        {"film.stack", {"video-x-generic", QStyle::SP_FileIcon}},
        {"key", {"dialog-password", QStyle::SP_MessageBoxWarning}},
        {"photo", {"image-x-generic", QStyle::SP_FileIcon}},
        {"photo.badge.exclamationmark", {"image-missing", QStyle::SP_MessageBoxWarning}},
        {"rectangle.slash", {"edit-clear", QStyle::SP_DialogCancelButton}},
        {"arrow.uturn.backward", {"edit-undo", QStyle::SP_ArrowBack}},
        {"exclamationmark.triangle.fill", {"dialog-warning", QStyle::SP_MessageBoxWarning}},
        {"exclamationmark.circle.fill", {"dialog-error", QStyle::SP_MessageBoxCritical}},
        {"checkmark.circle.fill", {"emblem-ok", QStyle::SP_DialogApplyButton}},
        {"info.circle.fill", {"dialog-information", QStyle::SP_MessageBoxInformation}},
        {"doc.on.doc", {"edit-copy", QStyle::SP_FileDialogDetailedView}},
        {"checkmark", {"object-select", QStyle::SP_DialogApplyButton}},
        {"arrow.up.forward.app", {"document-open", QStyle::SP_DirOpenIcon}},
        {"minus.circle", {"list-remove", QStyle::SP_DialogDiscardButton}},
    };
    const auto found = symbols.find(name);
    if (found == symbols.end()) return QIcon::fromTheme(name);
    return QIcon::fromTheme(found->second.first, QApplication::style()->standardIcon(found->second.second));
}

QPixmap symbolPixmap(const QString& name, int size, const QColor& color) {
    QPixmap pixmap = symbolIcon(name).pixmap(size, size);
    if (!color.isValid() || pixmap.isNull()) return pixmap;
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

QLabel* symbolLabel(const QString& name, int size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(symbolPixmap(name, size, color));
    label->setAccessibleName(QString());
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

QWidget* symbolLine(const QString& symbol, const QColor& color, const QString& text, QLabel** textLabel) {
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(symbolLabel(symbol, 14, color), 0, Qt::AlignTop);
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (color.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
    row->addWidget(label, 1);
    if (textLabel) *textLabel = label;
    return line;
}

ProblemLabel::ProblemLabel(const QString& message, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(symbolLabel("exclamationmark.circle.fill", 14, orange()), 0, Qt::AlignTop);
    text_ = new QLabel(message);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(text_, 1);
}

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
    auto* label = new QLabel(text);
    label->setWordWrap(wraps);
    setSecondary(label);
    return label;
}

FormSection::FormSection(const QString& header, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    header_ = new QLabel(header);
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

FormSection* sourceFileSection(const QString& fileName) {
    auto* section = new FormSection;
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(symbolLabel("film", 16));
    auto* name = new ElidedLabel(fileName);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    row->addWidget(name, 1);
    static_cast<QVBoxLayout*>(section->layout())->insertWidget(0, header);
    return section;
}

QWidget* scrollingForm(QVBoxLayout** column) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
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

} // namespace Quarlo
