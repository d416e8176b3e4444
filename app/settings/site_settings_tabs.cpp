#include "settings/site_settings_tabs.h"

#include "common/text.h"
#include "widgets/symbols.h"

#include <QHBoxLayout>

namespace Quarlo {

const std::vector<SiteSettingsTabs::Tab>& SiteSettingsTabs::allTabs() {
    static const std::vector<Tab> tabs{Tab::site,          Tab::design,  Tab::player, Tab::embedding, Tab::audio,
                                       Tab::collaborators, Tab::viewers, Tab::vimeo,  Tab::cloudflare};
    return tabs;
}

QString SiteSettingsTabs::title(Tab tab) {
    switch (tab) {
    case Tab::site: return tr("Site");
    case Tab::design: return tr("Design");
    case Tab::player: return tr("Player");
    case Tab::embedding: return tr("Embedding");
    case Tab::audio: return tr("Audio");
    case Tab::collaborators: return tr("Collaborators");
    case Tab::viewers: return tr("Viewers");
    case Tab::vimeo: return tr("Vimeo");
    case Tab::cloudflare: return tr("Cloudflare");
    }
    return {};
}

QString SiteSettingsTabs::symbol(Tab tab) {
    switch (tab) {
    case Tab::site: return "globe";
    case Tab::design: return "paintbrush";
    case Tab::player: return "play.rectangle";
    case Tab::embedding: return "chevron.left.forwardslash.chevron.right";
    case Tab::audio: return "speaker.wave.2";
    case Tab::collaborators: return "person.2";
    case Tab::viewers: return "person.crop.circle.badge.checkmark";
    case Tab::vimeo: return "arrow.down.circle";
    case Tab::cloudflare: return "server.rack";
    }
    return {};
}

SiteSettingsTabs::SiteSettingsTabs(std::map<Tab, QWidget*> panes, QWidget* parent)
    : QWidget(parent), panes_(std::move(panes)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = new QListWidget;
    sidebar_->setFixedWidth(180);
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setIconSize(QSize(16, 16));
    sidebar_->setSpacing(1);
    sidebar_->setBackgroundRole(QPalette::Window);
    detail_ = new QStackedWidget;
    detail_->setMinimumHeight(460);
    for (const Tab tab : allTabs()) {
        auto* item = new QListWidgetItem(symbolIcon(symbol(tab)), title(tab));
        item->setData(Qt::UserRole, int(tab));
        sidebar_->addItem(item);
        QWidget* pane = panes_.count(tab) ? panes_.at(tab) : nullptr;
        if (!pane) pane = panes_[tab] = new QWidget;
        detail_->addWidget(pane);
    }
    auto* line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    row->addWidget(sidebar_);
    row->addWidget(line);
    row->addWidget(detail_, 1);
    setFixedWidth(720);
    setMinimumHeight(460);

    // Exactly one tab is selected at all times: clearing the selection selects the tab again.
    connect(sidebar_, &QListWidget::itemSelectionChanged, this, [this] {
        const auto selected = sidebar_->selectedItems();
        if (selected.isEmpty()) {
            sidebar_->item(int(tab_))->setSelected(true);
            return;
        }
        setTab(Tab(selected.front()->data(Qt::UserRole).toInt()));
    });
    sidebar_->setCurrentRow(0);
    detail_->setCurrentWidget(panes_.at(Tab::site));
}

void SiteSettingsTabs::setTab(Tab tab) {
    tab_ = tab;
    if (sidebar_->currentRow() != int(tab)) sidebar_->setCurrentRow(int(tab));
    detail_->setCurrentWidget(panes_.at(tab));
}

} // namespace Quarlo
