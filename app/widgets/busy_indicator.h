// Small pieces of the settings forms' rows: the progress indicator that stands beside a button
// while its work runs, and a row of controls.
#pragma once

#include <QHBoxLayout>
#include <QProgressBar>
#include <QWidget>

namespace Quarlo {

// An indeterminate bar of 16 by 10 points, hidden until shown.
QProgressBar* smallBusyIndicator(QWidget* parent = nullptr);

// A row that says work is under way: a small busy indicator, 8 points, and `text` in the
// secondary style.
QWidget* loadingRow(const QString& text);

// A widget holding a row without margins, its items 8 points apart; `row` gets the layout.
QWidget* controlRow(QHBoxLayout** row);

// The smallest indeterminate bar, 12 by 6 points, for a placeholder no larger than a thumbnail;
// hidden until shown.
QProgressBar* miniBusyIndicator(QWidget* parent = nullptr);

// An indeterminate bar on a rounded, translucent panel of the window's colour, `padding` points
// from its edges: laid over a picture while the next one loads. Hidden until shown.
class BusyPanel : public QWidget {
    Q_OBJECT
public:
    BusyPanel(int padding, double cornerRadius, QWidget* parent = nullptr);
    QProgressBar* indicator() const { return indicator_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double cornerRadius_;
    QProgressBar* indicator_;
};

} // namespace Quarlo
