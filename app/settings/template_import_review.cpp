#include "settings/template_import_review.h"

#include "common/formatting.h"
#include "common/list_format.h"
#include "common/text.h"
#include "widgets/alert_style.h"
#include "widgets/elided_label.h"
#include "widgets/form_section.h"
#include "widgets/keyboard_access.h"
#include "widgets/symbols.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Quarlo {

namespace {

QLabel* wrapping(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The rounded box behind the list of unknown texts: the window text at a faint opacity.
class FaintBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.05);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect(), 6, 6);
    }
};

} // namespace

TemplateImportReview::TemplateImportReview(PageModel* page, TemplateCandidate candidate, QWidget* parent)
    : QDialog(parent), page_(page), candidate_(std::move(candidate)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    // 440 points wide: the texts' column is 352 wide beside the symbol.
    setFixedWidth(AlertStyle::sheetWidth(352));
    const bool refusal = refuses();
    setWindowTitle(refusal ? tr("Quarlo Cannot Import This File") : tr("Check the Placeholders"));
    const std::string locale = currentLocaleName();

    const AlertParts parts = refusal ? layOutAsAlert(this, "xmark.octagon.fill", failureRed(), windowTitle())
                                     : layOutAsAlert(this, "exclamationmark.triangle.fill", orange(), windowTitle());
    title_ = parts.heading;
    QVBoxLayout* column = parts.column;

    auto* fileName = secondaryLabel(qText(candidate_.fileName), false);
    fileName->setTextFormat(Qt::PlainText);
    column->addWidget(fileName);

    if (refusal) {
        missing_ = wrapping(tr("The file does not contain %1. A page cannot play its video without them.")
                                .arg(qText(conjunctionList(candidate_.missingPlaceholders, locale))));
        column->addWidget(missing_);
    }

    if (!candidate_.unknownPlaceholders.empty()) {
        auto* block = new QWidget;
        auto* blockColumn = new QVBoxLayout(block);
        blockColumn->setContentsMargins(0, 0, 0, 0);
        blockColumn->setSpacing(6);
        blockColumn->addWidget(
            wrapping(tr("These texts look like placeholders, but they are not. They stay in the pages as they are.")));

        auto* list = new FaintBox;
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(8, 8, 8, 8);
        rows->setSpacing(2);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(font().pointSizeF());
        for (const auto& text : candidate_.unknownPlaceholders) {
            auto* row = new ElidedLabel(qText(text));
            row->setFont(mono);
            rows->addWidget(row);
        }
        rows->addStretch(1);
        unknown_ = new QScrollArea;
        unknown_->setWidgetResizable(true);
        unknown_->setFrameShape(QFrame::NoFrame);
        unknown_->setFocusPolicy(Qt::NoFocus);
        unknown_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        unknown_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        unknown_->viewport()->setAutoFillBackground(false);
        unknown_->setWidget(list);
        list->setAutoFillBackground(false);
        unknown_->setFixedHeight(std::min(120, list->sizeHint().height()));
        blockColumn->addWidget(unknown_);

        auto* all = secondaryLabel(tr("The placeholders are %1, with no spaces.")
                                       .arg(qText(conjunctionList(allPlaceholderMarkers(), locale))));
        all->setTextFormat(Qt::PlainText);
        setFontSize(all, all->font().pointSizeF() - 1);
        blockColumn->addWidget(all);
        column->addWidget(block);
    }

    QHBoxLayout* buttons = parts.buttons;
    if (refusal) {
        default_ = new QPushButton(tr("OK"));
        connect(default_, &QPushButton::clicked, this, [this] { reject(); });
    } else {
        cancel_ = new QPushButton(tr("Cancel"));
        makeEscapeButton(cancel_);
        cancel_->setAutoDefault(false);
        connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
        buttons->addWidget(cancel_);
        default_ = new QPushButton(tr("Use It Anyway"));
        connect(default_, &QPushButton::clicked, this, [this] { accept(); });
    }
    default_->setDefault(true);
    buttons->addWidget(default_);
}

void TemplateImportReview::done(int result) {
    // However the sheet closes, the review ends; only "Use It Anyway" takes the file.
    if (page_) {
        if (result == QDialog::Accepted && !refuses())
            page_->acceptImportReview();
        else
            page_->clearImportReview();
    }
    QDialog::done(result);
}

} // namespace Quarlo
