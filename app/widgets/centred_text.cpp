#include "widgets/centred_text.h"

#include <algorithm>

namespace Quarlo {

CentredText::CentredText(const QString& text, int maximumWidth, QWidget* parent)
    : QWidget(parent), maximumWidth_(maximumWidth) {
    label_ = new QLabel(text, this);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int CentredText::heightForWidth(int width) const { return label_->heightForWidth(std::min(width, maximumWidth_)); }

QSize CentredText::sizeHint() const {
    const int width = std::min(maximumWidth_, label_->sizeHint().width());
    return QSize(width, heightForWidth(maximumWidth_));
}

QSize CentredText::minimumSizeHint() const { return QSize(0, heightForWidth(maximumWidth_)); }

void CentredText::resizeEvent(QResizeEvent*) {
    const int width = std::min(this->width(), maximumWidth_);
    label_->setGeometry((this->width() - width) / 2, 0, width, label_->heightForWidth(width));
    if (minimumHeight() != label_->heightForWidth(width)) updateGeometry();
}

QLabel* centredText(const QString& text, int maximumWidth) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    // A wrapped label centred in a column takes its whole height only at a known width.
    label->setFixedWidth(maximumWidth);
    label->setMinimumHeight(label->heightForWidth(maximumWidth));
    return label;
}

} // namespace Quarlo
