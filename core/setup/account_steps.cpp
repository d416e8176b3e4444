// The account and bucket steps, and this Mac's R2 API token.
#include "cloudflare/cloudflare_error.h"
#include "foundation/site_folder.h"
#include "platform/errors.h"
#include "platform/tasks.h"
#include "platform/unicode.h"
#include "setup/daily_tokens.h"
#include "setup/setup_state.h"

namespace QuarloCore {

// ---- Account and bucket --------------------------------------------------------------------------

Async<StepFinding> SiteSetupSteps::checkAccount() {
    validateRequest();
    const VerifiedToken verified = co_await api.verifiedToken(request.accountID);
    if (verified.status != "active")
        throw QuarloError::config("The Cloudflare Account API Token is " + verified.status + ", not active.");

    std::optional<R2Bucket> bucket;
    bool r2Disabled = false;
    try {
        bucket = co_await api.r2Bucket(request.accountID, request.bucket);
    } catch (const CloudflareError& error) {
        if (!error.has(CloudflareError::Code::r2NotEnabled)) throw;
        r2Disabled = true;
    }
    if (r2Disabled) {
        DashboardTask task{
            DashboardTask::Kind::enableR2(),
            "R2 is not enabled on the account. Enable R2 in the dashboard. Cloudflare asks for a payment "
            "method, also for the free tier. Then run setup again.",
            CloudflareDashboard::r2Overview(request.accountID)};
        co_return StepFinding::blocked(SetupStatus::needsDashboard(std::move(task)));
    }
    state->bucketExists = bucket.has_value();

    for (const SiteHostname* host : {&request.mediaHost, &request.pageHost}) {
        const std::string notInAccount = "The zone “" + host->zone.name +
                                         "” is not in the account, or the Cloudflare Account API Token cannot read it.";
        std::optional<CloudflareZone> zone;
        try {
            zone = co_await api.zone(host->zone.id);
        } catch (const CloudflareError& error) {
            if (!error.isNotFound()) throw;
        }
        if (!zone || (zone->accountID && *zone->accountID != request.accountID))
            throw QuarloError::config(notInAccount);
        const std::string name = lowercased(host->hostname.name());
        if (name != zone->name && !name.ends_with("." + zone->name))
            throw QuarloError::config(name + " is not a name in the zone “" + zone->name + "”.");
    }
    co_return StepFinding::inPlace(
        std::string("The Cloudflare Account API Token is active (") +
        (verified.kind == VerifiedToken::Kind::account ? "an account token" : "a user token") +
        "). R2 is enabled. Both zones are in the account.");
}

std::string SiteSetupSteps::region() const {
    return request.locationHint ? " in the region “" + std::string(toString(*request.locationHint)) + "”" : "";
}

Async<StepFinding> SiteSetupSteps::checkBucket() {
    const std::string bucket = request.bucket;
    if (state->bucketExists) co_return StepFinding::inPlace("The bucket “" + bucket + "” exists.");
    const std::string regionText = region();
    auto apply = [api = api, request = request, state = state, regionText]() -> Async<std::string> {
        co_await api.createR2Bucket(request.accountID, request.bucket, request.locationHint);
        state->bucketExists = true;
        co_return "Created the bucket “" + request.bucket + "”" + regionText + ".";
    };
    co_return StepFinding::change("Create the bucket “" + bucket + "”" + regionText + ".", std::move(apply));
}

// ---- This Mac's R2 API token -----------------------------------------------------------------------

namespace {

constexpr const char* storedLabel = "The R2 API Token of this computer";
constexpr const char* pastedLabel = "The pasted token";

bool refusesTokens(const CloudflareError& error) {
    return (error.status == 401 || error.status == 403) && !error.has(CloudflareError::Code::r2NotEnabled);
}

std::string earlierVersionMessage(const std::string& id) {
    return "The R2 API Token of this computer from an earlier version of Quarlo (ID " + id +
           ") can read the bucket. Quarlo cannot make a new token, so this computer asks for its keyring password to purge "
           "the cache.";
}

} // namespace

Async<StepFinding> SiteSetupSteps::checkDailyToken() {
    const DailyTokenSource source = request.dailyToken;
    switch (source.value) {
    case DailyTokenSource::Case::create: co_return co_await newTokenFinding(source.macName, std::nullopt, false);
    case DailyTokenSource::Case::pasted: {
        CloudflareAPI pastedAPI(source.pasted->value, api.session(), api.baseURL());
        pastedAPI.setRetryPolicy(api.retryPolicy());
        const S3Credentials credentials = co_await pastedAPI.s3Credentials(request.accountID);
        state->useDailyToken(DailyToken(credentials, *source.pasted));
        co_return StepFinding::inPlace(co_await readTestMessage(pastedLabel, credentials.accessKeyID));
    }
    case DailyTokenSource::Case::stored: {
        state->useDailyToken(*source.token);
        co_return StepFinding::inPlace(co_await readTestMessage(storedLabel, source.token->tokenID()));
    }
    case DailyTokenSource::Case::replace: {
        const DailyToken& earlier = *source.token;
        const bool readable = co_await earlierTokenCanRead(earlier.credentials);
        if (!readable) co_return co_await newTokenFinding(source.macName, earlier, false);
        if (earlier.value) {
            state->useDailyToken(earlier);
            co_return StepFinding::inPlace("The R2 API Token of this computer from an earlier setup (ID " +
                                           earlier.tokenID() + ") can read the bucket.");
        }
        co_return co_await newTokenFinding(source.macName, earlier, true);
    }
    }
    throw QuarloError::config("Setup failed.");
}

Async<std::string> SiteSetupSteps::readTestMessage(std::string label, std::string tokenID) {
    if (!state->bucketExists)
        co_return label + " (ID " + tokenID + ") is ready. The check cannot test it before the bucket exists.";
    std::optional<std::string> refusal;
    try {
        co_await state->bucketHasSiteFolder();
    } catch (const QuarloError& error) {
        refusal = error.description();
    }
    if (refusal) throw QuarloError::config(label + " cannot read the bucket “" + request.bucket + "”: " + *refusal);
    co_return label + " (ID " + tokenID + ") can read the bucket “" + request.bucket + "”.";
}

Async<bool> SiteSetupSteps::earlierTokenCanRead(S3Credentials credentials) {
    if (!state->bucketExists) co_return false;
    const std::shared_ptr<Bucket> client =
        state->options.makeBucket(BucketLocation{state->accountID, state->bucketName}, std::move(credentials));
    std::optional<int> refusal;
    try {
        co_await withRetries(api.retryPolicy(), [&client]() -> Async<bool> {
            co_return co_await client->prefixExists(SiteFolder::prefix());
        });
    } catch (const QuarloError& error) {
        const auto* status = error.as<QuarloError::Status>();
        if (!status || (status->code != 401 && status->code != 403)) throw;
        refusal = status->code;
    }
    co_return !refusal;
}

Async<StepFinding> SiteSetupSteps::newTokenFinding(std::string macName, std::optional<DailyToken> earlier,
                                                   bool earlierVersion) {
    const DailyTokens tokens{api, request.accountID, request.bucket, request.mediaHost.zone.id};
    const QuarloTokenName name = QuarloTokenName::mac(macName);
    const ManualTokenRequest manual(request.accountID, request.bucket);
    const DashboardTask task{DashboardTask::Kind::createDailyToken(manual), manual.message(), manual.url};

    std::optional<DailyTokenGroups> groups;
    bool refused = false;
    try {
        groups = co_await tokens.groups();
    } catch (const CloudflareError& error) {
        if (!refusesTokens(error)) throw;
        refused = true;
    }
    if (refused) {
        if (earlierVersion && earlier) {
            state->useDailyToken(*earlier);
            co_return StepFinding::inPlace(earlierVersionMessage(earlier->tokenID()));
        }
        co_return StepFinding::blocked(SetupStatus::needsDashboard(task));
    }

    const std::string suffix =
        earlier ? ", and revoke the earlier token of this computer (ID " + earlier->tokenID() + ")" : std::string();
    const std::optional<DailyToken> earlierVersionToken = earlierVersion ? earlier : std::nullopt;
    auto apply = [tokens, name, groups = *groups, earlierVersionToken, task, revoked = earlier,
                  state = state]() -> Async<std::string> {
        std::optional<IssuedToken> issued;
        bool refused = false;
        try {
            issued = co_await tokens.create(name, groups);
        } catch (const CloudflareError& error) {
            if (!refusesTokens(error)) throw;
            refused = true;
        }
        if (refused) {
            if (earlierVersionToken) {
                state->useDailyToken(*earlierVersionToken);
                co_return earlierVersionMessage(earlierVersionToken->tokenID());
            }
            throw SetupBlocked(SetupStatus::needsDashboard(task));
        }
        const DailyToken token(issued->id, issued->value);
        // The new token is stored on this computer before the earlier one is revoked: a store
        // that fails (or is cut short) revokes the new token instead and keeps the earlier one.
        std::exception_ptr unstored;
        try {
            co_await uncancellable(state->onNewDailyToken(token));
        } catch (...) {
            unstored = std::current_exception();
        }
        if (unstored) {
            // The keyring may yet hold the new token in place of the earlier one: revoking
            // either could leave this computer without a token that works.
            if (const auto* unknown = errorAs<DailyTokenStoreUnknown>(unstored))
                throw QuarloError::config(
                    "Quarlo could not learn whether this computer\u2019s keyring kept the new R2 API Token \u201C" +
                    issued->name + "\u201D (ID " + issued->id + "): " + endedSentence(unknown->description()) +
                    " Quarlo revoked neither it nor the earlier token of this computer. Once the keyring answers, "
                    "revoke in the dashboard the one that this computer does not use.");
            std::exception_ptr unrevoked;
            try {
                co_await uncancellable(tokens.revoke(issued->id));
            } catch (...) {
                unrevoked = std::current_exception();
            }
            if (isCancellation(unstored)) throw CancellationError();
            std::string text = "Quarlo could not keep the new R2 API Token “" + issued->name + "” (ID " + issued->id +
                               ") on this computer: " + endedSentence(setupFailureMessage(unstored));
            if (unrevoked)
                text += " Quarlo could not revoke it either: " + endedSentence(setupFailureMessage(unrevoked)) +
                        " Revoke it in the dashboard.";
            else
                text +=
                    revoked ? " Quarlo revoked it and kept the earlier token of this computer." : " Quarlo revoked it.";
            throw QuarloError::config(text);
        }
        state->useDailyToken(token);
        state->isNewDailyToken = true;
        std::string message = "Created the R2 API Token “" + issued->name + "” (ID " + issued->id + ").";
        if (revoked) {
            const std::string id = revoked->tokenID();
            std::exception_ptr failure;
            try {
                co_await tokens.revoke(id);
                message += " Revoked the earlier token of this computer (ID " + id + ").";
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                if (isCancellation(failure)) throw CancellationError();
                const auto* refusal = errorAs<CloudflareError>(failure);
                if (!refusal || !refusal->isNotFound())
                    message += " Quarlo could not revoke the earlier token of this computer (ID " + id +
                               "): " + endedSentence(setupFailureMessage(failure)) + " Revoke it in the dashboard.";
            }
        }
        co_return message;
    };
    co_return StepFinding::change("Create the R2 API Token “" + name.description() + "”" + suffix + ".",
                                  std::move(apply));
}

} // namespace QuarloCore
