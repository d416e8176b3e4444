#include "bulk/bulk_pages.h"

#include "bulk/bulk_upload_model.h"
#include "common/text.h"
#include "widgets/bouncing_symbol.h"
#include "widgets/centred_text.h"
#include "widgets/form_section.h"
#include "widgets/symbols.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QShortcut>
#include <QVBoxLayout>

namespace Quarlo {

namespace {

QColor accent(const QWidget* widget) { return widget->palette().color(QPalette::Highlight); }

} // namespace

QWidget* busyIndicator(const QString& label, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(32, 32, 32, 32);
    outer->addStretch();
    auto* bar = new QProgressBar;
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(160);
    outer->addWidget(bar, 0, Qt::AlignHCenter);
    auto* text = new QLabel(label);
    text->setObjectName("busyLabel");
    text->setAlignment(Qt::AlignHCenter);
    setSecondary(text);
    outer->addSpacing(6);
    outer->addWidget(text, 0, Qt::AlignHCenter);
    outer->addStretch();
    return page;
}

void scaleFont(QWidget* widget, double factor, bool bold) {
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    widget->setFont(font);
}

void makeDefaultButton(QPushButton* button, QWidget* page) {
    button->setDefault(true);
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), page);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, button, [button] {
            if (button->isEnabled() && button->isVisible()) button->click();
        });
    }
}

QString openingText(const std::filesystem::path& sheet) {
    return tr("Opening \u201C%1\u201D\u2026").arg(qText(sheet.filename().string()));
}

BulkEmptyView::BulkEmptyView(BulkUploadModel* bulk, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 32, 32, 32);
    outer->addStretch();
    auto* column = new QVBoxLayout;
    column->setSpacing(14);
    symbol_ = new BouncingSymbol;
    column->addWidget(symbol_, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    auto* title = new QLabel(tr("Drop a Spreadsheet of Videos"));
    setFontSize(title, 17, true);
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* text = centredText(tr("Use a CSV or TSV file with one row for each video: its file, and a title and a "
                                "reference if you have them. LibreOffice Calc and Excel can export both."),
                             420);
    setSecondary(text);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    choose_ = new QPushButton(tr("Choose Spreadsheet\u2026"));
    choose_->setMinimumHeight(32);
    column->addWidget(choose_, 0, Qt::AlignHCenter);
    outer->addLayout(column);
    outer->addStretch();
    connect(choose_, &QPushButton::clicked, this, [bulk] { bulk->chooseSheet(); });
    showHighlight();
}

void BulkEmptyView::setDropTargeted(bool targeted) {
    if (targeted == isDropTargeted_) return;
    isDropTargeted_ = targeted;
    showHighlight();
    symbol_->bounce();
}

void BulkEmptyView::showHighlight() {
    symbol_->setPixmap(
        symbolPixmap("tablecells", 52, isDropTargeted_ ? accent(this) : palette().color(QPalette::PlaceholderText)));
    update();
}

void BulkEmptyView::paintEvent(QPaintEvent*) {
    // The drop zone, 24 points in from the window's edges.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF zone = QRectF(rect()).adjusted(24 + 1, 24 + 1, -24 - 1, -24 - 1);
    QPainterPath path;
    path.addRoundedRect(zone, 18, 18);
    QColor colour = accent(this);
    if (isDropTargeted_) {
        QColor fill = colour;
        fill.setAlphaF(0.08f);
        painter.fillPath(path, fill);
    } else {
        colour = palette().color(QPalette::PlaceholderText);
        colour.setAlphaF(colour.alphaF() * 0.45f);
    }
    QPen pen(colour, 2);
    pen.setDashPattern({4, 3}); // 8 points drawn, 6 left out, in units of the line width
    painter.setPen(pen);
    painter.drawPath(path);
}

BulkProblemView::BulkProblemView(BulkUploadModel* bulk, const BulkProblem& problem, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 32, 32, 32);
    outer->addStretch();
    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    column->addWidget(symbolLabel("exclamationmark.triangle.fill", 40, orange()), 0, Qt::AlignHCenter);
    title_ = new QLabel(qText(problem.title));
    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignHCenter);
    setFontSize(title_, 17, true);
    column->addWidget(title_, 0, Qt::AlignHCenter);
    message_ = centredText(qText(problem.message), 520);
    message_->setTextFormat(Qt::PlainText);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setSecondary(message_);
    column->addWidget(message_, 0, Qt::AlignHCenter);
    outer->addLayout(column);
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 12, 0, 0);
    actions->setSpacing(12);
    actions->addStretch();
    chooseAnother_ = new QPushButton(tr("Choose Another\u2026"));
    back_ = new QPushButton(tr("Back to the Spreadsheet"));
    for (QPushButton* button : {chooseAnother_, back_}) {
        button->setMinimumHeight(32);
        actions->addWidget(button);
    }
    makeDefaultButton(back_, this);
    actions->addStretch();
    outer->addLayout(actions);
    outer->addStretch();
    connect(chooseAnother_, &QPushButton::clicked, this, [bulk] { bulk->chooseSheet(); });
    connect(back_, &QPushButton::clicked, this, [bulk] { bulk->openAgain(); });
}

} // namespace Quarlo
