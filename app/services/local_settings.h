// What this computer keeps about its sites and its upload preferences: one JSON document in
// user defaults, read leniently.
#pragma once

#include "common/upload_limit.h"
#include "services/site_storage.h"
#include "services/site_values.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Quarlo {

struct LocalSite {
    // A site without its id, as the earlier single-site keys held it.
    struct Values {
        SiteSettings settings;
        Visibility lastVisibility = Visibility::public_;
        std::optional<std::string> lastCheckedAppVersion;
        bool operator==(const Values&) const = default;
    };

    SiteID id;
    SiteSettings settings;
    Visibility lastVisibility = Visibility::public_;
    std::optional<std::string> lastCheckedAppVersion;
    // A rebuild of the site's catalogue was asked for and has not yet landed: the next start
    // rebuilds it.
    bool catalogDue = false;
    bool operator==(const LocalSite&) const = default;
};

struct LocalSettings {
    std::vector<LocalSite> sites;
    std::optional<SiteID> unfinishedSetup;
    std::optional<SiteID> legacySite;
    UploadLimit defaultUploadLimit = UploadLimit::unlimited();
    UploadTuning uploadTuning;
    std::optional<double> lastUploadRate;
    std::vector<SiteID> lastOpenLibraries;
    std::optional<LocalSite::Values> earlierSite; // read, never written
    bool operator==(const LocalSettings&) const = default;

    // The first site with the id.
    std::optional<LocalSite> findSite(const SiteID& id) const;
    // Replaces the first site with the same id in place; nothing when there is none.
    void replaceSite(const LocalSite& site);
    // Turns the earlier flat site into an entry of `sites` (or attaches it to the site with
    // the same account and bucket) and names it `legacySite`; whether anything changed.
    bool absorbEarlierSite();

    boost::json::value toJson() const;
    // Never fails: whatever cannot be read takes its default.
    static LocalSettings fromJson(const boost::json::value& value);
};

} // namespace Quarlo
