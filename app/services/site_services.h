// The services and stores of one site, and those of the whole application.
#pragma once

#include "services/batch_run_service.h"
#include "services/bulk_service.h"
#include "services/library_service.h"
#include "services/page_service.h"
#include "services/publish_service.h"
#include "services/setup_service.h"
#include "services/viewer_service.h"
#include "services/vimeo_sync_service.h"
#include "services/site_stores.h"
#include "services/local_settings.h"
#include "services/site_storage.h"
#include "services/vimeo_stores.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Quarlo {

class LocalSettingsStore;
class SiteMigration;

// Built once per site by the site-services factory and kept unchanged.
struct SiteServices {
    std::shared_ptr<PublishService> publish;
    std::shared_ptr<BulkService> bulk;
    std::shared_ptr<VimeoSyncService> vimeo;
    std::shared_ptr<VimeoTokenStore> vimeoTokens;
    std::shared_ptr<VimeoSelectionStore> vimeoSelections;
    std::shared_ptr<LibraryService> library;
    std::shared_ptr<PageService> page;
    std::shared_ptr<CatalogService> catalog;
    std::shared_ptr<ViewerService> viewers;
    std::shared_ptr<BatchRunService> batchRuns;
    std::shared_ptr<CredentialStore> credentials;
    std::shared_ptr<SetupTokenStore> setupToken;
    std::optional<std::filesystem::path> cacheFolder;
};

// Called on the main thread; the flag is true for the site of the earlier single-site setup.
using SiteServicesFactory = std::function<SiteServices(const SiteID&, bool isLegacySite)>;

// The services of the whole application, built by the application delegate at launch.
struct AppServices {
    std::shared_ptr<SetupService> setup;
    std::shared_ptr<LocalSettingsStore> settings;
    std::string computerName;
    std::string appVersion;
    std::shared_ptr<SiteMigration> migration;  // null when no move is due
    SiteServicesFactory site;
};

} // namespace Quarlo
