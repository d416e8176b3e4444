#include "setup/site_choice.h"

#include "common/names.h"
#include "platform/unicode.h"

#include <algorithm>

namespace Quarlo {

using QuarloCore::trimWhitespaceAndNewlines;

namespace {

const char* const chooseDomain = "Choose a domain.";

bool holds(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

SiteChoice::SiteChoice(SetupSession session, std::string accountID)
    : session(std::move(session)), accountID(std::move(accountID)) {}

void SiteChoice::applyOverview(Loadable<AccountOverview> read, const std::string& forAccount) {
    if (forAccount != accountID) return;
    overview = std::move(read);
    const AccountOverview* loaded = overview.value();
    if (!loaded) return;
    const auto names = bucketNames();
    bucket = BucketSelection::newBucket();
    newBucketName = SiteNames::suggestedBucketName(names);
    customDomains = Loadable<std::vector<ZoneHostname>>::loaded({});
    bucketSite = Loadable<BucketSite>::loaded(BucketSite{BucketSite::NoSite{}});
    developmentAddress.reset();
    media = MediaSelection::newHost();
    std::optional<CloudflareZone> zone;
    if (!loaded->zones.empty()) zone = loaded->zones.front();
    newMediaHost = HostnameEntry{"media", zone};
    pageHost = HostnameEntry{"watch", zone};
    if (holds(names, "quarlo-media")) {
        bucket = BucketSelection::named("quarlo-media");
        customDomains = Loadable<std::vector<ZoneHostname>>::loading();
        bucketSite = Loadable<BucketSite>::loading();
    }
}

void SiteChoice::applyBucketDetails(Loadable<std::vector<ZoneHostname>> domains, Loadable<BucketSite> site,
                                    const std::string& forBucket, std::optional<std::string> address) {
    if (bucket.existing != forBucket) return;
    customDomains = std::move(domains);
    bucketSite = std::move(site);
    developmentAddress = std::move(address);
    const auto* list = customDomains.value();
    media = list && !list->empty() ? MediaSelection::of(list->front()) : MediaSelection::newHost();
}

std::optional<CloudflareAccount> SiteChoice::account() const {
    for (const CloudflareAccount& account : session.accounts)
        if (account.id == accountID) return account;
    return std::nullopt;
}

std::optional<SiteChoice::AccountProblem> SiteChoice::accountProblem() const {
    using Kind = AccountProblem::Kind;
    if (overview.isLoading()) return AccountProblem{Kind::reading, {}};
    if (const auto* message = overview.failure()) return AccountProblem{Kind::failed, *message};
    const AccountOverview& loaded = *overview.value();
    if (std::holds_alternative<AccountOverview::R2NotEnabled>(loaded.buckets))
        return AccountProblem{Kind::r2NotEnabled, {}};
    if (loaded.zones.empty())
        return AccountProblem{loaded.hasZonesWithoutAccess ? Kind::noAccessibleDomains : Kind::noDomains, {}};
    return std::nullopt;
}

bool SiteChoice::isReadingBucket() const { return customDomains.isLoading() || bucketSite.isLoading(); }

std::optional<ZoneHostname> SiteChoice::zoneHostname(const Hostname& host) const {
    const AccountOverview* loaded = overview.value();
    if (!loaded) return std::nullopt;
    const auto zone = zoneOfHostname(host, loaded->zones);
    if (!zone) return std::nullopt;
    return ZoneHostname{host, *zone};
}

std::optional<std::string> SiteChoice::zoneProblem(const Hostname& host) const {
    if (zoneHostname(host)) return std::nullopt;
    return "The Cloudflare Account API Token cannot configure the domain of " + host.name() +
           ". Change the token in the dashboard, or choose a different bucket.";
}

std::optional<ZoneHostname> SiteChoice::mediaHostname() const {
    if (const SiteSettings* settings = foundSettings()) return zoneHostname(settings->mediaHost);
    if (media.existing) return media.existing;
    if (newMediaHost.zone) {
        const auto host = Hostname::withLabel(newMediaHost.label, newMediaHost.zone->name);
        if (host) return ZoneHostname{*host, *newMediaHost.zone};
    }
    return std::nullopt;
}

std::optional<std::string> SiteChoice::bucketSiteProblem() const {
    if (const BucketSite* site = bucketSite.value()) {
        if (std::holds_alternative<BucketSite::Unusable>(site->value))
            return std::string("Quarlo cannot use the settings of this bucket. A newer version of Quarlo can have "
                               "written them. Update Quarlo, or choose a different bucket.");
    } else if (const auto* message = bucketSite.failure()) {
        return "Quarlo cannot read the settings of this bucket. Try again, or choose a different bucket. (" + *message +
               ")";
    }
    return std::nullopt;
}

std::optional<std::string> SiteChoice::bucketProblem() const {
    if (auto problem = bucketSiteProblem()) return problem;
    if (bucket.existing) return std::nullopt;
    const auto name = trimWhitespaceAndNewlines(newBucketName);
    if (const auto problem = SiteNames::bucketProblem(name)) return problem->description();
    if (holds(bucketNames(), name))
        return std::string("A bucket with this name exists. To use it, choose \u201cUse an existing bucket\u201d.");
    return std::nullopt;
}

std::optional<std::string> SiteChoice::mediaHostProblem() const {
    if (const SiteSettings* settings = foundSettings()) return zoneProblem(settings->mediaHost);
    if (const auto* message = customDomains.failure()) return *message;
    if (!media.existing) {
        if (!newMediaHost.zone) return std::string(chooseDomain);
        if (const auto problem = SiteNames::hostnameLabelProblem(newMediaHost.label, newMediaHost.zone->name))
            return problem->description();
    }
    return std::nullopt;
}

std::optional<std::string> SiteChoice::pageHostProblem() const {
    if (const SiteSettings* settings = foundSettings()) return zoneProblem(settings->pageHost);
    if (!pageHost.zone) return std::string(chooseDomain);
    if (const auto problem = SiteNames::hostnameLabelProblem(pageHost.label, pageHost.zone->name))
        return problem->description();
    const auto page = Hostname::withLabel(pageHost.label, pageHost.zone->name);
    const auto mediaHost = mediaHostname();
    if (page && mediaHost && *page == mediaHost->hostname)
        return std::string("Use a hostname that is different from the media hostname.");
    return std::nullopt;
}

std::optional<SitePlan> SiteChoice::plan() const {
    const AccountOverview* loaded = overview.value();
    if (!loaded || !std::holds_alternative<AccountOverview::Available>(loaded->buckets) || loaded->zones.empty() ||
        customDomains.isLoading())
        return std::nullopt;
    if (bucketSite.isLoading()) return std::nullopt;
    if (bucketProblem() || mediaHostProblem() || pageHostProblem()) return std::nullopt;
    const auto mediaHost = mediaHostname();
    if (!mediaHost) return std::nullopt;
    const SiteSettings* settings = foundSettings();
    std::optional<ZoneHostname> page;
    if (settings) {
        page = zoneHostname(settings->pageHost);
    } else if (pageHost.zone) {
        if (const auto host = Hostname::withLabel(pageHost.label, pageHost.zone->name))
            page = ZoneHostname{*host, *pageHost.zone};
    }
    if (!page) return std::nullopt;
    const auto folder =
        settings ? std::optional<std::string>(settings->folderPath) : SiteNames::checkedFolderPath(folderPath);
    if (!folder) return std::nullopt;
    return SitePlan{accountID,
                    bucket.existing ? *bucket.existing : std::string(trimWhitespaceAndNewlines(newBucketName)),
                    *mediaHost, *page, *folder};
}

const SiteSettings* SiteChoice::foundSettings() const {
    const BucketSite* site = bucketSite.value();
    if (!site) return nullptr;
    const auto* found = std::get_if<BucketSite::Found>(&site->value);
    return found ? &found->settings : nullptr;
}

std::vector<std::string> SiteChoice::bucketNames() const {
    const AccountOverview* loaded = overview.value();
    if (!loaded) return {};
    const auto* available = std::get_if<AccountOverview::Available>(&loaded->buckets);
    return available ? available->names : std::vector<std::string>{};
}

} // namespace Quarlo
