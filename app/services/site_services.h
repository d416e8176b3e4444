// The services and stores of one site, and those of the whole application.
#pragma once

#include "services/site_storage.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Quarlo {

// The services are held, not called, here: a file that calls one includes its header.
class BatchRunService;
class BulkService;
class CatalogService;
class CredentialStore;
class LibraryService;
class LocalSettingsStore;
class PageService;
class PublishService;
class SetupService;
class SetupTokenStore;
class SiteMigration;
class ViewerService;
class VimeoSelectionStore;
class VimeoSyncService;
class VimeoTokenStore;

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
    std::shared_ptr<SiteMigration> migration; // null when no move is due
    SiteServicesFactory site;
};

} // namespace Quarlo
