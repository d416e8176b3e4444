// The twelve setup steps of FakeSetupService, played against its simulated account.
#include "common/dashboard.h"
#include "foundation/error_description.h"
#include "platform/unicode.h"
#include "setup/quarlo_token_name.h"
#include "setup/setup_model.h"
#include "simulation/fake_setup_service.h"
#include "simulation/simulated_text.h"

namespace Quarlo {

namespace {

SetupStatus done(std::string message) { return {SetupStatus::Done{std::move(message)}}; }
SetupStatus inPlace(std::string message) { return {SetupStatus::AlreadyInPlace{std::move(message)}}; }
SetupStatus needsDashboard(DashboardTask task) { return {SetupStatus::NeedsDashboard{std::move(task)}}; }

bool contains(std::string_view text, std::string_view marker) { return text.find(marker) != std::string_view::npos; }

// Cloudflare's public development domain of R2 buckets.
constexpr std::string_view developmentDomain = "r2.dev";

} // namespace

// One call of setUp: the plan's names and the daily token made so far.
class FakeSetupService::Run {
public:
    Run(FakeSetupService& service, const SetupRequest& request, const SetupToken& token,
        const std::function<void(SetupStepReport)>& onStep)
        : service_(service), request_(request), token_(token), onStep_(onStep), A(request.plan.accountID),
          B(request.plan.bucket), M(request.plan.mediaHost.hostname), Z(request.plan.mediaHost.zone.name),
          P(request.plan.pageHost.hostname.name()), V(service.configuration_.bundledWorkerVersion) {}

    std::optional<R2Credentials> dailyToken;

    Async<SetupStatus> perform(SetupStep step) {
        switch (step) {
        case SetupStep::account: co_return account();
        case SetupStep::bucket: co_return bucket();
        case SetupStep::dailyToken: co_return makeDailyToken();
        case SetupStep::cors:
            if (contains(B, "fail") && firstTime(&State::failedOnce, step))
                co_return SetupStatus::failed(SimulatedError::corsFailed().description());
            co_return madeOnce(step, simulatedText("Added the CORS rule for https://%@.", {P}),
                               simulatedText("The CORS rule allows https://%@.", {P}));
        case SetupStep::mediaHostname: co_return co_await mediaHostname();
        case SetupStep::r2Dev:
            turnOffDevelopmentAddress();
            co_return madeOnce(step, simulatedText("Turned off %@ access.", {std::string(developmentDomain)}),
                               simulatedText("%@ access is off.", {std::string(developmentDomain)}));
        case SetupStep::privacyRule:
            if (contains(Z, "full") && firstTime(&State::reportedDashboardTasks, step))
                co_return needsDashboard(DashboardTask{
                    DashboardTask::FreeRuleSlot{DashboardTask::ZoneRuleList::customRules},
                    simulatedText("%@ has no free WAF custom rule slot. This is simulated. Check again to continue.",
                                  {Z}),
                    Dashboard::customRules(A, Z)});
            co_return madeOnce(step, simulatedText("Added the WAF custom rule on %@.", {Z}),
                               simulatedText("The WAF custom rule is in place on %@.", {Z}));
        case SetupStep::cacheRule:
            co_return madeOnce(step, simulatedText("Added the Cache Rule on %@.", {Z}),
                               simulatedText("The Cache Rule is in place on %@.", {Z}));
        case SetupStep::sessions:
            co_return madeOnce(step, simulatedText("Created the KV namespace “quarlo-%@-sessions”.", {B}),
                               simulatedText("The KV namespace “quarlo-%@-sessions” exists.", {B}));
        case SetupStep::worker:
            // A bundle without a version is named without one.
            if (V.empty())
                co_return madeOnce(step, simulatedText("Deployed the Worker “quarlo-%@”.", {B}),
                                   simulatedText("The Worker “quarlo-%@” is deployed.", {B}));
            co_return madeOnce(step, simulatedText("Deployed the Worker “quarlo-%@” %@.", {B, V}),
                               simulatedText("The Worker “quarlo-%@” %@ is deployed.", {B, V}));
        case SetupStep::pageHostname:
            if (P.starts_with("taken"))
                co_return SetupStatus::failed(
                    SimulatedError::hostnameTaken(request_.plan.pageHost.hostname).description());
            co_return madeOnce(step, simulatedText("Attached %@ to the Worker.", {P}),
                               simulatedText("%@ runs the Worker.", {P}));
        case SetupStep::siteSettings: co_return siteSettings();
        }
        co_return SetupStatus::pending();
    }

private:
    // Inserts the step's key into one of the state's sets; true when it was not there yet.
    bool firstTime(std::set<std::string> State::*keys, SetupStep step) {
        std::lock_guard lock(service_.mutex_);
        return (service_.state_.*keys).insert(stepKey(A, B, step)).second;
    }
    SetupStatus madeOnce(SetupStep step, std::string first, std::string again) {
        return firstTime(&State::provisioned, step) ? done(std::move(first)) : inPlace(std::move(again));
    }

    void turnOffDevelopmentAddress() {
        std::lock_guard lock(service_.mutex_);
        if (Account* account = service_.findAccount(A)) account->developmentAddresses.erase(B);
    }

    SetupStatus account() {
        if (QuarloCore::characterCount(token_.value) < 20)
            return SetupStatus::failed(SimulatedError::tokenRefused().description());
        {
            std::lock_guard lock(service_.mutex_);
            if (!service_.findAccount(A)) return SetupStatus::failed(SimulatedError::noSuchAccount().description());
        }
        if (service_.refusesR2(A, "run", token_))
            return needsDashboard(DashboardTask{
                DashboardTask::EnableR2{},
                simulatedText("R2 is not enabled on the account. Enable R2 in the dashboard. This is simulated."),
                Dashboard::r2Overview(A)});
        return inPlace(
            simulatedText("The Cloudflare Account API Token is active. R2 is enabled. Both zones are in the account."));
    }

    SetupStatus bucket() {
        std::lock_guard lock(service_.mutex_);
        Account* account = service_.findAccount(A);
        if (!account) return SetupStatus::failed(SimulatedError::noSuchAccount().description());
        if (account->buckets.contains(B)) return inPlace(simulatedText("The bucket “%@” exists.", {B}));
        account->buckets[B];
        return done(simulatedText("Created the bucket “%@”.", {B}));
    }

    SetupStatus createDailyToken(const std::string& macName) {
        if (contains(token_.value, "manual")) {
            const QuarloCore::ManualTokenRequest manual(A, B);
            return needsDashboard(
                DashboardTask{DashboardTask::CreateDailyToken{ManualTokenRequest{A, B, manual.permission}},
                              manual.message(), std::string(manual.url.buffer())});
        }
        const std::string name = QuarloCore::QuarloTokenName::mac(macName).description();
        auto [token, credentials] = service_.mintToken(A, name);
        dailyToken = credentials;
        return done(simulatedText("Created the R2 API Token “%@” (ID %@).", {name, token.id}));
    }

    SetupStatus makeDailyToken() {
        const auto& source = request_.dailyToken.value;
        if (const auto* create = std::get_if<DailyTokenSource::Create>(&source))
            return createDailyToken(create->macName);
        if (const auto* pasted = std::get_if<DailyTokenSource::Pasted>(&source)) {
            if (QuarloCore::characterCount(pasted->token.value) < 20)
                return SetupStatus::failed(SimulatedError::tokenRefused().description());
            const std::string hash = sha256Hex(pasted->token.value);
            const std::string id = hash.substr(0, 32);
            dailyToken = R2Credentials{id, id, hash, std::nullopt};
            return inPlace(simulatedText("The pasted token (ID %@) can read the bucket “%@”.", {id, B}));
        }
        if (const auto* stored = std::get_if<DailyTokenSource::Stored>(&source)) {
            dailyToken = stored->credentials;
            return inPlace(simulatedText("The R2 API Token of this computer (ID %@) can read the bucket “%@”.",
                                         {stored->credentials.tokenID, B}));
        }
        const auto& replace = std::get<DailyTokenSource::Replace>(source);
        bool known = false;
        {
            std::lock_guard lock(service_.mutex_);
            if (const auto tokens = service_.state_.tokens.find(A); tokens != service_.state_.tokens.end())
                for (const auto& token : tokens->second)
                    if (token.id == replace.credentials.tokenID) known = true;
        }
        if (!known) return createDailyToken(replace.macName);
        dailyToken = replace.credentials;
        return inPlace(
            simulatedText("The R2 API Token of this computer from an earlier setup (ID %@) can read the bucket.",
                          {replace.credentials.tokenID}));
    }

    Async<SetupStatus> mediaHostname() {
        bool newlyAttached = false;
        {
            std::lock_guard lock(service_.mutex_);
            Account* account = service_.findAccount(A);
            if (!account) co_return SetupStatus::failed(SimulatedError::noSuchAccount().description());
            const auto holds = [this](const std::vector<ZoneHostname>& domains) {
                for (const auto& domain : domains)
                    if (domain.hostname == M) return true;
                return false;
            };
            const auto own = account->buckets.find(B);
            if (own == account->buckets.end() || !holds(own->second)) {
                for (const auto& [name, domains] : account->buckets)
                    if (holds(domains))
                        co_return SetupStatus::failed(SimulatedError::domainOfOtherBucket(M).description());
                account->buckets[B].push_back(request_.plan.mediaHost);
                newlyAttached = true;
            }
            if (service_.state_.activeHostnames.contains(M))
                co_return inPlace(simulatedText("%@ is active on the bucket.", {M.name()}));
        }
        onStep_(SetupStepReport{
            SetupStep::mediaHostname,
            {SetupStatus::Running{simulatedText(
                "Waiting for %@ to become active: ownership pending, certificate pending.", {M.name()})}}});
        co_await service_.sleep_(service_.configuration_.hostnameActivation);
        {
            std::lock_guard lock(service_.mutex_);
            service_.state_.activeHostnames.insert(M);
        }
        co_return done(newlyAttached ? simulatedText("Added %@ to the bucket. It is active.", {M.name()})
                                     : simulatedText("%@ is active.", {M.name()}));
    }

    SetupStatus siteSettings() {
        SiteSettings settings{.accountID = A,
                              .bucket = B,
                              .folderPath = request_.plan.folderPath,
                              .mediaHost = M,
                              .pageHost = request_.plan.pageHost.hostname,
                              .embeds = EmbedSettings{EmbedSettings::Sites::any, {}},
                              .mediaZoneID = request_.plan.mediaHost.zone.id,
                              .audioLoudness = AudioLoudness::web};
        std::lock_guard lock(service_.mutex_);
        const std::string key = siteKey(A, B);
        std::optional<SiteRecord> earlier;
        if (const auto found = service_.state_.sites.find(key); found != service_.state_.sites.end()) {
            earlier = found->second;
            const auto& page = found->second.settings;
            settings.pagePath = page.pagePath;
            settings.homePage = page.homePage;
            settings.embeds = page.embeds;
            settings.mediaOrigins = page.mediaOrigins;
            settings.audioLoudness = page.audioLoudness;
        }
        SiteRecord record{std::move(settings), V};
        service_.state_.sites.insert_or_assign(key, record);
        if (earlier && *earlier == record)
            return inPlace(simulatedText("_quarlo/site.json has the settings of the site."));
        return done(simulatedText("Wrote _quarlo/site.json."));
    }

    FakeSetupService& service_;
    const SetupRequest& request_;
    const SetupToken& token_;
    const std::function<void(SetupStepReport)>& onStep_;
    const std::string A, B;
    const Hostname M;
    const std::string Z, P, V;
};

Async<SetupReport> FakeSetupService::setUp(SetupRequest request, SetupToken token,
                                           std::function<void(SetupStepReport)> onStep,
                                           std::function<Async<void>(R2Credentials)> onDailyToken) {
    if (configuration_.unreadableBundle) std::rethrow_exception(configuration_.unreadableBundle);
    SetupReport report;
    for (const SetupStep step : allSetupSteps()) report.steps.push_back(SetupStepReport{step, SetupStatus::pending()});
    Run run(*this, request, token, onStep);
    for (auto& stepReport : report.steps) {
        SetupStatus status;
        try {
            co_await sleep_(configuration_.latency);
            status = co_await run.perform(stepReport.step);
        } catch (const QuarloCore::CancellationError&) {
            status = SetupStatus::failed(simulatedText("Setup was cancelled."));
        } catch (const std::exception& error) {
            status = SetupStatus::failed(error.what());
        }
        stepReport.status = status;
        if (stepReport.step == SetupStep::dailyToken && std::holds_alternative<SetupStatus::Done>(status.value) &&
            run.dailyToken && onDailyToken) {
            std::exception_ptr unstored;
            try {
                co_await onDailyToken(*run.dailyToken);
            } catch (...) {
                unstored = std::current_exception();
            }
            if (unstored) {
                // The new token is revoked; the earlier one stays in use.
                {
                    std::lock_guard lock(mutex_);
                    if (const auto tokens = state_.tokens.find(request.plan.accountID); tokens != state_.tokens.end())
                        std::erase_if(tokens->second,
                                      [&](const QuarloToken& token) { return token.id == run.dailyToken->tokenID; });
                }
                status = SetupStatus::failed(QuarloCore::errorDescription(unstored));
                run.dailyToken.reset();
            }
            stepReport.status = status;
        }
        onStep(stepReport);
        if (std::holds_alternative<SetupStatus::Failed>(status.value) ||
            std::holds_alternative<SetupStatus::NeedsDashboard>(status.value))
            break;
    }
    report.dailyToken = run.dailyToken;
    co_return report;
}

} // namespace Quarlo
