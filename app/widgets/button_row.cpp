#include "widgets/button_row.h"

#include "common/text.h"
#include "widgets/keyboard_access.h"

#include <QKeySequence>
#include <QPushButton>

namespace Quarlo {

ButtonRow::ButtonRow(const QString& primaryTitle, QWidget* parent) : QDialogButtonBox(parent) {
    cancel_ = addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    makeEscapeButton(cancel_);
    cancel_->setAutoDefault(false);
    primary_ = addButton(primaryTitle, QDialogButtonBox::AcceptRole);
    primary_->setDefault(true);
    setFocusProxy(nullptr);
}

void ButtonRow::showEvent(QShowEvent* event) {
    QDialogButtonBox::showEvent(event);
    // The box makes its last added button its focus proxy, and Tab then takes the box itself for
    // a stop that lands on that button, passing over the buttons before it ("Cancel"). Each button
    // is a stop of its own.
    setFocusProxy(nullptr);
}

} // namespace Quarlo
