#include "settings/site_settings_context.h"

namespace Quarlo {

SiteSettingsContext::SiteSettingsContext(SiteSettings settings, bool credentialsMissing, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), credentialsMissing_(credentialsMissing) {}

void SiteSettingsContext::setCredentialsMissing(bool missing) {
    if (missing == credentialsMissing_) return;
    credentialsMissing_ = missing;
    Q_EMIT credentialsChanged();
}

void SiteSettingsContext::setSettings(SiteSettings settings) {
    if (settings == settings_) return;
    settings_ = std::move(settings);
    Q_EMIT settingsChanged();
}

} // namespace Quarlo
