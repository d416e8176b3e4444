#include "setup/setup_state.h"

#include "cloudflare/cloudflare_error.h"
#include "cloudflare/cloudflare_json.h"
#include "foundation/decoding_error.h"
#include "foundation/site_folder.h"
#include "platform/log.h"
#include "platform/unicode.h"
#include "setup/site_rules.h"

#include <algorithm>

namespace QuarloCore {

std::string joinedTexts(const std::vector<std::string>& texts, std::string_view separator) {
    std::string result;
    for (const auto& text : texts) {
        if (!result.empty()) result += separator;
        result += text;
    }
    return result;
}

std::string setupFailureMessage(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CloudflareError& failure) {
        const std::string text = failure.description();
        return text.empty() ? "Cloudflare refused the request." : text;
    } catch (const QuarloError& failure) {
        return failure.description().empty() ? "Setup failed." : failure.description();
    } catch (const DecodingError& failure) {
        return "A response or a file has an unexpected form: " + failure.description();
    } catch (const JsonDecodingError& failure) {
        return "A response or a file has an unexpected form: " + failure.description();
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "Setup failed.";
    }
}

std::string endedSentence(std::string text) {
    std::string_view rest = text;
    // A closing quotation mark or bracket after the sentence's own end.
    for (std::string_view closing : {"\u201D", "\u2019", "\"", "'", ")"})
        while (rest.ends_with(closing)) rest.remove_suffix(closing.size());
    if (text.empty() || rest.ends_with('.') || rest.ends_with('!') || rest.ends_with('?') || rest.ends_with("\u2026"))
        return text;
    return text + ".";
}

// ---- SetupState ----------------------------------------------------------------------------------

SetupState::SetupState(const SiteSetup& setup, bool isCheck, SiteSetup::NewDailyToken onNewDailyToken)
    : api(setup.api), accountID(setup.request.accountID), bucketName(setup.request.bucket),
      workerName(setup.request.workerName()), bundle(setup.request.workerBundle), options(setup.options),
      isCheck(isCheck), onNewDailyToken(onNewDailyToken ? std::move(onNewDailyToken)
                                                        : [](const DailyToken&) -> Async<void> { co_return; }) {}

namespace {

// The report list of a running setup, shared by the runner and the step's progress function.
struct ReportBox {
    std::vector<SetupStepReport> reports;
};

void logStep(const SetupStepReport& report) {
    Log::info("sites", "setup step " + std::string(toString(report.step)) + ": " +
                           std::string(toString(report.status.value)) + ": " + report.status.message());
}

} // namespace

Async<SetupReport> SetupState::runSteps(std::vector<SetupStep> steps, bool check, Finding finding,
                                        SiteSetup::Progress onProgress) {
    auto box = std::make_shared<ReportBox>();
    for (SetupStep step : steps) box->reports.push_back({step, SetupStatus::pending()});
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const SetupStep step = steps[i];
        auto set = [box, i, &onProgress, check](SetupStatus status) {
            box->reports[i].status = std::move(status);
            logStep(box->reports[i]);
            if (!check && onProgress) onProgress(box->reports[i]);
        };
        progress = [&set](const std::string& text) { set(SetupStatus::running(text)); };
        bool cancelled = false;
        bool stopped = false;
        std::exception_ptr failure;
        try {
            StepFinding found = co_await finding(step);
            switch (found.value) {
            case StepFinding::Case::inPlace: set(SetupStatus::alreadyInPlace(found.text)); break;
            case StepFinding::Case::change:
                if (check) {
                    set(SetupStatus::toDo(found.text));
                } else {
                    set(SetupStatus::running(found.text));
                    std::string done = co_await found.apply();
                    set(SetupStatus::done(std::move(done)));
                }
                break;
            case StepFinding::Case::blocked:
                set(found.status.value_or(SetupStatus::failed("Setup failed.")));
                stopped = true;
                break;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            stopped = true;
            try {
                std::rethrow_exception(failure);
            } catch (const SetupBlocked& blocked) {
                set(blocked.status);
            } catch (...) {
                if (isCancellation(failure)) {
                    cancelled = true;
                    set(SetupStatus::failed("Setup was cancelled."));
                } else {
                    set(SetupStatus::failed(setupFailureMessage(failure)));
                }
            }
        }
        progress = [](const std::string&) {};
        if (cancelled) break;
        if (stopped && (!check || step == SetupStep::account)) break;
    }
    co_return SetupReport{box->reports, dailyToken};
}

void SetupState::useDailyToken(DailyToken token) {
    dailyToken = token;
    bucket = options.makeBucket(BucketLocation{accountID, bucketName}, token.credentials);
}

std::exception_ptr SetupState::noBucketError() const {
    return std::make_exception_ptr(
        QuarloError::config("setup has no R2 API Token for the bucket “" + bucketName + "”"));
}

bool SetupState::isCredentialRefusal(const std::exception_ptr& error) {
    const auto* status = QuarloError::caseOf<QuarloError::Status>(error);
    return status && (status->code == 401 || status->code == 403);
}

Async<std::optional<SiteSettings>> SetupState::fetchSiteSettings() {
    co_return co_await withBucket<std::optional<SiteSettings>>(
        [](std::shared_ptr<Bucket> client) -> Async<std::optional<SiteSettings>> {
            co_return co_await SiteSettings::read(std::move(client));
        });
}

Async<SetupState::SiteSettingsRead> SetupState::siteSettings() {
    if (siteSettingsCache) co_return *siteSettingsCache;
    SiteSettingsRead read;
    if (!bucket) {
        read = SiteSettingsRead::unreadable();
    } else if (!bucketExists) {
        read = SiteSettingsRead::missing();
    } else {
        std::optional<SiteSettings> settings = co_await fetchSiteSettings();
        read = settings ? SiteSettingsRead::found(*std::move(settings)) : SiteSettingsRead::missing();
    }
    siteSettingsCache = read;
    co_return read;
}

Async<SiteSettings> SetupState::writeSiteSettings(SiteSettings settings) {
    const RetryPolicy policy = api.retryPolicy();
    co_return co_await withBucket<SiteSettings>(
        [settings = std::move(settings), policy](std::shared_ptr<Bucket> client) -> Async<SiteSettings> {
            // A first setup writes the whole file only while there is none; when another
            // computer's first setup wrote it meanwhile, this one's own fields go onto theirs
            // and what they adopted stays.
            co_return co_await SiteSettings::rewrite(
                std::move(client), policy,
                [&settings](const SiteSettings& stored) -> std::optional<SiteSettings> {
                    SiteSettings changed = stored;
                    changed.path = settings.path;
                    changed.mediaHost = settings.mediaHost;
                    changed.pageHost = settings.pageHost;
                    changed.template_ = settings.template_;
                    changed.worker = settings.worker;
                    changed.mediaZoneID = settings.mediaZoneID;
                    if (changed == stored) return std::nullopt;
                    return changed;
                },
                settings);
        });
}

Async<bool> SetupState::bucketHasSiteFolder() {
    co_return co_await withBucket<bool>([](std::shared_ptr<Bucket> client) -> Async<bool> {
        co_return co_await client->prefixExists(SiteFolder::prefix());
    });
}

// ---- The entries ----------------------------------------------------------------------------------

namespace {

Async<SetupReport> walk(const SiteSetup& setup, bool isCheck, SiteSetup::Progress progress,
                        SiteSetup::NewDailyToken onNewDailyToken) {
    auto state = std::make_shared<SetupState>(setup, isCheck, std::move(onNewDailyToken));
    auto steps = std::make_shared<SiteSetupSteps>(setup.api, setup.request, state);
    std::vector<SetupStep> all(std::begin(allSetupSteps), std::end(allSetupSteps));
    Log::info("sites", std::string(isCheck ? "checking" : "running") + " the setup of the bucket “" +
                           setup.request.bucket + "”");
    co_return co_await state->runSteps(
        std::move(all), isCheck, [steps](SetupStep step) { return steps->finding(step); }, std::move(progress));
}

} // namespace

Async<SetupReport> SiteSetup::check() const { co_return co_await walk(*this, true, {}, {}); }

namespace {

// A task in the dashboard is not foreseen as a refusal: the R2 API Token made there by hand is
// made for the bucket, which the run creates before it asks for the token.
bool refuses(const SetupStatus& status) { return status.value == SetupStatus::Case::failed; }

} // namespace

Async<SetupReport> SiteSetup::run(Progress progress, NewDailyToken onNewDailyToken) const {
    // What a read can foresee is refused before the first change: a run whose check refuses a
    // step changes nothing, and reports every finding of the check as its own, so that the user
    // sees all that stands in the way at once.
    SetupReport foreseen = co_await walk(*this, true, {}, {});
    const auto refused = std::find_if(foreseen.steps.begin(), foreseen.steps.end(),
                                      [](const SetupStepReport& report) { return refuses(report.status); });
    if (refused != foreseen.steps.end()) {
        Log::info("sites", "the setup of the bucket “" + request.bucket + "” is refused before any change");
        if (progress)
            for (const auto& report : foreseen.steps)
                if (report.status.value != SetupStatus::Case::pending) progress(report);
        co_return foreseen;
    }
    co_return co_await walk(*this, false, std::move(progress), std::move(onNewDailyToken));
}

// ---- Steps ---------------------------------------------------------------------------------------

Async<StepFinding> SiteSetupSteps::finding(SetupStep step) {
    const std::string& mediaHost = request.mediaHost.hostname.name();
    switch (step) {
    case SetupStep::account: co_return co_await checkAccount();
    case SetupStep::bucket: co_return co_await checkBucket();
    case SetupStep::dailyToken: co_return co_await checkDailyToken();
    case SetupStep::cors: co_return co_await checkCORS();
    case SetupStep::mediaHostname: co_return co_await checkMediaHostname();
    case SetupStep::r2Dev: co_return co_await checkDevelopmentAddress();
    case SetupStep::privacyRule:
        co_return co_await checkRule(SiteRules::privacyRule(request.bucket, mediaHost), RulesetPhase::firewallCustom);
    case SetupStep::cacheRule:
        co_return co_await checkRule(SiteRules::cacheRule(request.bucket, mediaHost), RulesetPhase::cacheSettings);
    case SetupStep::sessions: co_return co_await state->checkSessions();
    case SetupStep::worker: co_return co_await state->checkWorker();
    case SetupStep::pageHostname: co_return co_await checkPageHostname();
    case SetupStep::siteSettings: co_return co_await checkSiteSettings();
    }
    throw QuarloError::config("Setup failed.");
}

void SiteSetupSteps::validateRequest() const {
    const std::string& bucket = request.bucket;
    if (!R2Bucket::isValidName(bucket))
        throw QuarloError::config("“" + bucket +
                                  "” is not a valid bucket name: use 3 to 63 lowercase letters, digits and hyphens.");
    const std::string worker = request.workerName();
    if (characterCount(worker) > SiteSetupRequest::maxWorkerNameLength)
        throw QuarloError::config(
            "The Worker name “" + worker + "” is too long. Use a bucket name of " +
            std::to_string(SiteSetupRequest::maxWorkerNameLength - std::string("quarlo-").size()) +
            " characters at most.");
    if (request.mediaHost.hostname.name() == request.pageHost.hostname.name())
        throw QuarloError::config("The media hostname and the page hostname must be different.");
    SiteSettings::normalizedFolderPath(request.path);
    const auto& source = request.dailyToken;
    if ((source.value == DailyTokenSource::Case::create || source.value == DailyTokenSource::Case::replace) &&
        trimWhitespaceAndNewlines(source.macName).empty())
        throw QuarloError::config("Give a name for this computer, for the name of its R2 API Token.");
}

} // namespace QuarloCore
