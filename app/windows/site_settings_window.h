// The roots of a site's settings windows: they make the panes from the site workspace's
// models and keep the panes' view of the site (its stored settings and credentials) up to date.
#pragma once

#include "common/window_id.h"
#include "settings/site_settings_context.h"
#include "settings/site_settings_tabs.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

namespace Quarlo {

class SiteWorkspace;

// A context that follows the workspace's stored settings and credentials.
SiteSettingsContext* makeSiteSettingsContext(SiteWorkspace* workspace, std::function<void(WindowID)> openWindow,
                                             std::function<void(const QUrl&)> openURL, QObject* parent);

// The content of the "site-check" window ("Upgrade") of a site.
QWidget* makeSiteCheckWindowContent(SiteWorkspace* workspace, std::function<void(WindowID)> openWindow,
                                    std::function<void(const QUrl&)> openURL);

// The content of the "site-settings" window of a site.
class SiteSettingsWindowRoot : public QWidget {
    Q_OBJECT
public:
    SiteSettingsWindowRoot(SiteWorkspace* workspace, std::function<void(WindowID)> openWindow,
                           std::function<void(const QUrl&)> openURL, QWidget* parent = nullptr);

    SiteSettingsTabs* tabs() const { return tabs_; }
    SiteSettingsContext* context() const { return context_; }
    // "Site Settings — " and the site's display name.
    QString windowTitleText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateTitle();

    QPointer<SiteWorkspace> workspace_;
    SiteSettingsContext* context_;
    SiteSettingsTabs* tabs_;
};

} // namespace Quarlo
