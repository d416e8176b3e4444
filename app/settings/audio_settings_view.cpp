#include "settings/audio_settings_view.h"

#include "common/text.h"
#include "settings/site_pane_sections.h"
#include "widgets/pickers.h"

#include <QLabel>
#include <QVBoxLayout>

namespace Quarlo {

using Part = SiteModel::Draft::Part;

AudioSettingsView::AudioSettingsView(SiteSettingsContext* context, SiteModel* site, QWidget* parent)
    : SitePane(context, site, parent) {
    addAccessSections();
    loudness_ = new FormSection;
    // No site default: the choices carry no mark.
    picker_ = new AudioLoudnessPicker(site->draft().audioLoudness, std::nullopt);
    loudness_->addRow(tr("Default audio loudness"), picker_);
    hint_ = loudness_->addFooterText({});
    loudness_->addFooterText(tr("New videos, bulk uploads and Vimeo syncs use this level. A single upload can choose a "
                                "different level. Published videos keep their level until you replace them."));
    sections()->addWidget(loudness_);
    sections()->addStretch(1);
    addSaveBar(Part::audio);

    connect(picker_, &AudioLoudnessPicker::selectionChanged, this, [this](AudioLoudness loudness) {
        if (!site_ || site_->draft().audioLoudness == loudness) return;
        SiteModel::Draft draft = site_->draft();
        draft.audioLoudness = loudness;
        site_->setDraft(std::move(draft));
    });
    connect(context, &SiteSettingsContext::credentialsChanged, this, &AudioSettingsView::refresh);
    connect(site, &SiteModel::savedChanged, this, &AudioSettingsView::refresh);
    connect(site, &SiteModel::draftChanged, this, &AudioSettingsView::refresh);
    connect(site, &SiteModel::savingChanged, this, &AudioSettingsView::refresh);
    refresh();
}

void AudioSettingsView::refresh() {
    if (!context_ || !site_) return;
    const bool missing = showAccess();
    loudness_->setVisible(!missing && site_->saved().has_value());
    const AudioLoudness loudness = site_->draft().audioLoudness;
    if (picker_->selection() != loudness) picker_->setSelection(loudness);
    hint_->setText(audioLoudnessHint(loudness));
    loudness_->setEnabled(site_->saving() != Part::audio);
}

} // namespace Quarlo
