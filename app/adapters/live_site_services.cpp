#include "adapters/live_site_services.h"

#include "adapters/core_batch_run_service.h"
#include "adapters/core_bulk_service.h"
#include "adapters/core_library_service.h"
#include "adapters/core_page_service.h"
#include "adapters/core_publish_service.h"
#include "adapters/core_viewer_service.h"
#include "adapters/core_vimeo_sync_service.h"
#include "adapters/worker_directory.h"
#include "common/computer_name.h"
#include "platform/files.h"
#include "stores/keychain_stores.h"
#include "stores/system_keychain.h"
#include "stores/user_presence.h"
#include "stores/vimeo_stores.h"

namespace Quarlo {

namespace Core = QuarloCore;

LiveSiteOptions LiveSiteOptions::standard() {
    LiveSiteOptions options;
    options.keychain = std::make_shared<SystemKeychain>(makeDialogUserPresencePrompt());
    options.defaults = UserDefaults::standard();
    options.appCaches = appCachesFolder();
    options.workerDirectory = workerDirectoryURL();
    // The name the batch-run records carry is the one the rest of the application shows.
    options.computerName = Quarlo::computerName();
    return options;
}

SiteServices makeLiveSiteServices(const SiteID& id, bool isLegacySite) {
    return makeLiveSiteServices(id, isLegacySite, LiveSiteOptions::standard());
}

SiteServices makeLiveSiteServices(const SiteID& id, bool isLegacySite, const LiveSiteOptions& options) {
    const SiteStorage storage(id, options.appCaches);
    const auto& keychain = options.keychain;

    auto pipeline = std::make_shared<CorePipeline>(options.endpoints);
    pipeline->toolsDirectory = options.toolsDirectory;
    pipeline->openUploads =
        std::make_shared<const Core::OpenUploadRecord>(storage.cacheFolder / Core::OpenUploadRecord::fileName);
    pipeline->pendingSwitches =
        std::make_shared<const Core::PendingSwitchRecord>(storage.cacheFolder / Core::PendingSwitchRecord::fileName);
    // One record for every site of this user: each change names its bucket.
    pipeline->pendingPosters =
        std::make_shared<const Core::PendingPosterRecord>(Core::dataDirectory() / Core::PendingPosterRecord::fileName);
    auto libraryCache =
        std::make_shared<Core::LibraryCache>(storage.cacheFolder / Core::LibraryCache::listFileName,
                                             storage.cacheFolder / Core::LibraryCache::thumbnailFolderName);
    auto vimeoVideos = std::make_shared<Core::VimeoVideoListStore>(storage.cacheFolder / "vimeo-videos.json");

    std::shared_ptr<SetupTokenStore> setupToken =
        std::make_shared<KeychainSetupTokenStore>(storage.setupTokenItem, keychain);
    if (isLegacySite)
        setupToken = std::make_shared<MovingSetupTokenStore>(
            setupToken, std::make_shared<KeychainSetupTokenStore>(KeychainItem{"quarlo", "setup-token"}, keychain));

    SiteServices services;
    services.publish = std::make_shared<CorePublishService>(pipeline);
    services.vimeoTokens = std::make_shared<KeychainVimeoTokenStore>(storage.vimeoTokenItem, keychain);
    services.vimeoSelections =
        std::make_shared<DefaultsVimeoSelectionStore>(options.defaults, storage.vimeoSelectionsKey);
    services.library = std::make_shared<CoreLibraryService>(pipeline, libraryCache);
    services.page = std::make_shared<CorePageService>(pipeline, options.workerDirectory, libraryCache);
    services.catalog = std::make_shared<CoreCatalogService>(pipeline, libraryCache);
    services.viewers = std::make_shared<CoreViewerService>(pipeline);
    services.credentials = std::make_shared<KeychainCredentialStore>(storage.credentialsItem, keychain);
    services.setupToken = std::move(setupToken);
    services.cacheFolder = storage.cacheFolder;
    services.bulk = std::make_shared<CoreBulkService>(pipeline, libraryCache, options.computerName);
    services.vimeo = std::make_shared<CoreVimeoSyncService>(pipeline, vimeoVideos, libraryCache, options.computerName);
    services.batchRuns = std::make_shared<CoreBatchRunService>(pipeline);
    return services;
}

} // namespace Quarlo
