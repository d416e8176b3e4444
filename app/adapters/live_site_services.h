// The live services of one site: its pipeline, library cache, adapters over the core library
// and the stores of its keychain items and defaults.
#pragma once

#include "adapters/live_endpoints.h"
#include "common/user_defaults.h"
#include "services/keychain.h"
#include "services/site_services.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace Quarlo {

// What the live factory builds a site's services from; `standard()` is the application's.
struct LiveSiteOptions {
    std::shared_ptr<KeychainBackend> keychain;
    std::shared_ptr<UserDefaults> defaults;
    std::filesystem::path appCaches;
    LiveEndpoints endpoints;
    std::optional<std::filesystem::path> workerDirectory;
    // Searched first for the media tools; none in the application.
    std::optional<std::filesystem::path> toolsDirectory;
    // Written into the batch-run records of the bulk and Vimeo runs.
    std::string computerName = "Linux computer";

    // The system keychain behind a dialog prompt, the standard defaults, the application's
    // caches folder, R2's and Cloudflare's addresses, the Worker in the resources and the
    // computer's host name.
    static LiveSiteOptions standard();
};

// Main thread; cannot fail.
SiteServices makeLiveSiteServices(const SiteID& id, bool isLegacySite);
SiteServices makeLiveSiteServices(const SiteID& id, bool isLegacySite, const LiveSiteOptions& options);

} // namespace Quarlo
