#include "settings/embedding_settings_view.h"

#include "common/text.h"
#include "settings/origin_list_editor.h"
#include "settings/other_players_section.h"
#include "settings/site_pane_sections.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace Quarlo {

using Part = SiteModel::Draft::Part;
using Sites = EmbedSettings::Sites;

QString embedStateText(const EmbedSettings& embeds) {
    const bool empty = embeds.origins.empty();
    switch (embeds.sites) {
    case Sites::any:
        return tr("Any site can show your videos in a frame. To get the embed code of a video, use Copy Embed Code in "
                  "the Library or in the edit window of the video.");
    case Sites::listed:
        return empty ? tr("No site can show your videos in a frame. Add a site, or choose Any Site.")
                     : tr("Only these sites can show your videos in a frame. To get the embed code of a video, use "
                          "Copy Embed Code in the Library or in the edit window of the video.");
    case Sites::noSite:
        return empty ? tr("No site can show your videos in a frame.")
                     : tr("No site can show your videos in a frame. Quarlo keeps your list of sites, so you can choose "
                          "Only These Sites again.");
    }
    return {};
}

EmbedsSection::EmbedsSection(SiteModel* site, QWidget* parent) : FormSection(tr("Embeds"), parent), site_(site) {
    picker_ = new QComboBox;
    picker_->addItem(tr("Any Site"), static_cast<int>(Sites::any));
    picker_->addItem(tr("Only These Sites"), static_cast<int>(Sites::listed));
    picker_->addItem(tr("None"), static_cast<int>(Sites::noSite));
    addRow(tr("Sites that can embed videos"), picker_);
    editor_ = new OriginListEditor(
        [this](const WebOrigin& origin) {
            if (!site_) return;
            SiteModel::Draft draft = site_->draft();
            auto& origins = draft.embeds.origins;
            if (std::find(origins.begin(), origins.end(), origin) != origins.end()) return;
            origins.push_back(origin);
            site_->setDraft(std::move(draft));
        },
        [this](const WebOrigin& origin) {
            if (!site_) return;
            SiteModel::Draft draft = site_->draft();
            std::erase(draft.embeds.origins, origin);
            site_->setDraft(std::move(draft));
        });
    addRow(editor_);
    stateText_ = addFooterText({});
    requestsText_ = addFooterText(
        tr("Each load of an embed or of a video page is one request to the page Worker. The Cloudflare Workers Free "
           "plan allows 100,000 requests each day. After that, Cloudflare can show an error in place of the pages "
           "until midnight UTC. A busy site can need the Workers Paid plan."));
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (!site_) return;
        SiteModel::Draft draft = site_->draft();
        draft.embeds.sites = static_cast<Sites>(picker_->itemData(index).toInt());
        site_->setDraft(std::move(draft));
    });
    connect(site, &SiteModel::draftChanged, this, &EmbedsSection::refresh);
    connect(site, &SiteModel::savingChanged, this, &EmbedsSection::refresh);
    refresh();
}

void EmbedsSection::refresh() {
    if (!site_) return;
    const EmbedSettings& embeds = site_->draft().embeds;
    const bool saving = site_->saving() == Part::embedding;
    picker_->setCurrentIndex(picker_->findData(static_cast<int>(embeds.sites)));
    picker_->setEnabled(!saving);
    editor_->setVisible(embeds.sites == Sites::listed);
    editor_->update(embeds.origins, !saving);
    stateText_->setText(embedStateText(embeds));
}

EmbeddingSettingsView::EmbeddingSettingsView(SiteSettingsContext* context, SiteModel* site, QWidget* parent)
    : SitePane(context, site, parent) {
    addAccessSections();
    embeds_ = new EmbedsSection(site);
    otherPlayers_ = new OtherPlayersSection(site);
    sections()->addWidget(embeds_);
    sections()->addWidget(otherPlayers_);
    sections()->addStretch(1);
    addSaveBar(Part::embedding);
    connect(context, &SiteSettingsContext::credentialsChanged, this, &EmbeddingSettingsView::refresh);
    connect(site, &SiteModel::savedChanged, this, &EmbeddingSettingsView::refresh);
    refresh();
}

void EmbeddingSettingsView::refresh() {
    if (!context_ || !site_) return;
    const bool shown = !showAccess() && site_->saved().has_value();
    embeds_->setVisible(shown);
    otherPlayers_->setVisible(shown);
}

} // namespace Quarlo
