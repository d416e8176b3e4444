#include "settings/other_players_section.h"

#include "common/text.h"
#include "settings/origin_list_editor.h"
#include "settings/site_model.h"

#include <algorithm>

namespace Quarlo {

OtherPlayersSection::OtherPlayersSection(SiteModel* site, QWidget* parent)
    : FormSection(tr("Other Players"), parent), site_(site) {
    editor_ = new OriginListEditor(
        [this](const WebOrigin& origin) {
            if (!site_) return;
            SiteModel::Draft draft = site_->draft();
            if (std::find(draft.mediaOrigins.begin(), draft.mediaOrigins.end(), origin) != draft.mediaOrigins.end())
                return;
            draft.mediaOrigins.push_back(origin);
            site_->setDraft(std::move(draft));
        },
        [this](const WebOrigin& origin) {
            if (!site_) return;
            SiteModel::Draft draft = site_->draft();
            draft.removeMediaOrigin(origin);
            site_->setDraft(std::move(draft));
        });
    addRow(editor_);
    footerText_ = addFooterText({});
    connect(site, &SiteModel::draftChanged, this, &OtherPlayersSection::refresh);
    connect(site, &SiteModel::hasSetupTokenChanged, this, &OtherPlayersSection::refresh);
    connect(site, &SiteModel::savingChanged, this, &OtherPlayersSection::refresh);
    refresh();
}

void OtherPlayersSection::refresh() {
    if (!site_) return;
    const bool hasToken = site_->hasSetupToken();
    editor_->update(site_->draft().mediaOrigins, hasToken && site_->saving() != SiteModel::Draft::Part::embedding);
    footerText_->setText(
        hasToken ? tr("A player of your own on one of these sites can read the video files. An embed does not need "
                      "this. A save of a change to this list asks you to allow the use of the token. When you add a "
                      "site, the save also clears the Cloudflare cache of the video files, so the next viewer of each "
                      "video can wait longer.")
                 : tr("A player of your own on one of these sites can read the video files. An embed does not need "
                      "this. A computer with the Cloudflare Account API Token can change this list."));
}

} // namespace Quarlo
