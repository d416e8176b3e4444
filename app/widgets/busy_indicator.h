// Small pieces of the settings forms' rows: the progress indicator that stands beside a button
// while its work runs, and a row of controls.
#pragma once

#include <QHBoxLayout>
#include <QProgressBar>
#include <QWidget>

class QTimer;

namespace Quarlo {

// An indeterminate bar of 16 by 10 points, hidden until shown.
QProgressBar* smallBusyIndicator(QWidget* parent = nullptr);

// A row that says work is under way: a turning spinner, 8 points, and `text` in the secondary
// style.
QWidget* loadingRow(const QString& text);

// The spinner of a row or a bar, 14 points across.
QWidget* busyIndicator();

// A widget holding a row without margins, its items 8 points apart; `row` gets the layout.
QWidget* controlRow(QHBoxLayout** row);

// A spinner: an arc of the text colour that turns while it shows (its timer runs only then).
class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(int diameter, QWidget* parent = nullptr);
    // The arc's start, in degrees; it moves on with each turn of the timer.
    int angle() const { return angle_; }
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* timer_;
    int angle_ = 90;
};

// The smallest spinner, 12 points across, for a placeholder no larger than a thumbnail; hidden
// until shown.
QWidget* miniBusyIndicator(QWidget* parent = nullptr);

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
