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

} // namespace Quarlo
