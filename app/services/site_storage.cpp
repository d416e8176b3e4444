#include "services/site_storage.h"

#include "foundation/decoding_error.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/unicode.h"

namespace Quarlo {

SiteID SiteID::make() { return SiteID{QuarloCore::lowercased(QuarloCore::randomUUID())}; }

boost::json::value SiteID::toJson() const { return boost::json::value(value); }

SiteID SiteID::fromJson(const boost::json::value& json) {
    if (!json.is_string())
        throw QuarloCore::DecodingError::typeMismatch(std::string("Expected a site id string but found ") +
                                                      QuarloCore::jsonKindName(json) + ".");
    return SiteID{std::string(json.as_string())};
}

SiteStorage::SiteStorage(KeychainItem credentials, KeychainItem setupToken, KeychainItem vimeoToken,
                         std::filesystem::path folder, std::string selectionsKey)
    : credentialsItem(std::move(credentials)), setupTokenItem(std::move(setupToken)),
      vimeoTokenItem(std::move(vimeoToken)), cacheFolder(std::move(folder)),
      vimeoSelectionsKey(std::move(selectionsKey)) {}

SiteStorage::SiteStorage(const SiteID& id, const std::filesystem::path& appCaches)
    : SiteStorage(KeychainItem{"quarlo", "r2-credentials/" + id.value},
                  KeychainItem{"quarlo", "setup-token/" + id.value}, KeychainItem{"quarlo", "vimeo-token/" + id.value},
                  appCaches / "sites" / id.value, "vimeoSelections/" + id.value) {}

std::vector<std::filesystem::path> SiteStorage::cacheFiles() const {
    return {cacheFolder / "library-videos.json", cacheFolder / "poster-thumbnails", cacheFolder / "vimeo-videos.json"};
}

const std::filesystem::path& appCachesFolder() {
    static const std::filesystem::path folder = QuarloCore::cachesDirectory();
    return folder;
}

} // namespace Quarlo
