// The live page service: the site's settings file, custom template, hosted font, stylesheets
// and player settings in the bucket, and the built-in templates of the Worker bundle.
#pragma once

#include "adapters/core_pipeline.h"
#include "library/library_cache.h"
#include "services/page_service.h"
#include "site/player_settings.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace Quarlo {

// The options of a player settings file, and the file with the options applied; every setting
// the options do not cover is kept.
PlayerOptions playerOptions(const QuarloCore::PlayerSettings& settings);
QuarloCore::PlayerSettings applied(const PlayerOptions& options, QuarloCore::PlayerSettings settings);

class CorePageService : public PageService {
public:
    CorePageService(std::shared_ptr<const CorePipeline> pipeline, std::optional<std::filesystem::path> workerDirectory,
                    std::shared_ptr<QuarloCore::LibraryCache> libraryCache)
        : workerDirectory(std::move(workerDirectory)), libraryCache(std::move(libraryCache)),
          pipeline_(std::move(pipeline)) {}

    const std::optional<std::filesystem::path> workerDirectory;
    const std::shared_ptr<QuarloCore::LibraryCache> libraryCache;

    Async<PageSettings> readPageSettings(BucketAccess access) override;
    Async<std::string> exportTemplate(PageTemplateChoice choice, BucketAccess access) override;
    Async<std::shared_ptr<PreparedFont>> prepareFont(PageFontSource source) override;
    Async<std::vector<PageStylesheet>> readStylesheet(std::string text) override;
    Async<PageSavedSite> savePage(PageSiteChanges changes, UploadTuning tuning, BucketAccess access) override;
    Async<PlayerOptions> savePlayerOptions(PlayerOptions read, PlayerOptions options, BucketAccess access) override;
    Async<void> resetPlayerFile(BucketAccess access) override;
    Async<std::optional<boost::urls::url>> latestPage(BucketAccess access) override;

private:
    std::shared_ptr<const CorePipeline> pipeline_;
};

} // namespace Quarlo
