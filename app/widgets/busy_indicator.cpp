#include "widgets/busy_indicator.h"

#include "widgets/form_section.h"

#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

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
    row->addWidget(new BusySpinner(14), 0, Qt::AlignVCenter);
    // The text takes the rest of the row: a wrapping label left its own width would wrap
    // within a few words.
    row->addWidget(secondaryLabel(text), 1, Qt::AlignVCenter);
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

BusySpinner::BusySpinner(int diameter, QWidget* parent) : QWidget(parent) {
    setFixedSize(diameter, diameter);
    setAccessibleName(tr("In progress"));
    timer_ = new QTimer(this);
    timer_->setInterval(50);
    connect(timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 360 - 30) % 360;
        update();
    });
}

bool BusySpinner::isSpinning() const { return timer_->isActive(); }

void BusySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_->start();
}

void BusySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_->stop();
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double pen = std::max(1.5, width() / 8.0);
    const QRectF ring = QRectF(rect()).adjusted(pen / 2 + 0.5, pen / 2 + 0.5, -pen / 2 - 0.5, -pen / 2 - 0.5);
    QColor faint = palette().color(QPalette::WindowText);
    faint.setAlphaF(0.18);
    painter.setPen(QPen(faint, pen));
    painter.drawEllipse(ring);
    QPen arc(palette().color(QPalette::WindowText), pen);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    painter.drawArc(ring, angle_ * 16, 100 * 16);
}

QWidget* miniBusyIndicator(QWidget* parent) {
    auto* spinner = new BusySpinner(12, parent);
    spinner->setVisible(false);
    return spinner;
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

QWidget* busyIndicator() { return new BusySpinner(14); }

} // namespace Quarlo
