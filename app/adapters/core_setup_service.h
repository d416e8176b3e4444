// The live setup service: the Cloudflare side of a site through the core library, with the
// application's values converted to and from the core's.
#pragma once

#include "services/setup_service.h"
#include "setup/setup_model.h"
#include "setup/worker_bundle.h"

#include <boost/url/url.hpp>

#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace QuarloCore {
class Bucket;
class CloudflareAPI;
class CloudflareError;
class UrlSession;
} // namespace QuarloCore

namespace Quarlo {

// A host name of the site that the core library does not accept.
class CoreSetupConversionError : public std::exception {
public:
    static CoreSetupConversionError hostname(std::string name) { return CoreSetupConversionError(std::move(name)); }

    const std::string& name() const { return name_; }
    // "“name” is not a hostname with a domain. Check the site settings in the bucket."
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }
    bool operator==(const CoreSetupConversionError& other) const { return name_ == other.name_; }

private:
    explicit CoreSetupConversionError(std::string name);
    std::string name_;
    std::string description_;
};

class CoreSetupError : public std::exception {
public:
    enum class Case { setupTokenRefused, cannotMakeTokens, noSiteSettings, noZone };

    // Each keeps the Cloudflare error's description.
    static CoreSetupError setupTokenRefused(const QuarloCore::CloudflareError& error);
    static CoreSetupError cannotMakeTokens(const QuarloCore::CloudflareError& error);
    static CoreSetupError noSiteSettings(std::string bucket) {
        return CoreSetupError(Case::noSiteSettings, std::move(bucket));
    }
    static CoreSetupError noZone(std::string hostname) { return CoreSetupError(Case::noZone, std::move(hostname)); }

    Case value() const { return case_; }
    // The Cloudflare error's description, the bucket or the host name.
    const std::string& payload() const { return payload_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }
    bool operator==(const CoreSetupError& other) const { return case_ == other.case_ && payload_ == other.payload_; }

private:
    CoreSetupError(Case value, std::string payload);
    Case case_;
    std::string payload_;
    std::string description_;
};

// The conversions between the application's setup values and the core's.
namespace SetupConversion {
// Throws CoreSetupConversionError::hostname for a name that either side refuses.
QuarloCore::Hostname coreHostname(const Hostname& host);
Hostname hostname(const QuarloCore::Hostname& host);
// Trimmed of white space and newlines.
QuarloCore::APIToken pastedToken(const PastedToken& token);
// Token id as both ids.
R2Credentials credentials(const QuarloCore::DailyToken& token);
QuarloCore::DailyToken dailyToken(const R2Credentials& credentials);
QuarloCore::DailyTokenSource dailyTokenSource(const DailyTokenSource& source);
SetupStep step(QuarloCore::SetupStep step);
DashboardTask task(const QuarloCore::DashboardTask& task);
SetupStatus status(const QuarloCore::SetupStatus& status);
SetupStepReport report(const QuarloCore::SetupStepReport& report);
SetupReport report(const QuarloCore::SetupReport& report);
// The file's settings with the account and bucket they lie in; host names as hostname() does.
SiteSettings siteSettings(const QuarloCore::SiteSettings& settings, std::string accountID, std::string bucket);
QuarloCore::SitePages sitePages(const SitePages& pages);
} // namespace SetupConversion

// How often and how long the media host is asked whether it lets an origin read.
struct MediaCheckTimes {
    std::chrono::nanoseconds pollInterval = std::chrono::seconds(5);
    std::chrono::nanoseconds timeout = std::chrono::seconds(60);
};

class CoreSetupService final : public SetupService {
public:
    // `options.makeBucket` makes every bucket client, from the site's R2 credentials as well.
    CoreSetupService(std::filesystem::path workerDirectory, std::shared_ptr<QuarloCore::UrlSession> session,
                     QuarloCore::SiteSetupOptions options,
                     boost::urls::url cloudflareBaseURL = boost::urls::url("https://api.cloudflare.com/client/v4"),
                     MediaCheckTimes mediaCheck = {});

    const std::filesystem::path workerDirectory;
    const std::shared_ptr<QuarloCore::UrlSession> session;
    const QuarloCore::SiteSetupOptions options;
    const boost::urls::url cloudflareBaseURL;
    const MediaCheckTimes mediaCheck;

    std::string workerBundleVersion() override;
    Async<std::vector<CloudflareAccount>> accounts(SetupToken token) override;
    Async<AccountOverview> accountOverview(std::string accountID, SetupToken token) override;
    Async<std::vector<ZoneHostname>> bucketHostnames(std::string accountID, std::string bucket,
                                                     SetupToken token) override;
    Async<BucketSite> bucketSite(std::string accountID, std::string bucket, SetupToken token) override;
    Async<std::optional<std::string>> bucketDevelopmentAddress(std::string accountID, std::string bucket,
                                                               SetupToken token) override;
    Async<SetupReport> setUp(SetupRequest request, SetupToken token, std::function<void(SetupStepReport)> onStep,
                             std::function<Async<void>(R2Credentials)> onDailyToken) override;
    Async<SiteRecord> readSite(BucketAccess access) override;
    Async<SitePlan> sitePlan(SiteSettings settings, SetupToken token) override;
    Async<MediaAccess> checkMediaAccess(BucketAccess access, std::function<void(std::string)> onProgress) override;
    Async<SiteRecord> saveSitePages(SitePages read, SitePages pages, BucketAccess access) override;
    Async<std::optional<std::string>> updateMediaOrigins(std::vector<WebOrigin> origins, std::vector<WebOrigin> added,
                                                         BucketAccess access, SetupToken token) override;
    Async<Invite> createInvite(std::string name, BucketAccess access, SetupToken token) override;
    Async<std::vector<QuarloToken>> listTokens(BucketAccess access, SetupToken token) override;
    Async<void> revokeToken(std::string id, BucketAccess access, SetupToken token) override;
    Async<BucketAccess> join(std::string code) override;

private:
    QuarloCore::CloudflareAPI api(const std::string& token) const;
    std::shared_ptr<QuarloCore::Bucket> bucket(const std::string& accountID, const std::string& bucket,
                                               const R2Credentials& credentials) const;
    std::shared_ptr<QuarloCore::Bucket> bucket(const BucketAccess& access) const;
    // The settings file of the site's bucket; CoreSetupError::noSiteSettings when it has none.
    Async<QuarloCore::SiteSettings> storedSettings(std::shared_ptr<QuarloCore::Bucket> bucket, std::string name) const;
    // Read once and kept; throws the kept failure.
    QuarloCore::WorkerBundle workerBundle();

    std::mutex mutex_;
    std::optional<std::variant<QuarloCore::WorkerBundle, std::exception_ptr>> bundle_;
};

struct LiveEndpoints;

// The application's setup service: the Worker in the resources, one session for the Cloudflare
// clients, 5 s between checks, 600 s for a custom domain and 60 s for a new token, and bucket
// clients of 32 connections per host, each with a new ephemeral session.
std::shared_ptr<SetupService> makeLiveSetupService(const LiveEndpoints& endpoints);

} // namespace Quarlo
