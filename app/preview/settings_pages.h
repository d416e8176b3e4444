// The pages of the settings windows in quarlo-preview: the application's Settings window by
// tab, each tab of a site's Site Settings window with its sheets and alerts, and the Upgrade
// window in each state of the site check; each is reached by driving the simulated site.
#pragma once

#include "common/window_id.h"
#include "services/local_settings.h"
#include "simulation/fake_setup_service.h"

#include <atomic>
#include <string>
#include <vector>

class QWidget;

namespace Quarlo {

class SiteWorkspace;

const std::vector<std::string>& settingsPages();
const std::vector<std::string>& siteSettingsPages();
const std::vector<std::string>& siteCheckPages();
// Whether the window offers the page.
bool offersSettingsPage(WindowID identifier, const std::string& page);
// Whether the page shows a computer that holds the Account API Token.
bool settingsPageHasSetupToken(WindowID identifier, const std::string& page);

// Adds the simulated site's account and, unless the page shows a failed read, its record.
void addPreviewSite(FakeSetupService::State& state, const LocalSite& site, const std::string& page);

// Moves the window one step towards the page; true once it shows. `slow` holds the simulated
// setup service's waits.
bool driveSettingsWindow(WindowID identifier, QWidget* window, SiteWorkspace* site, const std::string& page, int& step,
                         std::atomic<bool>& slow);

} // namespace Quarlo
