#include "widgets/button_row.h"

#include "common/text.h"

#include <QKeySequence>
#include <QPushButton>

namespace Quarlo {

ButtonRow::ButtonRow(const QString& primaryTitle, QWidget* parent) : QDialogButtonBox(parent) {
    cancel_ = addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    cancel_->setShortcut(QKeySequence(Qt::Key_Escape));
    cancel_->setAutoDefault(false);
    primary_ = addButton(primaryTitle, QDialogButtonBox::AcceptRole);
    primary_->setDefault(true);
}

} // namespace Quarlo
