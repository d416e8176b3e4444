// The values that describe the setup of a site on Cloudflare: the twelve steps in their order,
// the status of a step, the reports, the dashboard tasks, this Mac's R2 access, and what a setup
// is asked to do and how long it waits.
#pragma once

#include "cloudflare/accounts_zones.h"
#include "cloudflare/api_tokens.h"
#include "cloudflare/cloudflare_api.h"
#include "cloudflare/r2_buckets.h"
#include "cloudflare/rulesets.h"
#include "foundation/bucket_types.h"
#include "foundation/hostname.h"
#include "foundation/message_error.h"
#include "foundation/sig_v4.h"
#include "platform/async.h"
#include "setup/worker_bundle.h"
#include "site/site_settings.h"

#include <boost/url/url.hpp>

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

class Bucket;

// ---- Steps --------------------------------------------------------------------------------

enum class SetupStep {
    account,
    bucket,
    dailyToken,
    cors,
    mediaHostname,
    r2Dev,
    privacyRule,
    cacheRule,
    sessions,
    worker,
    pageHostname,
    siteSettings,
};

inline constexpr SetupStep allSetupSteps[] = {
    SetupStep::account,       SetupStep::bucket, SetupStep::dailyToken,   SetupStep::cors,
    SetupStep::mediaHostname, SetupStep::r2Dev,  SetupStep::privacyRule,  SetupStep::cacheRule,
    SetupStep::sessions,      SetupStep::worker, SetupStep::pageHostname, SetupStep::siteSettings,
};

// The case name ("r2Dev").
std::string_view toString(SetupStep step);
// Exact, case-sensitive.
std::optional<SetupStep> parseSetupStep(std::string_view rawValue);
// What the windows show for the step.
std::string title(SetupStep step);

// ---- Dashboard tasks ------------------------------------------------------------------------

// The R2 API token the user makes by hand when the Account API Token cannot make tokens.
struct ManualTokenRequest {
    std::string accountID;
    std::string bucket;
    std::string permission;
    boost::urls::url url;

    // Permission "Object Read & Write", the account's R2 API tokens page.
    ManualTokenRequest(std::string accountID, std::string bucket);
    bool operator==(const ManualTokenRequest&) const = default;

    std::string message() const;
};

// The Cloudflare dashboard's pages.
namespace CloudflareDashboard {
const boost::urls::url& base();
// base / accountID / path
boost::urls::url url(std::string_view accountID, std::string_view path);
boost::urls::url r2APITokens(std::string_view accountID);
boost::urls::url r2Overview(std::string_view accountID);
boost::urls::url rules(std::string_view accountID, std::string_view zone, RulesetPhase phase);
} // namespace CloudflareDashboard

struct DashboardTask {
    struct Kind {
        enum class Case { enableR2, createDailyToken, freeRuleSlot };
        Case value = Case::enableR2;
        std::optional<ManualTokenRequest> request; // createDailyToken
        std::optional<RulesetPhase> phase;         // freeRuleSlot

        static Kind enableR2() { return {Case::enableR2, std::nullopt, std::nullopt}; }
        static Kind createDailyToken(ManualTokenRequest request) {
            return {Case::createDailyToken, std::move(request), std::nullopt};
        }
        static Kind freeRuleSlot(RulesetPhase phase) { return {Case::freeRuleSlot, std::nullopt, phase}; }
        bool operator==(const Kind&) const = default;
    };

    Kind kind;
    std::string message;
    boost::urls::url url;
    bool operator==(const DashboardTask&) const = default;
};

// ---- Statuses and reports -------------------------------------------------------------------

struct SetupStatus {
    enum class Case { pending, toDo, running, done, alreadyInPlace, failed, needsDashboard };
    Case value = Case::pending;
    std::string text;                  // toDo, running, done, alreadyInPlace, failed
    std::optional<DashboardTask> task; // needsDashboard

    static SetupStatus pending() { return {}; }
    static SetupStatus toDo(std::string text) { return {Case::toDo, std::move(text), std::nullopt}; }
    static SetupStatus running(std::string text) { return {Case::running, std::move(text), std::nullopt}; }
    static SetupStatus done(std::string text) { return {Case::done, std::move(text), std::nullopt}; }
    static SetupStatus alreadyInPlace(std::string text) {
        return {Case::alreadyInPlace, std::move(text), std::nullopt};
    }
    static SetupStatus failed(std::string text) { return {Case::failed, std::move(text), std::nullopt}; }
    static SetupStatus needsDashboard(DashboardTask task) { return {Case::needsDashboard, "", std::move(task)}; }

    bool operator==(const SetupStatus&) const = default;
    // The payload text, the task's message, or "Not checked." for pending.
    std::string message() const;
    // done or alreadyInPlace.
    bool isComplete() const { return value == Case::done || value == Case::alreadyInPlace; }
};

std::string_view toString(SetupStatus::Case value);
std::ostream& operator<<(std::ostream& out, const SetupStatus& status);

struct SetupStepReport {
    SetupStep step;
    SetupStatus status;
    bool operator==(const SetupStepReport&) const = default;
};

// ---- This Mac's R2 access ---------------------------------------------------------------------

struct DailyToken {
    S3Credentials credentials;
    std::optional<APIToken> value;

    DailyToken(S3Credentials credentials, std::optional<APIToken> value)
        : credentials(std::move(credentials)), value(std::move(value)) {}
    // The key pair of a token: its id, and the SHA-256 hex of its value.
    DailyToken(std::string tokenID, APIToken value);
    bool operator==(const DailyToken&) const = default;

    const std::string& tokenID() const { return credentials.accessKeyID; }
    // "DailyToken(tokenID: " + id + ", …)"
    std::string description() const;
};
std::ostream& operator<<(std::ostream& out, const DailyToken& token);

struct SetupReport {
    std::vector<SetupStepReport> steps;
    std::optional<DailyToken> dailyToken;

    bool isComplete() const;
    // The first report of the step; pending when there is none.
    SetupStatus status(SetupStep step) const;
};

// ---- The request --------------------------------------------------------------------------------

struct SiteHostname {
    Hostname hostname;
    CloudflareZone zone;
    bool operator==(const SiteHostname&) const = default;
};

struct DailyTokenSource {
    enum class Case { create, pasted, stored, replace };
    Case value = Case::create;
    std::string macName;             // create, replace
    std::optional<APIToken> pasted;  // pasted
    std::optional<DailyToken> token; // stored, replace

    static DailyTokenSource create(std::string macName) {
        return {Case::create, std::move(macName), std::nullopt, std::nullopt};
    }
    static DailyTokenSource pastedToken(APIToken token) { return {Case::pasted, "", std::move(token), std::nullopt}; }
    static DailyTokenSource stored(DailyToken token) { return {Case::stored, "", std::nullopt, std::move(token)}; }
    static DailyTokenSource replace(DailyToken token, std::string macName) {
        return {Case::replace, std::move(macName), std::nullopt, std::move(token)};
    }
    bool operator==(const DailyTokenSource&) const = default;
};

struct SiteSetupRequest {
    static constexpr std::size_t maxWorkerNameLength = 63;

    std::string accountID;
    std::string bucket;
    std::optional<R2LocationHint> locationHint;
    SiteHostname mediaHost;
    SiteHostname pageHost;
    std::string path;
    std::optional<SiteTemplate> template_;
    WorkerBundle workerBundle;
    DailyTokenSource dailyToken;

    std::string workerName() const;
};

struct SiteSetupOptions {
    using MakeBucket = std::function<std::shared_ptr<Bucket>(BucketLocation, S3Credentials)>;

    ContinuousClock::duration pollInterval;
    ContinuousClock::duration activationTimeout;
    ContinuousClock::duration credentialTimeout;
    MakeBucket makeBucket;
};

// What a store of a new token throws when it cannot tell whether the token was kept (a write
// of the keyring that was given up on while it may still land).
class DailyTokenStoreUnknown : public MessageError {
public:
    using MessageError::MessageError;
};

class SiteSetup {
public:
    using Progress = std::function<void(const SetupStepReport&)>;
    // Stores a new token of this computer; the run revokes the earlier token only once it has
    // returned, and revokes the new one instead when it throws, unless it threw
    // DailyTokenStoreUnknown: then neither is revoked.
    using NewDailyToken = std::function<Async<void>(const DailyToken&)>;

    SiteSetup(CloudflareAPI api, SiteSetupRequest request, SiteSetupOptions options)
        : api(std::move(api)), request(std::move(request)), options(std::move(options)) {}

    // "quarlo-" + bucket
    static std::string workerName(std::string_view bucket);
    // "quarlo-" + bucket + "-sessions"
    static std::string sessionsNamespaceTitle(std::string_view bucket);

    // What a run would do; changes nothing and reports no progress. Never throws.
    Async<SetupReport> check() const;
    // Checks each step and makes what is missing. Never throws.
    Async<SetupReport> run(Progress progress, NewDailyToken onNewDailyToken) const;

    CloudflareAPI api;
    SiteSetupRequest request;
    SiteSetupOptions options;
};

} // namespace QuarloCore

template <>
struct std::hash<QuarloCore::SetupStep> {
    std::size_t operator()(QuarloCore::SetupStep step) const noexcept { return static_cast<std::size_t>(step); }
};
