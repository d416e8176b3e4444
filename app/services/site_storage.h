// Where one site keeps its local data on this computer: keychain items, caches folder and the
// user-defaults key of its Vimeo selections.
#pragma once

#include "platform/json_fwd.h"
#include "services/keychain.h"

#include <filesystem>
#include <string>
#include <vector>

namespace Quarlo {

// The identifier of a site on this computer; a lower-case UUID for every site made here.
struct SiteID {
    std::string value;
    bool operator==(const SiteID&) const = default;
    auto operator<=>(const SiteID&) const = default;

    // A new lower-case UUID.
    static SiteID make();
    // One JSON string.
    boost::json::value toJson() const;
    // QuarloCore::DecodingError for anything but a string.
    static SiteID fromJson(const boost::json::value& json);
};

struct SiteStorage {
    KeychainItem credentialsItem;
    KeychainItem setupTokenItem;
    KeychainItem vimeoTokenItem;
    std::filesystem::path cacheFolder;
    std::string vimeoSelectionsKey;
    bool operator==(const SiteStorage&) const = default;

    SiteStorage(KeychainItem credentials, KeychainItem setupToken, KeychainItem vimeoToken,
                std::filesystem::path cacheFolder, std::string vimeoSelectionsKey);
    // The names of the site: accounts "r2-credentials/", "setup-token/" and "vimeo-token/" + id
    // of service "quarlo", the folder caches/sites/id, the key "vimeoSelections/" + id.
    SiteStorage(const SiteID& id, const std::filesystem::path& appCaches);

    // "library-videos.json", "poster-thumbnails" and "vimeo-videos.json" in the cache folder.
    std::vector<std::filesystem::path> cacheFiles() const;
};

// $XDG_CACHE_HOME/com.zd41.quarlo, fixed on first use.
const std::filesystem::path& appCachesFolder();

} // namespace Quarlo

template <>
struct std::hash<Quarlo::SiteID> {
    std::size_t operator()(const Quarlo::SiteID& id) const noexcept { return std::hash<std::string>{}(id.value); }
};
