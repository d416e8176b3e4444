// The small progress indicator that stands beside a button while its work runs.
#pragma once

#include <QProgressBar>

namespace Quarlo {

// An indeterminate bar of 16 by 10 points, hidden until shown.
QProgressBar* smallBusyIndicator(QWidget* parent = nullptr);

} // namespace Quarlo
