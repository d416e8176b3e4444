#include "publish/publish_pickers.h"

#include "common/text.h"
#include "publish/publish_flow.h"
#include "publish/screen.h"
#include "widgets/form_section.h"
#include "widgets/symbols.h"

#include <QVBoxLayout>

namespace Quarlo {

UploadLimitPicker* flowUploadLimitPicker(const QString& title, PublishFlow* flow) {
    auto* picker = new UploadLimitPicker(title, flow->uploadLimit());
    QPointer<PublishFlow> bound(flow);
    QObject::connect(picker, &UploadLimitPicker::selectionChanged, picker, [bound](const UploadLimit& limit) {
        if (bound) bound->setUploadLimit(limit);
    });
    QObject::connect(flow, &PublishFlow::uploadLimitChanged, picker, [picker, bound] {
        if (bound) picker->setSelection(bound->uploadLimit());
    });
    return picker;
}

AudioLoudnessSection::AudioLoudnessSection(PublishFlow* workspace, const AudioLoudnessChoice& choice, QWidget* parent)
    : QWidget(parent), workspace_(workspace) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* section = new FormSection(tr("Audio"));
    column->addWidget(section);
    picker_ = new AudioLoudnessPicker(choice.selection, choice.siteDefault);
    picker_->setAccessibleName(tr("Audio loudness"));
    section->addRow(tr("Audio loudness"), picker_);
    hint_ = section->addFooterText(audioLoudnessHint(choice.selection));
    QLabel* warningText = nullptr;
    warning_ = symbolLine("exclamationmark.triangle.fill", orange(),
                          tr("This choice is not the site default, so this video may sound louder or quieter than the "
                             "other videos on the site."),
                          &warningText);
    section->footer()->addWidget(warning_);
    warning_->setVisible(choice.selection != choice.siteDefault);
    connect(picker_, &AudioLoudnessPicker::selectionChanged, this, [this](AudioLoudness loudness) {
        if (workspace_) workspace_->setAudioLoudness(loudness);
    });
}

void AudioLoudnessSection::setChoice(const AudioLoudnessChoice& choice) {
    picker_->setSelection(choice.selection);
    hint_->setText(audioLoudnessHint(choice.selection));
    warning_->setVisible(choice.selection != choice.siteDefault);
}

} // namespace Quarlo
