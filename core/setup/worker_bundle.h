// The page Worker bundle: a directory with "manifest.json", the main module, the built-in page
// templates and the static assets, read and validated once; it builds what a deployment sends.
#pragma once

#include "cloudflare/worker_assets.h"
#include "cloudflare/workers.h"
#include "foundation/semantic_version.h"
#include "site/page_template.h"
#include "site/site_settings.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

class WorkerBundle {
public:
    static constexpr int format = 2;
    static constexpr std::uint64_t maximumAssetSize = 26214400;

    struct Manifest {
        int format = 0;
        SemanticVersion version;
        std::string compatibilityDate;
        std::string mainModule;
        std::string bucketBinding;
        std::string sessionsBinding;
        std::string challengeKeyBinding;
        std::optional<std::string> headers;
        bool operator==(const Manifest&) const = default;

        // Strict about the required keys; other keys are ignored.
        static Manifest fromJson(const boost::json::value& value);
    };

    // Reads and validates the directory; throws QuarloError::config with the bundle's texts.
    explicit WorkerBundle(std::filesystem::path directory);

    const std::filesystem::path& directory() const { return directory_; }
    const Manifest& manifest() const { return manifest_; }
    const std::vector<WorkerAsset>& assets() const { return assets_; }
    const SemanticVersion& version() const { return manifest_.version; }

    // "_headers", "_redirects", ".assetsignore"
    static const std::set<std::string, std::less<>>& ignoredAssetNames();
    // YYYY-MM-DD by form only.
    static bool isCompatibilityDate(std::string_view text);

    // directory/templates/<raw value>.html; none for custom.
    std::optional<std::filesystem::path> templateURL(SiteTemplate value) const;
    // The bucket, sessions and challenge-key bindings, in this order.
    std::vector<WorkerBinding> bindings(const std::string& bucketName, const std::string& namespaceID) const;
    // Reads the main module now and makes a new challenge key.
    WorkerScriptUpload scriptUpload(const std::string& bucketName, const std::string& namespaceID,
                                    std::optional<std::string> assetsJWT) const;
    Bytes mainModuleData() const;
    // Whether the deployed Worker's version ranks below the bundle's.
    bool isNewer(const DeployedWorker& deployed) const { return deployed.version < manifest_.version; }

    // The assets below `folder`, sorted by path; none when it does not exist.
    static std::vector<WorkerAsset> readAssets(const std::filesystem::path& folder);

    bool operator==(const WorkerBundle&) const = default;

private:
    std::filesystem::path directory_;
    Manifest manifest_;
    std::vector<WorkerAsset> assets_;
};

// The built-in template of the choice, read from the Worker bundle's "templates/" folder.
// Throws QuarloError::config when the bundle has no file for it; missing placeholders are listed,
// not refused.
PageTemplate builtInTemplate(const WorkerBundle& bundle, SiteTemplate choice);

} // namespace QuarloCore
