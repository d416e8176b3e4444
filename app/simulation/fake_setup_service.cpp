#include "simulation/fake_setup_service.h"

#include "platform/crypto.h"
#include "platform/unicode.h"
#include "platform/url_error.h"
#include "setup/quarlo_token_name.h"
#include "simulation/simulated_text.h"
#include "site/site_pages_changes.h"

#include <algorithm>

namespace Quarlo {

namespace {

std::string_view caseName(SetupStep step) {
    switch (step) {
    case SetupStep::account: return "account";
    case SetupStep::bucket: return "bucket";
    case SetupStep::dailyToken: return "dailyToken";
    case SetupStep::cors: return "cors";
    case SetupStep::mediaHostname: return "mediaHostname";
    case SetupStep::r2Dev: return "r2Dev";
    case SetupStep::privacyRule: return "privacyRule";
    case SetupStep::cacheRule: return "cacheRule";
    case SetupStep::sessions: return "sessions";
    case SetupStep::worker: return "worker";
    case SetupStep::pageHostname: return "pageHostname";
    case SetupStep::siteSettings: return "siteSettings";
    }
    return "";
}

// The first zone, in the account's order, whose name ends the host name.
ZoneHostname resolved(const Hostname& host, const std::vector<CloudflareZone>& zones) {
    for (const auto& zone : zones)
        if (host.name().ends_with(zone.name)) return ZoneHostname{host, zone};
    throw FakeSetupService::SimulatedError::noSuchAccount();
}

} // namespace

FakeSetupService::SimulatedError::SimulatedError(Case value, std::string payload)
    : case_(value), payload_(std::move(payload)) {
    switch (case_) {
    case Case::hostnameTaken:
        description_ = simulatedText(
            "%@ already has a DNS record. Choose a different name, or delete the record in the dashboard.", {payload_});
        break;
    case Case::domainOfOtherBucket:
        description_ = simulatedText("%@ is a custom domain of a different bucket.", {payload_});
        break;
    case Case::noSite: description_ = simulatedText("The bucket “%@” has no site settings.", {payload_}); break;
    case Case::tokenRefused:
        description_ = simulatedText("Cloudflare refused the token. Check that you copied the complete token value.");
        break;
    case Case::cannotMakeTokens:
        description_ = simulatedText("The Cloudflare Account API Token has no permission to make tokens.");
        break;
    case Case::corsFailed:
    case Case::siteUnreadable:
        description_ = simulatedText("Cloudflare returned 503 Service Unavailable. This failure is simulated.");
        break;
    case Case::noSuchAccount: description_ = simulatedText("The token cannot access this account."); break;
    case Case::invalidCode:
        description_ = simulatedText("This setup code is not valid. Check that you copied all of it.");
        break;
    case Case::siteUnwritable:
        description_ = simulatedText("The storage is busy. Try again later. This failure is simulated.");
        break;
    }
}

FakeSetupService::FakeSetupService(Configuration configuration, State state, SimulatedSleep sleep, WallClock now)
    : configuration_(std::move(configuration)), sleep_(std::move(sleep)), now_(std::move(now)),
      state_(std::move(state)) {}

std::string FakeSetupService::sha256Hex(std::string_view text) {
    return QuarloCore::hexEncode(QuarloCore::sha256(text));
}

std::string FakeSetupService::siteKey(std::string_view accountID, std::string_view bucket) {
    return std::string(accountID) + "|" + std::string(bucket);
}

std::string FakeSetupService::stepKey(std::string_view accountID, std::string_view bucket, SetupStep step) {
    return siteKey(accountID, bucket) + "|" + std::string(caseName(step));
}

Async<void> FakeSetupService::begin(const SetupToken* token) {
    co_await sleep_(configuration_.latency);
    {
        std::lock_guard lock(mutex_);
        if (state_.isOffline) throw QuarloCore::UrlError(QuarloCore::UrlError::Code::cannotFindHost);
    }
    if (token && QuarloCore::characterCount(token->value) < 20) throw SimulatedError::tokenRefused();
}

FakeSetupService::Account* FakeSetupService::findAccount(std::string_view accountID) {
    for (auto& account : state_.accounts)
        if (account.account.id == accountID) return &account;
    return nullptr;
}

bool FakeSetupService::refusesR2(std::string_view accountID, std::string_view place, const SetupToken& token) {
    std::lock_guard lock(mutex_);
    Account* account = findAccount(accountID);
    if (!account) throw SimulatedError::noSuchAccount();
    if (account->r2Enabled && token.value.find("nor2") == std::string::npos) return false;
    if (!state_.r2Refusals.insert(std::string(place) + "|" + std::string(accountID)).second) return false;
    if (state_.r2Refusals.contains("overview|" + std::string(accountID)) &&
        state_.r2Refusals.contains("run|" + std::string(accountID)))
        account->r2Enabled = true;
    return true;
}

std::pair<QuarloToken, R2Credentials> FakeSetupService::mintToken(std::string_view accountID, const std::string& name) {
    std::string display = name;
    if (const auto parsed = QuarloCore::QuarloTokenName::parse(name))
        display = tokenDisplayName(parsed->text, parsed->value == QuarloCore::QuarloTokenName::Case::invite
                                                     ? ProductTokenKind::invite
                                                     : ProductTokenKind::mac);
    const auto issued = now_();
    std::lock_guard lock(mutex_);
    const std::int64_t count = ++state_.tokenCount;
    const std::string hash = sha256Hex(name + " " + std::to_string(count));
    const std::string id = hash.substr(0, 32);
    QuarloToken token{id, display, issued};
    state_.tokens[std::string(accountID)].push_back(token);
    return {token, R2Credentials{id, id, hash, std::nullopt}};
}

std::string FakeSetupService::workerBundleVersion() { return configuration_.bundledWorkerVersion; }

Async<std::vector<CloudflareAccount>> FakeSetupService::accounts(SetupToken token) {
    co_await begin(&token);
    std::vector<CloudflareAccount> accounts;
    std::lock_guard lock(mutex_);
    for (const auto& account : state_.accounts) accounts.push_back(account.account);
    co_return accounts;
}

Async<AccountOverview> FakeSetupService::accountOverview(std::string accountID, SetupToken token) {
    co_await begin(&token);
    AccountOverview overview;
    std::vector<std::string> buckets;
    {
        std::lock_guard lock(mutex_);
        const Account* account = findAccount(accountID);
        if (!account) throw SimulatedError::noSuchAccount();
        if (token.value.find("nozone") != std::string::npos)
            overview.hasZonesWithoutAccess = !account->zones.empty();
        else
            overview.zones = account->zones;
        for (const auto& [name, domains] : account->buckets) buckets.push_back(name);
    }
    if (refusesR2(accountID, "overview", token)) {
        overview.buckets = AccountOverview::R2NotEnabled{};
    } else {
        std::sort(buckets.begin(), buckets.end());
        overview.buckets = AccountOverview::Available{std::move(buckets)};
    }
    co_return overview;
}

Async<std::vector<ZoneHostname>> FakeSetupService::bucketHostnames(std::string accountID, std::string bucket,
                                                                   SetupToken token) {
    co_await begin(&token);
    std::vector<ZoneHostname> hosts;
    {
        std::lock_guard lock(mutex_);
        const Account* account = findAccount(accountID);
        if (!account) throw SimulatedError::noSuchAccount();
        if (const auto found = account->buckets.find(bucket); found != account->buckets.end()) hosts = found->second;
    }
    std::stable_sort(hosts.begin(), hosts.end(), [](const ZoneHostname& a, const ZoneHostname& b) {
        return a.hostname.name() < b.hostname.name();
    });
    co_return hosts;
}

Async<BucketSite> FakeSetupService::bucketSite(std::string accountID, std::string bucket, SetupToken token) {
    co_await begin(&token);
    if (bucket.ends_with("-unreadable")) throw SimulatedError::siteUnreadable();
    if (bucket.ends_with("-newer")) co_return BucketSite{BucketSite::Unusable{}};
    std::lock_guard lock(mutex_);
    if (const auto found = state_.sites.find(siteKey(accountID, bucket)); found != state_.sites.end())
        co_return BucketSite{BucketSite::Found{found->second.settings}};
    co_return BucketSite{BucketSite::NoSite{}};
}

Async<std::optional<std::string>> FakeSetupService::bucketDevelopmentAddress(std::string accountID, std::string bucket,
                                                                             SetupToken token) {
    co_await begin(&token);
    std::lock_guard lock(mutex_);
    const Account* account = findAccount(accountID);
    if (!account) throw SimulatedError::noSuchAccount();
    if (!account->developmentAddresses.contains(bucket)) co_return std::nullopt;
    co_return "pub-" + sha256Hex(accountID + "/" + bucket).substr(0, 32) + ".r2.dev";
}

Async<SiteRecord> FakeSetupService::readSite(BucketAccess access) {
    co_await begin(nullptr);
    std::lock_guard lock(mutex_);
    const auto found = state_.sites.find(siteKey(access.site.accountID, access.site.bucket));
    if (found == state_.sites.end()) throw SimulatedError::noSite(access.site.bucket);
    co_return found->second;
}

Async<SitePlan> FakeSetupService::sitePlan(SiteSettings settings, SetupToken token) {
    co_await begin(&token);
    std::vector<CloudflareZone> zones;
    {
        std::lock_guard lock(mutex_);
        const Account* account = findAccount(settings.accountID);
        if (!account) throw SimulatedError::noSuchAccount();
        zones = account->zones;
    }
    co_return SitePlan{settings.accountID, settings.bucket, resolved(settings.mediaHost, zones),
                       resolved(settings.pageHost, zones), settings.folderPath};
}

Async<MediaAccess> FakeSetupService::checkMediaAccess(BucketAccess access,
                                                      std::function<void(std::string)> onProgress) {
    co_await begin(nullptr);
    const int waits = withState([](State& state) { return state.mediaAccessWaits; });
    const std::string waiting = simulatedText("Waiting for %@ to allow https://%@.",
                                              {access.site.mediaHost.name(), access.site.pageHost.name()});
    for (int wait = 0; wait < waits; ++wait) {
        if (onProgress) onProgress(waiting);
        co_await sleep_(configuration_.mediaAccessPoll);
    }
    std::lock_guard lock(mutex_);
    co_return state_.mediaAccess;
}

Async<SiteRecord> FakeSetupService::saveSitePages(SitePages read, SitePages pages, BucketAccess access) {
    co_await begin(nullptr);
    std::lock_guard lock(mutex_);
    state_.sitePagesRequests.push_back(pages);
    if (state_.failsSitePagesSaves) throw SimulatedError::siteUnwritable();
    const auto found = state_.sites.find(siteKey(access.site.accountID, access.site.bucket));
    if (found == state_.sites.end()) throw SimulatedError::noSite(access.site.bucket);
    auto& settings = found->second.settings;
    for (auto* title : {&read.homePage.title, &pages.homePage.title})
        *title = std::string(QuarloCore::trimWhitespaceAndNewlines(*title));
    const SitePages stored{settings.pagePath, settings.homePage, settings.embeds, settings.mediaOrigins,
                           settings.audioLoudness};
    const SitePages saved = QuarloCore::withPageChanges(stored, read, pages);
    settings.pagePath = saved.pagePath;
    settings.homePage = saved.homePage;
    settings.embeds = saved.embeds;
    settings.mediaOrigins = saved.mediaOrigins;
    settings.audioLoudness = saved.audioLoudness;
    co_return found->second;
}

Async<std::optional<std::string>> FakeSetupService::updateMediaOrigins(std::vector<WebOrigin> origins,
                                                                       std::vector<WebOrigin> added, BucketAccess,
                                                                       SetupToken token) {
    co_await begin(&token);
    std::lock_guard lock(mutex_);
    state_.corsRequests.push_back(CORSRequest{std::move(origins), std::move(added)});
    if (state_.failsNextCORSRequest) {
        state_.failsNextCORSRequest = false;
        throw SimulatedError::corsFailed();
    }
    co_return std::exchange(state_.nextCORSWarning, std::nullopt);
}

} // namespace Quarlo
