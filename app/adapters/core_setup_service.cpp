#include "adapters/core_setup_service.h"

#include "adapters/core_conversions.h"
#include "adapters/core_pipeline.h"
#include "adapters/worker_directory.h"
#include "cloudflare/cache_purge.h"
#include "cloudflare/cloudflare_api.h"
#include "cloudflare/cloudflare_error.h"
#include "common/text.h"
#include "foundation/bucket.h"
#include "foundation/error_description.h"
#include "foundation/quarlo_error.h"
#include "foundation/site_folder.h"
#include "library/iso8601_style.h"
#include "platform/errors.h"
#include "platform/task_group.h"
#include "platform/unicode.h"
#include "services/keychain.h"
#include "services/library_service.h"
#include "setup/daily_tokens.h"
#include "setup/media_access_check.h"
#include "setup/setup_code.h"
#include "setup/site_rules.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>

namespace Quarlo {

namespace Core = QuarloCore;

namespace {

QString translated(const char* text) { return tr(text); }

std::string filled(const char* text, const std::string& value) {
    return translated(text).replace(QStringLiteral("%@"), QString::fromStdString(value)).toStdString();
}

std::optional<std::chrono::system_clock::time_point> issuedDate(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    if (auto date = Core::iso8601Style().parse(*text)) return date;
    // Cloudflare may add a fraction of a second.
    const auto dot = text->find('.');
    if (dot == 19 && text->ends_with('Z')) return Core::iso8601Style().parse(text->substr(0, 19) + "Z");
    return std::nullopt;
}

CloudflareZone zone(const Core::CloudflareZone& zone) { return CloudflareZone{zone.id, zone.name}; }

std::vector<CloudflareZone> zones(const std::vector<Core::CloudflareZone>& all) {
    std::vector<CloudflareZone> converted;
    converted.reserve(all.size());
    for (const auto& each : all) converted.push_back(zone(each));
    return converted;
}

Core::SiteHostname siteHostname(const ZoneHostname& host) {
    return Core::SiteHostname{SetupConversion::coreHostname(host.hostname),
                              Core::CloudflareZone(host.zone.id, host.zone.name)};
}

std::vector<Core::WebOrigin> coreOrigins(const std::vector<WebOrigin>& origins) {
    std::vector<Core::WebOrigin> converted;
    converted.reserve(origins.size());
    for (const auto& origin : origins) converted.push_back(origin.core());
    return converted;
}

// Calls the operation and turns a refusal of the token into `refusal`.
template <class T, class F>
Async<T> refusingToken(F operation, CoreSetupError (*refusal)(const Core::CloudflareError&), bool status400) {
    std::exception_ptr failure;
    try {
        co_return co_await operation();
    } catch (const Core::CloudflareError& error) {
        if (error.isPermissionDenied() || (status400 && error.status == 400)) throw refusal(error);
        failure = std::current_exception();
    }
    std::rethrow_exception(failure);
}

} // namespace

// ---- Errors ----------------------------------------------------------------------------------

CoreSetupConversionError::CoreSetupConversionError(std::string name)
    : name_(std::move(name)),
      description_(filled("“%@” is not a hostname with a domain. Check the site settings in the bucket.", name_)) {}

CoreSetupError CoreSetupError::setupTokenRefused(const Core::CloudflareError& error) {
    return CoreSetupError(Case::setupTokenRefused, error.description());
}

CoreSetupError CoreSetupError::cannotMakeTokens(const Core::CloudflareError& error) {
    return CoreSetupError(Case::cannotMakeTokens, error.description());
}

CoreSetupError::CoreSetupError(Case value, std::string payload) : case_(value), payload_(std::move(payload)) {
    switch (case_) {
    case Case::setupTokenRefused:
        description_ =
            filled("Cloudflare refused the token. Check that you copied the complete token value. (%@)", payload_);
        break;
    case Case::cannotMakeTokens:
        description_ =
            filled("The Cloudflare Account API Token cannot make tokens. It needs the permission “Account API "
                   "Tokens Edit”. (%@)",
                   payload_);
        break;
    case Case::noSiteSettings:
        description_ = filled("The bucket “%@” has no site settings. Set up the site first.", payload_);
        break;
    case Case::noZone:
        description_ =
            filled("The Cloudflare Account API Token cannot find the zone of %@. Check that the zone is in the "
                   "account, and that the token can read it.",
                   payload_);
        break;
    }
}

// ---- Conversions -----------------------------------------------------------------------------

namespace SetupConversion {

Core::Hostname coreHostname(const Hostname& host) {
    auto core = Core::Hostname::make(host.name());
    if (!core) throw CoreSetupConversionError::hostname(host.name());
    return *std::move(core);
}

Hostname hostname(const Core::Hostname& host) {
    auto converted = Hostname::parse(host.name());
    if (!converted) throw CoreSetupConversionError::hostname(host.name());
    return *std::move(converted);
}

Core::APIToken pastedToken(const PastedToken& token) {
    return Core::APIToken{std::string(Core::trimWhitespaceAndNewlines(token.value))};
}

R2Credentials credentials(const Core::DailyToken& token) {
    R2Credentials converted{token.tokenID(), token.tokenID(), token.credentials.secretAccessKey, std::nullopt};
    if (token.value) converted.token = token.value->value;
    return converted;
}

Core::DailyToken dailyToken(const R2Credentials& credentials) {
    std::optional<Core::APIToken> value;
    if (credentials.token) value = Core::APIToken{*credentials.token};
    return Core::DailyToken(Core::S3Credentials{credentials.accessKeyID, credentials.secretAccessKey},
                            std::move(value));
}

Core::DailyTokenSource dailyTokenSource(const DailyTokenSource& source) {
    return std::visit(
        [](const auto& value) -> Core::DailyTokenSource {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, DailyTokenSource::Create>)
                return Core::DailyTokenSource::create(value.macName);
            else if constexpr (std::is_same_v<T, DailyTokenSource::Pasted>)
                return Core::DailyTokenSource::pastedToken(pastedToken(value.token));
            else if constexpr (std::is_same_v<T, DailyTokenSource::Stored>)
                return Core::DailyTokenSource::stored(dailyToken(value.credentials));
            else
                return Core::DailyTokenSource::replace(dailyToken(value.credentials), value.macName);
        },
        source.value);
}

SetupStep step(Core::SetupStep step) {
    const auto position = std::find(std::begin(Core::allSetupSteps), std::end(Core::allSetupSteps), step) -
                          std::begin(Core::allSetupSteps);
    return allSetupSteps().at(static_cast<std::size_t>(position));
}

DashboardTask task(const Core::DashboardTask& task) {
    DashboardTask::Kind kind = DashboardTask::EnableR2{};
    switch (task.kind.value) {
    case Core::DashboardTask::Kind::Case::enableR2: kind = DashboardTask::EnableR2{}; break;
    case Core::DashboardTask::Kind::Case::createDailyToken: {
        const auto& request = *task.kind.request;
        kind =
            DashboardTask::CreateDailyToken{ManualTokenRequest{request.accountID, request.bucket, request.permission}};
        break;
    }
    case Core::DashboardTask::Kind::Case::freeRuleSlot:
        kind = DashboardTask::FreeRuleSlot{task.kind.phase == Core::RulesetPhase::cacheSettings
                                               ? DashboardTask::ZoneRuleList::cacheRules
                                               : DashboardTask::ZoneRuleList::customRules};
        break;
    }
    return DashboardTask{std::move(kind), task.message, std::string(task.url.buffer())};
}

SetupStatus status(const Core::SetupStatus& status) {
    using C = Core::SetupStatus::Case;
    switch (status.value) {
    case C::pending: return SetupStatus::pending();
    case C::toDo: return {SetupStatus::ToDo{status.text}};
    case C::running: return {SetupStatus::Running{status.text}};
    case C::done: return {SetupStatus::Done{status.text}};
    case C::alreadyInPlace: return {SetupStatus::AlreadyInPlace{status.text}};
    case C::failed: return SetupStatus::failed(status.text);
    case C::needsDashboard:
        if (status.task) return {SetupStatus::NeedsDashboard{task(*status.task)}};
        return SetupStatus::failed(status.message());
    }
    return SetupStatus::pending();
}

SetupStepReport report(const Core::SetupStepReport& report) {
    return SetupStepReport{step(report.step), status(report.status)};
}

SetupReport report(const Core::SetupReport& report) {
    SetupReport converted;
    converted.steps.reserve(report.steps.size());
    for (const auto& each : report.steps) converted.steps.push_back(SetupConversion::report(each));
    if (report.dailyToken) converted.dailyToken = credentials(*report.dailyToken);
    return converted;
}

SiteSettings siteSettings(const Core::SiteSettings& settings, std::string accountID, std::string bucket) {
    // The host names first, so that a refused one gets the setup's text.
    hostname(settings.mediaHost);
    hostname(settings.pageHost);
    return fromCore(settings, std::move(accountID), std::move(bucket));
}

Core::SitePages sitePages(const SitePages& pages) {
    const auto& home = pages.homePage;
    return Core::SitePages(pages.pagePath,
                           Core::HomePageSettings(home.isPublic, home.title, home.showsSearch,
                                                  static_cast<Core::HomePageSettings::Sort>(home.sort),
                                                  static_cast<Core::HomePageSettings::PosterSize>(home.posterSize)),
                           Core::EmbedSettings(static_cast<Core::EmbedSettings::Sites>(pages.embeds.sites),
                                               coreOrigins(pages.embeds.origins)),
                           coreOrigins(pages.mediaOrigins), toCore(pages.audioLoudness));
}

} // namespace SetupConversion

// ---- The service -----------------------------------------------------------------------------

CoreSetupService::CoreSetupService(std::filesystem::path workerDirectory, std::shared_ptr<Core::UrlSession> session,
                                   Core::SiteSetupOptions options, boost::urls::url cloudflareBaseURL,
                                   MediaCheckTimes mediaCheck)
    : workerDirectory(std::move(workerDirectory)), session(std::move(session)), options(std::move(options)),
      cloudflareBaseURL(std::move(cloudflareBaseURL)), mediaCheck(mediaCheck) {}

Core::CloudflareAPI CoreSetupService::api(const std::string& token) const {
    return Core::CloudflareAPI(token, session, cloudflareBaseURL);
}

std::shared_ptr<Core::Bucket> CoreSetupService::bucket(const std::string& accountID, const std::string& bucket,
                                                       const R2Credentials& credentials) const {
    return options.makeBucket(Core::BucketLocation{accountID, bucket},
                              Core::S3Credentials{credentials.accessKeyID, credentials.secretAccessKey});
}

std::shared_ptr<Core::Bucket> CoreSetupService::bucket(const BucketAccess& access) const {
    return bucket(access.site.accountID, access.site.bucket, access.credentials);
}

Core::WorkerBundle CoreSetupService::workerBundle() {
    std::lock_guard lock(mutex_);
    if (!bundle_) {
        try {
            bundle_.emplace(Core::WorkerBundle(workerDirectory));
        } catch (...) {
            bundle_.emplace(std::current_exception());
        }
    }
    if (const auto* failure = std::get_if<std::exception_ptr>(&*bundle_)) std::rethrow_exception(*failure);
    return std::get<Core::WorkerBundle>(*bundle_);
}

std::string CoreSetupService::workerBundleVersion() {
    try {
        return workerBundle().version().description();
    } catch (...) {
        return translated("Unknown").toStdString();
    }
}

Async<Core::SiteSettings> CoreSetupService::storedSettings(std::shared_ptr<Core::Bucket> bucket,
                                                           std::string name) const {
    auto stored = co_await Core::SiteSettings::read(std::move(bucket));
    if (!stored) throw CoreSetupError::noSiteSettings(std::move(name));
    co_return *std::move(stored);
}

Async<std::vector<CloudflareAccount>> CoreSetupService::accounts(SetupToken token) {
    const Core::CloudflareAPI client = api(token.value);
    const auto all = co_await refusingToken<std::vector<Core::CloudflareAccount>>(
        [&client]() { return client.accounts(); }, &CoreSetupError::setupTokenRefused, true);
    std::vector<CloudflareAccount> converted;
    converted.reserve(all.size());
    for (const auto& account : all) converted.push_back(CloudflareAccount{account.id, account.name});
    co_return converted;
}

Async<AccountOverview> CoreSetupService::accountOverview(std::string accountID, SetupToken token) {
    const Core::CloudflareAPI client = api(token.value);
    Core::ZoneAccess access;
    std::optional<std::vector<Core::R2Bucket>> buckets;
    std::vector<Core::Task> listings;
    listings.push_back([&]() -> Async<void> { access = co_await client.zoneAccess(accountID); });
    listings.push_back([&]() -> Async<void> {
        try {
            buckets = co_await client.r2Buckets(accountID);
        } catch (const Core::CloudflareError& error) {
            if (!error.has(Core::CloudflareError::Code::r2NotEnabled)) throw;
        }
    });
    co_await Core::runAll(std::move(listings));

    AccountOverview overview;
    overview.zones = zones(access.configurable);
    std::stable_sort(overview.zones.begin(), overview.zones.end(),
                     [](const CloudflareZone& a, const CloudflareZone& b) { return a.name < b.name; });
    overview.hasZonesWithoutAccess = !access.other.empty();
    if (buckets) {
        AccountOverview::Available available;
        for (const auto& bucket : *buckets) available.names.push_back(bucket.name);
        std::sort(available.names.begin(), available.names.end());
        overview.buckets = std::move(available);
    } else {
        overview.buckets = AccountOverview::R2NotEnabled{};
    }
    co_return overview;
}

Async<std::vector<ZoneHostname>> CoreSetupService::bucketHostnames(std::string accountID, std::string bucket,
                                                                   SetupToken token) {
    const Core::CloudflareAPI client = api(token.value);
    const auto domains = co_await client.r2CustomDomains(accountID, bucket);
    std::optional<std::vector<CloudflareZone>> accountZones;
    std::vector<ZoneHostname> hosts;
    for (const auto& domain : domains) {
        auto host = Hostname::parse(domain.domain);
        if (!host) continue;
        std::optional<CloudflareZone> found;
        if (domain.zoneID && !domain.zoneID->empty() && domain.zoneName && !domain.zoneName->empty()) {
            found = CloudflareZone{*domain.zoneID, Core::lowercased(*domain.zoneName)};
        } else {
            if (!accountZones) accountZones = zones(co_await client.zones(accountID));
            found = zoneOfHostname(*host, *accountZones);
        }
        if (found) hosts.push_back(ZoneHostname{*std::move(host), *std::move(found)});
    }
    std::stable_sort(hosts.begin(), hosts.end(), [](const ZoneHostname& a, const ZoneHostname& b) {
        return a.hostname.name() < b.hostname.name();
    });
    co_return hosts;
}

Async<BucketSite> CoreSetupService::bucketSite(std::string accountID, std::string bucket, SetupToken token) {
    const Core::CloudflareAPI client = api(token.value);
    const auto data = co_await client.r2Object(accountID, bucket, Core::SiteFolder::siteSettings());
    if (!data) co_return BucketSite{BucketSite::NoSite{}};
    try {
        co_return BucketSite{
            BucketSite::Found{SetupConversion::siteSettings(Core::SiteSettings::decode(*data), accountID, bucket)}};
    } catch (...) {
        // A file this version cannot read, or host names it does not accept.
    }
    co_return BucketSite{BucketSite::Unusable{}};
}

Async<std::optional<std::string>> CoreSetupService::bucketDevelopmentAddress(std::string accountID, std::string bucket,
                                                                             SetupToken token) {
    const Core::CloudflareAPI client = api(token.value);
    const Core::R2ManagedDomain managed = co_await client.r2ManagedDomain(accountID, bucket);
    if (!managed.enabled) co_return std::nullopt;
    co_return managed.domain.value_or(std::string(Core::r2DevelopmentDomain));
}

Async<SetupReport> CoreSetupService::setUp(SetupRequest request, SetupToken token,
                                           std::function<void(SetupStepReport)> onStep,
                                           std::function<Async<void>(R2Credentials)> onDailyToken) {
    const SitePlan& plan = request.plan;
    Core::SiteSetupRequest coreRequest{plan.accountID,
                                       plan.bucket,
                                       std::nullopt,
                                       siteHostname(plan.mediaHost),
                                       siteHostname(plan.pageHost),
                                       plan.folderPath,
                                       std::nullopt,
                                       workerBundle(),
                                       SetupConversion::dailyTokenSource(request.dailyToken)};
    const Core::SiteSetup setup(api(token.value), std::move(coreRequest), options);
    // The core's report names the token the run used; the caller's names only a new one.
    auto madeToken = std::make_shared<std::atomic<bool>>(false);
    const Core::SetupReport report = co_await setup.run(
        [onStep](const Core::SetupStepReport& report) {
            if (onStep) onStep(SetupConversion::report(report));
        },
        [onDailyToken, madeToken](const Core::DailyToken& token) -> Async<void> {
            try {
                if (onDailyToken) co_await onDailyToken(SetupConversion::credentials(token));
            } catch (const KeychainError& error) {
                // The run revokes a token that was not kept; one that may have been is left alone.
                if (error.status() == KeychainStatusCode::outcomeUnknown)
                    throw Core::DailyTokenStoreUnknown(keyringFailureText(std::current_exception()));
                throw;
            }
            madeToken->store(true);
        });
    SetupReport converted = SetupConversion::report(report);
    if (!madeToken->load()) converted.dailyToken.reset();
    co_return converted;
}

Async<SiteRecord> CoreSetupService::readSite(BucketAccess access) {
    const Core::SiteSettings stored = co_await storedSettings(bucket(access), access.site.bucket);
    co_return SiteRecord{SetupConversion::siteSettings(stored, access.site.accountID, access.site.bucket),
                         stored.worker.version.description()};
}

Async<SitePlan> CoreSetupService::sitePlan(SiteSettings settings, SetupToken token) {
    const Core::CloudflareAPI client = api(token.value);
    const std::vector<CloudflareZone> accountZones = zones(co_await client.zones(settings.accountID));
    const auto zoned = [&accountZones](const Hostname& host) {
        if (!Core::Hostname::make(host.name())) throw CoreSetupError::noZone(host.name());
        auto found = zoneOfHostname(host, accountZones);
        if (!found) throw CoreSetupError::noZone(host.name());
        return ZoneHostname{host, *std::move(found)};
    };
    co_return SitePlan{settings.accountID, settings.bucket, zoned(settings.mediaHost), zoned(settings.pageHost),
                       settings.folderPath};
}

Async<MediaAccess> CoreSetupService::checkMediaAccess(BucketAccess access,
                                                      std::function<void(std::string)> onProgress) {
    auto client = bucket(access);
    Core::SiteSettings stored = co_await storedSettings(client, access.site.bucket);
    const Core::MediaAccessCheck check(client, std::move(stored), std::nullopt, session, mediaCheck.pollInterval,
                                       mediaCheck.timeout);
    const auto result = co_await check.run([onProgress](const std::string& message) {
        if (onProgress) onProgress(message);
    });
    if (const auto* blocked = result.blockedCase()) co_return MediaAccess{MediaAccess::Blocked{blocked->url}};
    if (result.isNoVideo()) co_return MediaAccess{MediaAccess::NoVideo{}};
    co_return MediaAccess{MediaAccess::Allowed{}};
}

Async<SiteRecord> CoreSetupService::saveSitePages(SitePages read, SitePages pages, BucketAccess access) {
    const Core::SiteSettings saved = co_await Core::SiteSettings::savePages(
        SetupConversion::sitePages(read), SetupConversion::sitePages(pages), bucket(access));
    co_return SiteRecord{SetupConversion::siteSettings(saved, access.site.accountID, access.site.bucket),
                         saved.worker.version.description()};
}

Async<std::optional<std::string>> CoreSetupService::updateMediaOrigins(std::vector<WebOrigin> origins,
                                                                       std::vector<WebOrigin> added,
                                                                       BucketAccess access, SetupToken token) {
    const Core::Hostname pageHost = SetupConversion::coreHostname(access.site.pageHost);
    const Core::Hostname mediaHost = SetupConversion::coreHostname(access.site.mediaHost);
    const Core::CloudflareAPI client = api(token.value);
    co_await Core::SiteRules::applyCORSRule(client, access.site.accountID, access.site.bucket, pageHost,
                                            coreOrigins(origins));
    if (added.empty()) co_return std::nullopt;

    // The new origins are in place: from here on a failure is a warning.
    std::exception_ptr failure;
    std::optional<std::string> warning;
    try {
        auto storage = bucket(access);
        Core::SiteSettings stored = co_await storedSettings(storage, access.site.bucket);
        std::optional<std::string> zoneID = stored.mediaZoneID;
        if (!zoneID) {
            const auto found = co_await client.zone(mediaHost, access.site.accountID);
            if (!found) throw CachePurgeError::noMediaZone(access.site.mediaHost);
            zoneID = found->id;
        }
        try {
            co_await Core::MediaCachePurge(client, *zoneID, mediaHost).purgeHostname();
        } catch (const Core::CloudflareError& error) {
            if (!error.isPermissionDenied()) throw;
            throw CachePurgeError::setupTokenCannotPurge(error.description());
        }
        const Core::MediaAccessCheck check(storage, std::move(stored), added.front().core(), session,
                                           mediaCheck.pollInterval, mediaCheck.timeout);
        const auto result = co_await check.run([](const std::string&) {});
        if (result.blockedCase())
            warning = translated("%1 did not allow %2 within a minute.")
                          .arg(QString::fromStdString(mediaHost.name()), QString::fromStdString(added.front().text()))
                          .toStdString();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (Core::isCancellation(failure)) Core::rethrowTranslated(failure);
        co_return Core::errorDescription(failure);
    }
    co_return warning;
}

Async<Invite> CoreSetupService::createInvite(std::string name, BucketAccess access, SetupToken token) {
    const Core::DailyTokens tokens{api(token.value), access.site.accountID, access.site.bucket,
                                   access.site.mediaZoneID};
    const auto issued = std::chrono::system_clock::now();
    const Core::SiteInvite invite = co_await refusingToken<Core::SiteInvite>(
        [&]() { return tokens.invite(name, issued); }, &CoreSetupError::cannotMakeTokens, false);
    const auto tokenName = Core::QuarloTokenName::parse(invite.token.name);
    const std::string label = tokenName ? tokenName->text : name;
    co_return Invite{invite.code.text(),
                     QuarloToken{invite.token.id, tokenDisplayName(label, ProductTokenKind::invite), issued}};
}

Async<std::vector<QuarloToken>> CoreSetupService::listTokens(BucketAccess access, SetupToken token) {
    const Core::DailyTokens tokens{api(token.value), access.site.accountID, access.site.bucket,
                                   access.site.mediaZoneID};
    const auto listed = co_await tokens.list();
    std::vector<QuarloToken> converted;
    converted.reserve(listed.size());
    for (const auto& each : listed) {
        const auto kind =
            each.name.value == Core::QuarloTokenName::Case::invite ? ProductTokenKind::invite : ProductTokenKind::mac;
        converted.push_back(QuarloToken{each.id, tokenDisplayName(each.name.text, kind), issuedDate(each.issuedOn)});
    }
    sortTokens(converted);
    co_return converted;
}

Async<void> CoreSetupService::revokeToken(std::string id, BucketAccess access, SetupToken token) {
    const Core::DailyTokens tokens{api(token.value), access.site.accountID, access.site.bucket,
                                   access.site.mediaZoneID};
    try {
        co_await tokens.revoke(std::move(id));
    } catch (const Core::CloudflareError& error) {
        if (!error.isNotFound()) throw;
    }
}

Async<BucketAccess> CoreSetupService::join(std::string code) {
    const Core::SetupCode parsed = Core::SetupCode::parse(code);
    const Core::S3Credentials keys = co_await api(parsed.token.value).s3Credentials(parsed.accountID);
    const R2Credentials credentials{keys.accessKeyID, keys.accessKeyID, keys.secretAccessKey, parsed.token.value};
    const Core::SiteSettings stored =
        co_await storedSettings(bucket(parsed.accountID, parsed.bucket, credentials), parsed.bucket);
    co_return BucketAccess{SetupConversion::siteSettings(stored, parsed.accountID, parsed.bucket), credentials};
}

// ---- The application's service -------------------------------------------------------------

std::shared_ptr<SetupService> makeLiveSetupService(const LiveEndpoints& endpoints) {
    const auto storage = endpoints.storage;
    Core::UrlSessionOptions bucketSession = endpoints.session;
    bucketSession.maxConnectionsPerHost = 32;
    Core::SiteSetupOptions options{
        std::chrono::seconds(5), std::chrono::seconds(600), std::chrono::seconds(60),
        [storage, bucketSession](Core::BucketLocation location, Core::S3Credentials credentials) {
            return std::make_shared<Core::Bucket>(std::move(location), std::move(credentials), 32, bucketSession,
                                                  storage);
        }};
    return std::make_shared<CoreSetupService>(setupWorkerDirectory(), Core::UrlSession::make(endpoints.session),
                                              std::move(options), endpoints.cloudflare);
}

} // namespace Quarlo
