// The site's own folder "_quarlo/" at the bucket's root, whatever the site's folder path.
#pragma once

#include <string>

namespace QuarloCore::SiteFolder {

inline constexpr const char* path = "_quarlo/";

// "_quarlo/catalog.json".
inline const std::string& catalog() {
    static const std::string key = std::string(path) + "catalog.json";
    return key;
}

} // namespace QuarloCore::SiteFolder
