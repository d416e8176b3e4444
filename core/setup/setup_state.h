// The state of one setup check or run, what each step's check returns, the runner that turns
// findings into statuses, and the steps themselves.
#pragma once

#include "cloudflare/cloudflare_api.h"
#include "foundation/bucket.h"
#include "foundation/quarlo_error.h"
#include "foundation/retry.h"
#include "platform/async.h"
#include "setup/setup_model.h"
#include "site/site_settings.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QuarloCore {

struct StepFinding {
    using Apply = std::function<Async<std::string>()>;
    enum class Case { inPlace, change, blocked };

    Case value = Case::inPlace;
    std::string text;
    Apply apply;
    std::optional<SetupStatus> status;

    static StepFinding inPlace(std::string text) { return {Case::inPlace, std::move(text), {}, std::nullopt}; }
    static StepFinding change(std::string text, Apply apply) {
        return {Case::change, std::move(text), std::move(apply), std::nullopt};
    }
    static StepFinding blocked(SetupStatus status) { return {Case::blocked, "", {}, std::move(status)}; }
};

// Ends a step with a status instead of a failure text.
class SetupBlocked : public std::exception {
public:
    explicit SetupBlocked(SetupStatus status) : status(std::move(status)) {}
    const char* what() const noexcept override { return "setup is blocked"; }
    SetupStatus status;
};

// The texts with the separator between them.
std::string joinedTexts(const std::vector<std::string>& texts, std::string_view separator);

// The text of the failed status for an error.
std::string setupFailureMessage(const std::exception_ptr& error);
// The text with a full stop at its end unless it ends a sentence already, so that another
// sentence can follow it.
std::string endedSentence(std::string text);

class SetupState {
public:
    struct SiteSettingsRead {
        enum class Case { found, unreadable, missing };
        Case value = Case::missing;
        std::optional<SiteSettings> settings;
        static SiteSettingsRead found(SiteSettings settings) { return {Case::found, std::move(settings)}; }
        static SiteSettingsRead unreadable() { return {Case::unreadable, std::nullopt}; }
        static SiteSettingsRead missing() { return {Case::missing, std::nullopt}; }
    };
    using Finding = std::function<Async<StepFinding>(SetupStep)>;

    SetupState(const SiteSetup& setup, bool isCheck, SiteSetup::NewDailyToken onNewDailyToken);

    CloudflareAPI api;
    std::string accountID;
    std::string bucketName;
    std::string workerName;
    WorkerBundle bundle;
    SiteSetupOptions options;
    bool isCheck;
    std::function<void(const std::string&)> progress = [](const std::string&) {};
    bool bucketExists = true;
    std::optional<DailyToken> dailyToken;
    bool isNewDailyToken = false;
    SiteSetup::NewDailyToken onNewDailyToken;
    std::shared_ptr<Bucket> bucket;
    std::optional<SiteSettingsRead> siteSettingsCache;
    std::optional<DeployedWorker> recordedWorker;
    std::optional<KVNamespace> sessionsNamespace;
    // What the steps found on the account before the bucket held a site: recorded in a new
    // settings file, so that site removal leaves it.
    AdoptedParts adopted;

    Async<SetupReport> runSteps(std::vector<SetupStep> steps, bool isCheck, Finding finding,
                                SiteSetup::Progress progress);

    void useDailyToken(DailyToken token);

    // The operation with the bucket client, retried while transient, and while a new token is
    // not yet accepted by storage.
    template <class T>
    Async<T> withBucket(std::function<Async<T>(std::shared_ptr<Bucket>)> operation);

    Async<SiteSettingsRead> siteSettings();
    Async<std::optional<SiteSettings>> fetchSiteSettings();
    // Writes the settings the site needs: onto the file as it stands in the bucket, on the ETag
    // read (another computer may have saved settings since the check), only the site's own parts
    // (path, hosts, template, Worker, media zone); the whole file where there is none yet.
    // Returns the settings as they stand afterwards.
    Async<SiteSettings> writeSiteSettings(SiteSettings settings);
    Async<bool> bucketHasSiteFolder();

    // The sessions and worker steps.
    Async<StepFinding> checkSessions();
    Async<std::string> createSessionsNamespace(std::string title);
    Async<StepFinding> checkWorker();
    Async<std::string> applyWorker(bool deploy);
    Async<void> deployWorker();

    static constexpr const char* waitingForTokenText = "Waiting for storage to accept the new R2 API Token.";

private:
    // Whether storage may still be getting to know a new token: a 401 or 403 before the deadline.
    static bool isCredentialRefusal(const std::exception_ptr& error);
    std::exception_ptr noBucketError() const;
};

class SiteSetupSteps {
public:
    SiteSetupSteps(CloudflareAPI api, SiteSetupRequest request, std::shared_ptr<SetupState> state)
        : api(std::move(api)), request(std::move(request)), state(std::move(state)) {}

    CloudflareAPI api;
    SiteSetupRequest request;
    std::shared_ptr<SetupState> state;

    Async<StepFinding> finding(SetupStep step);

    void validateRequest() const;

    // Account and bucket.
    Async<StepFinding> checkAccount();
    Async<StepFinding> checkBucket();

    // This Mac's R2 API token.
    Async<StepFinding> checkDailyToken();
    Async<StepFinding> newTokenFinding(std::string macName, std::optional<DailyToken> earlier, bool earlierVersion);
    Async<std::string> readTestMessage(std::string label, std::string tokenID);
    Async<bool> earlierTokenCanRead(S3Credentials credentials);

    // CORS and the media hostname.
    Async<StepFinding> checkCORS();
    Async<std::vector<WebOrigin>> corsMediaOrigins(const std::optional<R2CORSRule>& existing);
    Async<std::string> purgeAfterCORSChange(R2CORSRule rule, std::optional<R2CORSRule> previous);
    Async<StepFinding> checkMediaHostname();
    Async<void> ensureNoDNSRecord(SiteHostname host);
    // Refuses a media host that another Worker or another bucket has as its custom domain.
    Async<void> ensureMediaHostFree();
    // Refuses a zone's Worker route of another Worker on the host, which runs before `before`.
    Async<void> ensureNoWorkerRoute(SiteHostname host, std::string_view before);
    Async<void> waitUntilActive(std::string host);
    // The custom domain `host` (lowercase) as the list of the bucket's custom domains gives it;
    // none when the bucket does not have it.
    Async<std::optional<R2CustomDomain>> listedCustomDomain(std::string bucket, std::string host);

    // Zone rules.
    Async<StepFinding> checkRule(RuleDefinition rule, RulesetPhase phase);
    Async<std::string> addZoneRule(std::optional<Ruleset> ruleset, RuleDefinition rule, RulesetPhase phase,
                                   std::string name);
    Async<std::string> updateZoneRule(Ruleset ruleset, RulesetRule existing, RuleDefinition rule, std::string name);

    // Development address, page hostname and the settings file.
    Async<StepFinding> checkDevelopmentAddress();
    Async<std::string> turnOffDevelopmentAddress();
    Async<StepFinding> checkPageHostname();
    Async<std::string> attachPageHostname();
    Async<StepFinding> checkSiteSettings();
    static std::vector<std::string> siteSettingsDifferences(const SiteSettings& existing, const SiteSettings& wanted);
    Async<std::string> writeSiteSettings(SiteSettings wanted);

private:
    std::string region() const;
};

// ---- Template ----------------------------------------------------------------------------------

template <class T>
Async<T> SetupState::withBucket(std::function<Async<T>(std::shared_ptr<Bucket>)> operation) {
    if (!bucket) std::rethrow_exception(noBucketError());
    const std::shared_ptr<Bucket> client = bucket;
    const auto start = ContinuousClock::now();
    const auto deadline = isNewDailyToken ? start + options.credentialTimeout : start;
    const RetryPolicy policy = api.retryPolicy();
    int attempt = 0;
    for (;;) {
        std::exception_ptr failure;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await operation(client);
                co_return;
            } else {
                T value = co_await operation(client);
                co_return value;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (isCancellation(failure)) rethrowTranslated(failure);
        if (isTransient(failure) && attempt < policy.maxRetries) {
            co_await sleep(retryWait(policy, attempt, failure));
            ++attempt;
            continue;
        }
        if (isCredentialRefusal(failure) && ContinuousClock::now() < deadline) {
            progress(waitingForTokenText);
            co_await sleep(options.pollInterval);
            attempt = 0;
            continue;
        }
        std::rethrow_exception(failure);
    }
}

} // namespace QuarloCore
