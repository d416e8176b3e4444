// A simulated Cloudflare account for setup, site settings, invitations and joining: zones,
// buckets with their custom domains, site records, app tokens and setup codes kept in memory.
// Failures and dashboard tasks are chosen by marker words in names and tokens.
#pragma once

#include "services/setup_service.h"
#include "simulation/simulated_clock.h"

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Quarlo {

class FakeSetupService final : public SetupService {
public:
    using Duration = QuarloCore::ContinuousClock::duration;
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    struct Configuration {
        Duration latency{};            // before every operation and every setup step
        Duration hostnameActivation{}; // a new media hostname becomes active after this
        std::string bundledWorkerVersion;
        Duration mediaAccessPoll{}; // the media test's pause after each answer that blocks the page
        // Why the Worker bundle cannot be read, if it cannot: a run then fails with it before any
        // step, as a live run does.
        std::exception_ptr unreadableBundle;
    };

    struct Account {
        CloudflareAccount account;
        std::vector<CloudflareZone> zones;
        std::map<std::string, std::vector<ZoneHostname>> buckets; // name → custom domains in attach order
        bool r2Enabled = true;
        // The buckets whose r2.dev access is on.
        std::set<std::string> developmentAddresses;
    };

    struct CORSRequest {
        std::vector<WebOrigin> origins;
        std::vector<WebOrigin> added;
        bool operator==(const CORSRequest&) const = default;
    };

    struct State {
        std::vector<Account> accounts;
        std::map<std::string, SiteRecord> sites;                // under "account|bucket"
        std::map<std::string, std::vector<QuarloToken>> tokens; // under the account id, in the order made
        std::map<std::string, BucketAccess> invites;            // under the setup code
        std::set<Hostname> activeHostnames;
        std::set<std::string> provisioned;            // step keys "account|bucket|step"
        std::set<std::string> failedOnce;             // step keys
        std::set<std::string> reportedDashboardTasks; // step keys
        std::set<std::string> r2Refusals;             // "overview|account", "run|account"
        std::int64_t tokenCount = 0;
        std::vector<SitePages> sitePagesRequests;
        std::vector<CORSRequest> corsRequests;
        bool failsNextCORSRequest = false;
        std::optional<std::string> nextCORSWarning;
        bool failsSitePagesSaves = false; // every save of the site's pages, as while the storage is busy
        // Every request fails as it does on a computer without a network.
        bool isOffline = false;
        MediaAccess mediaAccess{MediaAccess::Allowed{}};
        int mediaAccessWaits = 0; // answers that block the page before the media test ends with `mediaAccess`
    };

    class SimulatedError : public std::exception {
    public:
        enum class Case {
            hostnameTaken,
            domainOfOtherBucket,
            noSite,
            tokenRefused,
            cannotMakeTokens,
            corsFailed,
            noSuchAccount,
            siteUnreadable,
            invalidCode,
            siteUnwritable
        };
        static SimulatedError hostnameTaken(const Hostname& host) { return {Case::hostnameTaken, host.name()}; }
        static SimulatedError domainOfOtherBucket(const Hostname& host) {
            return {Case::domainOfOtherBucket, host.name()};
        }
        static SimulatedError noSite(std::string bucket) { return {Case::noSite, std::move(bucket)}; }
        static SimulatedError tokenRefused() { return {Case::tokenRefused, {}}; }
        static SimulatedError cannotMakeTokens() { return {Case::cannotMakeTokens, {}}; }
        static SimulatedError corsFailed() { return {Case::corsFailed, {}}; }
        static SimulatedError noSuchAccount() { return {Case::noSuchAccount, {}}; }
        static SimulatedError siteUnreadable() { return {Case::siteUnreadable, {}}; }
        static SimulatedError invalidCode() { return {Case::invalidCode, {}}; }
        static SimulatedError siteUnwritable() { return {Case::siteUnwritable, {}}; }

        Case value() const { return case_; }
        bool operator==(const SimulatedError& other) const {
            return case_ == other.case_ && payload_ == other.payload_;
        }
        const char* what() const noexcept override { return description_.c_str(); }
        const std::string& description() const { return description_; }

    private:
        SimulatedError(Case value, std::string payload);
        Case case_;
        std::string payload_; // the host name or the bucket
        std::string description_;
    };

    FakeSetupService(
        Configuration configuration, State state, SimulatedSleep sleep = continuousSleep(),
        WallClock now = [] { return std::chrono::system_clock::now(); });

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

    // Runs `f` on the state under the lock: the controls of the simulation.
    template <class F>
    auto withState(F f) -> decltype(f(std::declval<State&>())) {
        std::lock_guard lock(mutex_);
        return f(state_);
    }
    State state() const {
        std::lock_guard lock(mutex_);
        return state_;
    }

    // The lower-case hexadecimal SHA-256 of the text's UTF-8 bytes.
    static std::string sha256Hex(std::string_view text);
    static std::string siteKey(std::string_view accountID, std::string_view bucket);
    static std::string stepKey(std::string_view accountID, std::string_view bucket, SetupStep step);

private:
    class Run;

    // The common wait, then the token test.
    Async<void> begin(const SetupToken* token);
    // Needs the lock.
    Account* findAccount(std::string_view accountID);
    // Whether R2 is refused for the account at `place` ("overview" or "run"); takes the lock.
    bool refusesR2(std::string_view accountID, std::string_view place, const SetupToken& token);
    // A new app token of the account and its bucket credentials; takes the lock.
    std::pair<QuarloToken, R2Credentials> mintToken(std::string_view accountID, const std::string& name);

    const Configuration configuration_;
    SimulatedSleep sleep_;
    WallClock now_;
    mutable std::mutex mutex_;
    State state_;
};

} // namespace Quarlo
