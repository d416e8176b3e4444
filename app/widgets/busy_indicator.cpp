#include "widgets/busy_indicator.h"

namespace Quarlo {

QProgressBar* smallBusyIndicator(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(16, 10);
    bar->setVisible(false);
    return bar;
}

QWidget* controlRow(QHBoxLayout** row) {
    auto* widget = new QWidget;
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    *row = layout;
    return widget;
}

} // namespace Quarlo
