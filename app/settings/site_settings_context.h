// What the panes of a site's settings windows see of the site beyond its models: whether this
// computer holds the site's R2 credentials, the settings stored on this computer, and the
// actions that open windows and addresses. The window's root keeps it up to date.
#pragma once

#include "common/window_id.h"
#include "services/site_values.h"

#include <QObject>
#include <QUrl>

#include <functional>

namespace Quarlo {

class SiteSettingsContext : public QObject {
    Q_OBJECT
public:
    explicit SiteSettingsContext(SiteSettings settings, bool credentialsMissing = false, QObject* parent = nullptr);

    // Observed; each change signal fires only when the value changed.
    bool credentialsMissing() const { return credentialsMissing_; }
    const SiteSettings& settings() const { return settings_; }
    void setCredentialsMissing(bool missing);
    void setSettings(SiteSettings settings);

    // "Set Up Again…": prepares the site's setup, then opens the setup window.
    std::function<void()> setUpAgain;
    // Opens the site's window of that identifier (the setup window without a value).
    std::function<void(WindowID)> openWindow;
    std::function<void(const QUrl&)> openURL;

Q_SIGNALS:
    void credentialsChanged();
    void settingsChanged();

private:
    SiteSettings settings_;
    bool credentialsMissing_;
};

} // namespace Quarlo
