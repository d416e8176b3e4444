// The embedding tab of a site's Site Settings window: which other sites may show the site's
// videos in a frame, and the sites whose own players may read its media; both are the
// embedding part of the site model's draft, saved by the pane's save bar.
#pragma once

#include "settings/site_pane.h"
#include "widgets/form_section.h"

#include <QPointer>

class QComboBox;
class QLabel;

namespace Quarlo {

class MissingTokenSection;
class OriginListEditor;
class OtherPlayersSection;
class SiteReadProblemSection;
class SiteSaveBar;
class SiteSaveProblemAlert;

// "Embeds": any site, the sites of a list, or no site; the list while it is in force.
class EmbedsSection : public FormSection {
    Q_OBJECT
public:
    explicit EmbedsSection(SiteModel* site, QWidget* parent = nullptr);
    QComboBox* picker() const { return picker_; }
    OriginListEditor* editor() const { return editor_; }
    QLabel* stateText() const { return stateText_; }
    QLabel* requestsText() const { return requestsText_; }

private:
    void refresh();

    QPointer<SiteModel> site_;
    QComboBox* picker_;
    OriginListEditor* editor_;
    QLabel* stateText_;
    QLabel* requestsText_;
};

class EmbeddingSettingsView : public SitePane {
    Q_OBJECT
public:
    EmbeddingSettingsView(SiteSettingsContext* context, SiteModel* site, QWidget* parent = nullptr);

    EmbedsSection* embeds() const { return embeds_; }
    OtherPlayersSection* otherPlayers() const { return otherPlayers_; }

private:
    void refresh();

    EmbedsSection* embeds_;
    OtherPlayersSection* otherPlayers_;
};

// The footer's text for the embed rules of the draft.
QString embedStateText(const EmbedSettings& embeds);

} // namespace Quarlo
