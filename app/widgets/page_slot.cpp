#include "widgets/page_slot.h"

#include <QLayout>

namespace Quarlo {

void PageSlot::replace(QWidget* page, int pageCase, int variant) {
    if (page_) {
        page_->hide();
        owner_->layout()->removeWidget(page_);
        page_->deleteLater();
    }
    page_ = page;
    case_ = pageCase;
    variant_ = variant;
    owner_->layout()->addWidget(page);
    page->show();
}

} // namespace Quarlo
