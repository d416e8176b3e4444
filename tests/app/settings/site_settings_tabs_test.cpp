// The Site Settings window's sidebar: the nine tabs in order, the site tab first, and a selection
// that never goes empty.
#include "settings/site_settings_tabs.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace Quarlo;
using Tab = SiteSettingsTabs::Tab;

namespace {

std::map<Tab, QWidget*> namedPanes() {
    std::map<Tab, QWidget*> panes;
    for (const Tab tab : SiteSettingsTabs::allTabs()) {
        panes[tab] = new QWidget;
        panes[tab]->setObjectName(SiteSettingsTabs::title(tab));
    }
    return panes;
}

} // namespace

TEST(SiteSettingsTabs, StartAtTheSiteTabAndKeepOneTabSelected) {
    SiteSettingsTabs tabs(namedPanes());
    tabs.resize(720, 640);
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    QStringList titles;
    for (int row = 0; row < tabs.sidebar()->count(); ++row) titles << tabs.sidebar()->item(row)->text();
    EXPECT_EQ(titles, (QStringList{"Site", "Design", "Player", "Embedding", "Audio", "Collaborators", "Viewers",
                                   "Vimeo", "Cloudflare"}));
    EXPECT_EQ(tabs.tab(), Tab::site);
    EXPECT_EQ(tabs.detail()->currentWidget()->objectName(), "Site");

    // A click on a tab shows its pane.
    QListWidgetItem* player = tabs.sidebar()->item(2);
    QTest::mouseClick(tabs.sidebar()->viewport(), Qt::LeftButton, {}, tabs.sidebar()->visualItemRect(player).center());
    EXPECT_EQ(tabs.tab(), Tab::player);
    EXPECT_EQ(tabs.detail()->currentWidget()->objectName(), "Player");

    // A click below the last tab, or a cleared selection, keeps the tab and its pane.
    const QRect last = tabs.sidebar()->visualItemRect(tabs.sidebar()->item(tabs.sidebar()->count() - 1));
    const QPoint empty(last.center().x(), last.bottom() + 40);
    ASSERT_LT(empty.y(), tabs.sidebar()->viewport()->height());
    QTest::mouseClick(tabs.sidebar()->viewport(), Qt::LeftButton, {}, empty);
    tabs.sidebar()->clearSelection();
    EXPECT_EQ(tabs.tab(), Tab::player);
    ASSERT_EQ(tabs.sidebar()->selectedItems().size(), 1);
    EXPECT_EQ(tabs.sidebar()->selectedItems().front(), player);
    EXPECT_EQ(tabs.detail()->currentWidget()->objectName(), "Player");
}
