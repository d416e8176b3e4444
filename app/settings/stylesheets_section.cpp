#include "settings/stylesheets_section.h"

#include "common/formatting.h"
#include "common/list_format.h"
#include "common/text.h"
#include "widgets/busy_indicator.h"
#include "widgets/elided_label.h"

#include <QApplication>
#include <QClipboard>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Quarlo {

StylesheetField::StylesheetField(QWidget* parent) : QPlainTextEdit(parent) {
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(this, &QPlainTextEdit::blockCountChanged, this, &QWidget::updateGeometry);
    connect(document(), &QTextDocument::contentsChanged, this, &QWidget::updateGeometry);
}

int StylesheetField::heightForLines(int lines) const {
    const QMargins margins = contentsMargins();
    return lines * fontMetrics().lineSpacing() + static_cast<int>(2 * document()->documentMargin()) + margins.top() +
           margins.bottom() + 2 * frameWidth();
}

QSize StylesheetField::sizeHint() const {
    // The lines the text takes as laid out, one at least and four at most.
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    return {QPlainTextEdit::sizeHint().width(), heightForLines(std::clamp(lines, 1, 4))};
}

QSize StylesheetField::minimumSizeHint() const { return {80, heightForLines(1)}; }

void StylesheetField::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & Qt::ShiftModifier)) {
        Q_EMIT returnPressed();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

StylesheetsSection::StylesheetsSection(PageModel* page, QWidget* parent)
    : FormSection(tr("Stylesheets"), parent), page_(page) {
    QHBoxLayout* row = nullptr;
    QWidget* addRow = controlRow(&row);
    field_ = new StylesheetField;
    field_->setPlaceholderText(tr("Paste a <link> element or an address"));
    field_->setAccessibleName(tr("Add a stylesheet"));
    row->addWidget(field_, 1, Qt::AlignTop);
    busy_ = smallBusyIndicator();
    row->addWidget(busy_, 0, Qt::AlignTop);
    add_ = new QPushButton(tr("Add"));
    row->addWidget(add_, 0, Qt::AlignTop);
    FormSection::addRow(addRow);
    connect(add_, &QPushButton::clicked, this, &StylesheetsSection::add);
    connect(field_, &StylesheetField::returnPressed, this, &StylesheetsSection::add);
    connect(field_, &QPlainTextEdit::textChanged, this, &StylesheetsSection::update);

    addFooterText(tr("The pages load these stylesheets after their own styles, so a stylesheet can give the pages a "
                     "font, for example from Adobe Fonts, or change their look. Viewers connect to these sites. The "
                     "sign-in pages do not load them."));

    connect(page_, &PageModel::draftChanged, this, &StylesheetsSection::update);
    connect(page_, &PageModel::fontReadChanged, this, &StylesheetsSection::update);
    update();
}

void StylesheetsSection::add() {
    const QString text = field_->toPlainText().trimmed();
    if (text.isEmpty() || !page_) return;
    QPointer<StylesheetsSection> self(this);
    page_->addStylesheet(text.toStdString(), [self](bool added) {
        if (self && added) self->field_->clear();
    });
}

void StylesheetsSection::updateRows() {
    const auto& stylesheets = page_->draft().fonts.stylesheets;
    if (rowsShown_ && stylesheets == shown_) return;
    for (QWidget* widget : rowWidgets_) {
        form()->removeRow(widget);
    }
    rowWidgets_.clear();
    rows_.clear();
    const std::string locale = currentLocaleName();
    int at = 0;
    for (const auto& stylesheet : stylesheets) {
        QHBoxLayout* row = nullptr;
        QWidget* line = controlRow(&row);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* address = new ElidedLabel(qText(stylesheet.url));
        address->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The label shows a shortened text; copying gives the whole address.
        address->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(address, &QWidget::customContextMenuRequested, address, [address](const QPoint& at) {
            QMenu menu;
            menu.addAction(tr("Copy"), [address] { QApplication::clipboard()->setText(address->fullText()); });
            menu.exec(address->mapToGlobal(at));
        });
        texts->addWidget(address);
        QLabel* families = nullptr;
        if (!stylesheet.families.empty()) {
            families = secondaryLabel(qText(conjunctionList(stylesheet.families, locale)));
            families->setTextFormat(Qt::PlainText);
            setFontSize(families, families->font().pointSizeF() - 1);
            texts->addWidget(families);
        }
        row->addLayout(texts, 1);
        auto* remove = new QPushButton(tr("Remove"));
        const std::string url = stylesheet.url;
        connect(remove, &QPushButton::clicked, this, [this, url] {
            if (page_) page_->removeStylesheet(url);
        });
        row->addWidget(remove, 0, Qt::AlignTop);
        form()->insertRow(at++, line);
        rowWidgets_.push_back(line);
        rows_.push_back(Row{address, families, remove});
    }
    shown_ = stylesheets;
    rowsShown_ = true;
}

void StylesheetsSection::update() {
    if (!page_) return;
    updateRows();
    const auto& read = page_->fontRead();
    busy_->setVisible(read == PageModel::FontRead::stylesheets);
    add_->setEnabled(!read && !field_->toPlainText().trimmed().isEmpty());
}

} // namespace Quarlo
