// The audio tab of a site's Site Settings window: the site's default audio loudness, the audio
// part of the site model's draft, saved by the pane's save bar.
#pragma once

#include "settings/site_pane.h"
#include "widgets/form_section.h"

class QLabel;

namespace Quarlo {

class AudioLoudnessPicker;
class MissingTokenSection;
class SiteReadProblemSection;
class SiteSaveBar;
class SiteSaveProblemAlert;

class AudioSettingsView : public SitePane {
    Q_OBJECT
public:
    AudioSettingsView(SiteSettingsContext* context, SiteModel* site, QWidget* parent = nullptr);

    FormSection* loudness() const { return loudness_; }
    AudioLoudnessPicker* picker() const { return picker_; }
    QLabel* hint() const { return hint_; }

private:
    void refresh();

    FormSection* loudness_;
    AudioLoudnessPicker* picker_;
    QLabel* hint_;
};

} // namespace Quarlo
