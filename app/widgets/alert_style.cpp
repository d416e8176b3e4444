#include "widgets/alert_style.h"

#include "widgets/symbols.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

namespace Quarlo {

namespace {

void makeHeading(QLabel* label) {
    QFont heading = label->font();
    heading.setBold(true);
    label->setFont(heading);
}

void spaceAsAlert(QGridLayout* grid) {
    grid->setContentsMargins(AlertStyle::margin, AlertStyle::margin, AlertStyle::margin, AlertStyle::margin);
    grid->setHorizontalSpacing(AlertStyle::symbolGap);
    grid->setVerticalSpacing(AlertStyle::rowSpacing);
}

} // namespace

AlertParts layOutAsAlert(QWidget* sheet, const QString& symbol, const QColor& color, const QString& heading) {
    auto* grid = new QGridLayout(sheet);
    spaceAsAlert(grid);
    AlertParts parts;
    parts.symbol = symbolLabel(symbol, AlertStyle::symbolSize, color);
    parts.symbol->setObjectName(QStringLiteral("alertSymbol"));
    grid->addWidget(parts.symbol, 0, 0, 2, 1, Qt::AlignTop);
    parts.heading = new QLabel(heading);
    parts.heading->setObjectName(QStringLiteral("alertHeading"));
    parts.heading->setTextFormat(Qt::PlainText);
    parts.heading->setWordWrap(true);
    makeHeading(parts.heading);
    grid->addWidget(parts.heading, 0, 1);
    parts.column = new QVBoxLayout;
    parts.column->setContentsMargins(0, 0, 0, 0);
    parts.column->setSpacing(AlertStyle::rowSpacing);
    grid->addLayout(parts.column, 1, 1);
    parts.buttons = new QHBoxLayout;
    parts.buttons->setContentsMargins(0, 0, 0, 0);
    parts.buttons->setSpacing(AlertStyle::buttonSpacing);
    parts.buttons->addStretch();
    grid->addLayout(parts.buttons, 2, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    // Room to spare goes under the heading, which stays beside the symbol.
    grid->setRowStretch(1, 1);
    return parts;
}

void styleAlert(QMessageBox* box) {
    // The kind of icon is kept: showing the symbol's picture leaves the box without one.
    static const char* const kind = "alertIcon";
    if (box->icon() != QMessageBox::NoIcon) box->setProperty(kind, static_cast<int>(box->icon()));
    const QVariant icon = box->property(kind);
    if (icon.isValid()) {
        switch (static_cast<QMessageBox::Icon>(icon.toInt())) {
        case QMessageBox::Warning:
            box->setIconPixmap(symbolPixmap("exclamationmark.triangle.fill", AlertStyle::symbolSize, orange()));
            break;
        case QMessageBox::Critical:
            box->setIconPixmap(symbolPixmap("xmark.octagon.fill", AlertStyle::symbolSize, failureRed()));
            break;
        case QMessageBox::Information:
        case QMessageBox::Question:
            box->setIconPixmap(
                symbolPixmap("info.circle.fill", AlertStyle::symbolSize, box->palette().color(QPalette::Highlight)));
            break;
        case QMessageBox::NoIcon: break;
        }
    }
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        spaceAsAlert(grid);
        // The box keeps a column of its own between the icon and the texts: that column is the gap
        // that the sheets keep, with no spacing on either side of it.
        for (int i = 0; i < grid->count(); ++i)
            if (QSpacerItem* indent = grid->itemAt(i)->spacerItem()) {
                indent->changeSize(AlertStyle::symbolGap, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
                grid->setHorizontalSpacing(0);
            }
        grid->invalidate();
    }
    if (auto* buttons = box->findChild<QDialogButtonBox*>(); buttons && buttons->layout())
        buttons->layout()->setSpacing(AlertStyle::buttonSpacing);
    if (auto* heading = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) makeHeading(heading);
}

} // namespace Quarlo
