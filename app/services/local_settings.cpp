#include "services/local_settings.h"

#include "common/local_json.h"

namespace Quarlo {

namespace json = boost::json;

namespace {

const json::value* present(const json::object& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end() || found->value().is_null()) return nullptr;
    return &found->value();
}

std::optional<std::string> stringMember(const json::object& object, std::string_view key) {
    const auto* value = present(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return std::string(value->as_string());
}

std::optional<SiteSettings> siteMember(const json::object& object) {
    const auto* value = present(object, "site");
    if (!value) return std::nullopt;
    try {
        return SiteSettings::fromJson(*value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Visibility visibilityMember(const json::object& object) {
    auto text = stringMember(object, "lastVisibility");
    return text ? parseVisibility(*text).value_or(Visibility::public_) : Visibility::public_;
}

std::optional<LocalSite> readSite(const json::value& value) {
    if (!value.is_object()) return std::nullopt;
    const auto& object = value.as_object();
    auto id = stringMember(object, "id");
    auto settings = siteMember(object);
    if (!id || !settings) return std::nullopt;
    const auto* due = object.if_contains("catalogDue");
    return LocalSite{SiteID{*id}, std::move(*settings), visibilityMember(object),
                     stringMember(object, "lastCheckedAppVersion"), due && due->is_bool() && due->as_bool()};
}

std::optional<SiteID> idMember(const json::object& object, std::string_view key) {
    auto text = stringMember(object, key);
    if (!text) return std::nullopt;
    return SiteID{*text};
}

} // namespace

std::optional<LocalSite> LocalSettings::findSite(const SiteID& id) const {
    for (const auto& site : sites)
        if (site.id == id) return site;
    return std::nullopt;
}

void LocalSettings::replaceSite(const LocalSite& site) {
    for (auto& stored : sites) {
        if (stored.id == site.id) {
            stored = site;
            return;
        }
    }
}

bool LocalSettings::absorbEarlierSite() {
    if (!earlierSite) return false;
    auto earlier = std::move(*earlierSite);
    earlierSite.reset();
    for (const auto& site : sites) {
        if (site.settings.accountID == earlier.settings.accountID && site.settings.bucket == earlier.settings.bucket) {
            legacySite = site.id;
            return true;
        }
    }
    auto id = SiteID::make();
    sites.push_back(
        LocalSite{id, std::move(earlier.settings), earlier.lastVisibility, std::move(earlier.lastCheckedAppVersion)});
    legacySite = id;
    return true;
}

json::value LocalSettings::toJson() const {
    json::array siteArray;
    for (const auto& site : sites) {
        json::object object{{"id", site.id.toJson()},
                            {"site", site.settings.toJson()},
                            {"lastVisibility", toString(site.lastVisibility)}};
        if (site.lastCheckedAppVersion) object["lastCheckedAppVersion"] = *site.lastCheckedAppVersion;
        if (site.catalogDue) object["catalogDue"] = true;
        siteArray.push_back(std::move(object));
    }
    json::array libraries;
    for (const auto& id : lastOpenLibraries) libraries.push_back(id.toJson());
    json::object object{{"sites", std::move(siteArray)},
                        {"defaultUploadLimit", defaultUploadLimit.toJson()},
                        {"uploadTuning", uploadTuning.toJson()},
                        {"lastOpenLibraries", std::move(libraries)}};
    if (unfinishedSetup) object["unfinishedSetup"] = unfinishedSetup->toJson();
    if (legacySite) object["legacySite"] = legacySite->toJson();
    if (lastUploadRate) object["lastUploadRate"] = *lastUploadRate;
    return object;
}

LocalSettings LocalSettings::fromJson(const json::value& value) {
    LocalSettings settings;
    if (!value.is_object()) return settings;
    const auto& object = value.as_object();
    if (const auto* sites = present(object, "sites"); sites && sites->is_array())
        for (const auto& element : sites->as_array())
            if (auto site = readSite(element)) settings.sites.push_back(std::move(*site));
    settings.unfinishedSetup = idMember(object, "unfinishedSetup");
    settings.legacySite = idMember(object, "legacySite");
    if (const auto* limit = present(object, "defaultUploadLimit")) {
        try {
            settings.defaultUploadLimit = UploadLimit::fromJson(*limit);
        } catch (const std::exception&) {}
    }
    if (const auto* tuning = present(object, "uploadTuning"); tuning && tuning->is_object())
        settings.uploadTuning = UploadTuning::fromJson(*tuning);
    if (const auto* rate = present(object, "lastUploadRate"); rate && rate->is_number())
        settings.lastUploadRate = rate->to_number<double>();
    if (const auto* libraries = present(object, "lastOpenLibraries"); libraries && libraries->is_array()) {
        std::vector<SiteID> ids;
        bool allStrings = true;
        for (const auto& element : libraries->as_array()) {
            if (!element.is_string()) {
                allStrings = false;
                break;
            }
            ids.push_back(SiteID{std::string(element.as_string())});
        }
        if (allStrings) settings.lastOpenLibraries = std::move(ids);
    }
    if (auto earlier = siteMember(object))
        settings.earlierSite = LocalSite::Values{std::move(*earlier), visibilityMember(object),
                                                 stringMember(object, "lastCheckedAppVersion")};
    return settings;
}

} // namespace Quarlo
