// A problem in words with "Try Again" beside it: the row of a read that failed.
#pragma once

#include <QPushButton>
#include <QWidget>

namespace Quarlo {

class ProblemLabel;

class RetryRow : public QWidget {
    Q_OBJECT
public:
    explicit RetryRow(QWidget* parent = nullptr);
    ProblemLabel* problem() const { return problem_; }
    QPushButton* tryAgain() const { return tryAgain_; }

private:
    ProblemLabel* problem_;
    QPushButton* tryAgain_;
};

} // namespace Quarlo
