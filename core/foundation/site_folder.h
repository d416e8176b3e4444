// The site's own folder "_quarlo/" at the bucket's root, whatever the site's folder path, and
// the keys of the files in it. Each key is built once, on first use, and never changes.
#pragma once

#include <string>
#include <string_view>

namespace QuarloCore::SiteFolder {

// "_quarlo", without the "/".
inline const std::string& name() {
    static const std::string text = "_quarlo";
    return text;
}

// "_quarlo/".
inline const std::string& prefix() {
    static const std::string text = name() + "/";
    return text;
}

// prefix + fileName.
inline std::string key(std::string_view fileName) { return prefix() + std::string(fileName); }

// "_quarlo/site.json", the site settings file.
inline const std::string& siteSettings() {
    static const std::string text = key("site.json");
    return text;
}

// "_quarlo/player.json", the player settings file.
inline const std::string& playerSettings() {
    static const std::string text = key("player.json");
    return text;
}

// "_quarlo/template.html", the site's own page template.
inline const std::string& customTemplate() {
    static const std::string text = key("template.html");
    return text;
}

// "_quarlo/catalog.json", the catalogue of published videos.
inline const std::string& catalog() {
    static const std::string text = key("catalog.json");
    return text;
}

// "_quarlo/viewers/"; one record per viewer at viewers + id + ".json".
inline const std::string& viewers() {
    static const std::string text = key("viewers/");
    return text;
}

// "_quarlo/batch-run.json", the lease record of a running bulk upload or import.
inline const std::string& batchRun() {
    static const std::string text = key("batch-run.json");
    return text;
}

} // namespace QuarloCore::SiteFolder
