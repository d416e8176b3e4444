#include "settings/site_pane.h"

#include "widgets/form_section.h"

#include <QShowEvent>
#include <QVBoxLayout>

namespace Quarlo {

SitePane::SitePane(SiteSettingsContext* context, SiteModel* site, QWidget* parent)
    : QWidget(parent), context_(context), site_(site) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(scrollingForm(&sections_), 1);
    foot_ = new QVBoxLayout;
    foot_->setContentsMargins(0, 0, 0, 0);
    foot_->setSpacing(0);
    layout->addLayout(foot_);
    connect(context, &SiteSettingsContext::settingsChanged, this, [this] {
        if (isVisible() && context_ && context_->settings().bucket != readBucket_) startRead();
    });
}

QWidget* SitePane::holding(QWidget* section) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(section);
    return holder;
}

void SitePane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) startRead();
}

void SitePane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) read_.cancel();
}

void SitePane::startRead() {
    read_.cancel();
    if (!context_ || !site_) return;
    readBucket_ = context_->settings().bucket;
    if (context_->credentialsMissing()) return;
    read_.start<void>(site_->read(), {});
}

} // namespace Quarlo
