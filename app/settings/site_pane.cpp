#include "settings/site_pane.h"

#include "settings/site_pane_sections.h"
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

void SitePane::addAccessSections() {
    missingToken_ = new MissingTokenSection(context_);
    readProblem_ = new SiteReadProblemSection(site_);
    readProblemHolder_ = holding(readProblem_);
    sections_->addWidget(missingToken_);
    sections_->addWidget(readProblemHolder_);
}

void SitePane::addSaveBar(SiteModel::Draft::Part part) {
    QPointer<SiteModel> held(site_);
    saveBar_ = new SiteSaveBar(site_, part, [held, part] {
        if (held) runToEnd(held->save(part));
    });
    foot_->addWidget(saveBar_);
    saveProblem_ = new SiteSaveProblemAlert(site_, this);
}

bool SitePane::showAccess() {
    const bool missing = context_ && context_->credentialsMissing();
    if (missingToken_) missingToken_->setVisible(missing);
    // The read problem shows itself only while the read has failed.
    if (readProblemHolder_) readProblemHolder_->setVisible(!missing);
    if (saveBar_) saveBar_->setVisible(!missing);
    return missing;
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
