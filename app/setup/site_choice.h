// The choice page's state: the account, the bucket, the media and page host names and the
// folder of a new site, what was read from Cloudflare for them, the problem of each row, and
// the plan that a run carries out when nothing is missing or wrong.
#pragma once

#include "setup/setup_wizard_state.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Quarlo {

struct SiteChoice {
    struct HostnameEntry {
        std::string label; // as typed; may hold "." for a deeper host name
        std::optional<CloudflareZone> zone;
        bool operator==(const HostnameEntry&) const = default;
    };
    struct MediaSelection {
        // None for a new host name, else a custom domain of the bucket.
        std::optional<ZoneHostname> existing;
        bool operator==(const MediaSelection&) const = default;
        static MediaSelection newHost() { return {}; }
        static MediaSelection of(ZoneHostname host) { return {std::move(host)}; }
    };
    struct BucketSelection {
        // None for a new bucket, else the name of an existing one.
        std::optional<std::string> existing;
        bool operator==(const BucketSelection&) const = default;
        static BucketSelection newBucket() { return {}; }
        static BucketSelection named(std::string name) { return {std::move(name)}; }
    };
    struct AccountProblem {
        enum class Kind { reading, r2NotEnabled, noDomains, noAccessibleDomains, failed };
        Kind kind = Kind::reading;
        std::string message; // for `failed`
        bool operator==(const AccountProblem&) const = default;
    };

    SetupSession session;
    std::string accountID;
    Loadable<AccountOverview> overview = Loadable<AccountOverview>::loading();
    BucketSelection bucket;
    std::string newBucketName;
    Loadable<std::vector<ZoneHostname>> customDomains = Loadable<std::vector<ZoneHostname>>::loaded({});
    Loadable<BucketSite> bucketSite = Loadable<BucketSite>::loaded(BucketSite{BucketSite::NoSite{}});
    // The chosen existing bucket's public r2.dev address while that access is on, which setup
    // turns off; none for a new bucket, while reading, or when it could not be read.
    std::optional<std::string> developmentAddress;
    MediaSelection media;
    HostnameEntry newMediaHost{"media", std::nullopt};
    HostnameEntry pageHost{"watch", std::nullopt};
    std::string folderPath = "media";
    bool operator==(const SiteChoice&) const = default;

    SiteChoice(SetupSession session, std::string accountID);

    // Each takes a read only while the choice is still for that account or bucket.
    void applyOverview(Loadable<AccountOverview> overview, const std::string& accountID);
    void applyBucketDetails(Loadable<std::vector<ZoneHostname>> customDomains, Loadable<BucketSite> bucketSite,
                            const std::string& bucket, std::optional<std::string> developmentAddress = std::nullopt);

    std::optional<CloudflareAccount> account() const;
    std::optional<AccountProblem> accountProblem() const;
    bool isReadingBucket() const;
    // The host with the longest zone of the loaded overview that holds it.
    std::optional<ZoneHostname> zoneHostname(const Hostname& host) const;
    std::optional<std::string> zoneProblem(const Hostname& host) const;
    std::optional<ZoneHostname> mediaHostname() const;
    std::optional<std::string> bucketSiteProblem() const;
    std::optional<std::string> bucketProblem() const;
    std::optional<std::string> mediaHostProblem() const;
    std::optional<std::string> pageHostProblem() const;
    std::optional<SitePlan> plan() const;

private:
    // The settings that the chosen bucket holds, when it holds a site.
    const SiteSettings* foundSettings() const;
    // The names of the loaded overview's buckets; none otherwise.
    std::vector<std::string> bucketNames() const;
};

} // namespace Quarlo
