#include "widgets/retry_row.h"

#include "widgets/symbols.h"

#include <QHBoxLayout>

namespace Quarlo {

RetryRow::RetryRow(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    problem_ = new ProblemLabel(QString());
    row->addWidget(problem_, 1, Qt::AlignTop);
    tryAgain_ = new QPushButton(tr("Try Again"));
    tryAgain_->setAutoDefault(false);
    row->addWidget(tryAgain_, 0, Qt::AlignTop);
}

} // namespace Quarlo
