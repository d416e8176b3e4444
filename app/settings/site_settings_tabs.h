// The content of a site's Site Settings window: a sidebar of the nine tabs and, beside it, the
// pane of the selected tab. The panes are given; this view only chooses which one shows.
#pragma once

#include <QListWidget>
#include <QStackedWidget>
#include <QString>
#include <QWidget>

#include <map>
#include <vector>

namespace Quarlo {

class SiteSettingsTabs : public QWidget {
    Q_OBJECT
public:
    enum class Tab { site, design, player, embedding, audio, collaborators, viewers, vimeo, cloudflare };
    static const std::vector<Tab>& allTabs();
    static QString title(Tab tab);
    static QString symbol(Tab tab);

    // One pane for every tab; the view takes them. It starts at the site tab.
    explicit SiteSettingsTabs(std::map<Tab, QWidget*> panes, QWidget* parent = nullptr);

    Tab tab() const { return tab_; }
    void setTab(Tab tab);
    QWidget* pane(Tab tab) const { return panes_.at(tab); }
    QListWidget* sidebar() const { return sidebar_; }
    QStackedWidget* detail() const { return detail_; }
    QSize sizeHint() const override { return QSize(720, 640); }

private:
    Tab tab_ = Tab::site;
    std::map<Tab, QWidget*> panes_;
    QListWidget* sidebar_;
    QStackedWidget* detail_;
};

} // namespace Quarlo
