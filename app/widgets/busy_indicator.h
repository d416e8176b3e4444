// Small pieces of the settings forms' rows: the progress indicator that stands beside a button
// while its work runs, and a row of controls.
#pragma once

#include <QHBoxLayout>
#include <QProgressBar>
#include <QWidget>

namespace Quarlo {

// An indeterminate bar of 16 by 10 points, hidden until shown.
QProgressBar* smallBusyIndicator(QWidget* parent = nullptr);

// A widget holding a row without margins, its items 8 points apart; `row` gets the layout.
QWidget* controlRow(QHBoxLayout** row);

} // namespace Quarlo
