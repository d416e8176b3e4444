#include "widgets/busy_indicator.h"
#include "widgets/form_section.h"

#include <QPainter>
#include <QVBoxLayout>

namespace Quarlo {

QProgressBar* smallBusyIndicator(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(16, 10);
    bar->setVisible(false);
    return bar;
}

QWidget* loadingRow(const QString& text) {
    QHBoxLayout* row = nullptr;
    QWidget* line = controlRow(&row);
    QProgressBar* indicator = smallBusyIndicator();
    indicator->setVisible(true);
    row->addWidget(indicator, 0, Qt::AlignVCenter);
    row->addWidget(secondaryLabel(text), 0, Qt::AlignVCenter);
    row->addStretch();
    return line;
}

QWidget* controlRow(QHBoxLayout** row) {
    auto* widget = new QWidget;
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    *row = layout;
    return widget;
}

QProgressBar* miniBusyIndicator(QWidget* parent) {
    QProgressBar* bar = smallBusyIndicator(parent);
    bar->setFixedSize(12, 6);
    return bar;
}

BusyPanel::BusyPanel(int padding, double cornerRadius, QWidget* parent) : QWidget(parent), cornerRadius_(cornerRadius) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    indicator_ = new QProgressBar;
    indicator_->setRange(0, 0);
    indicator_->setTextVisible(false);
    indicator_->setFixedSize(40, 10);
    layout->addWidget(indicator_);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setVisible(false);
}

void BusyPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.82);
    painter.setPen(Qt::NoPen);
    painter.setBrush(material);
    painter.drawRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
}

} // namespace Quarlo
