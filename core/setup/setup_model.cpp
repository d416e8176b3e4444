#include "setup/setup_model.h"

#include <ostream>

namespace QuarloCore {

namespace {
constexpr std::string_view stepNames[] = {"account",       "bucket", "dailyToken",   "cors",
                                          "mediaHostname", "r2Dev",  "privacyRule",  "cacheRule",
                                          "sessions",      "worker", "pageHostname", "siteSettings"};
} // namespace

std::string_view toString(SetupStep step) { return stepNames[static_cast<std::size_t>(step)]; }

std::optional<SetupStep> parseSetupStep(std::string_view rawValue) {
    for (SetupStep step : allSetupSteps)
        if (toString(step) == rawValue) return step;
    return std::nullopt;
}

std::string title(SetupStep step) {
    switch (step) {
    case SetupStep::account: return "Account and Cloudflare Account API Token";
    case SetupStep::bucket: return "Bucket";
    case SetupStep::dailyToken: return "R2 API Token";
    case SetupStep::cors: return "CORS rule";
    case SetupStep::mediaHostname: return "Media hostname";
    case SetupStep::r2Dev: return std::string(r2DevelopmentDomain) + " access";
    case SetupStep::privacyRule: return "WAF rule for private files";
    case SetupStep::cacheRule: return "Cache Rule for manifests";
    case SetupStep::sessions: return "KV namespace for sessions";
    case SetupStep::worker: return "Page Worker";
    case SetupStep::pageHostname: return "Page hostname";
    case SetupStep::siteSettings: return "Site settings";
    }
    return "";
}

// ---- Dashboard ---------------------------------------------------------------------------------

namespace CloudflareDashboard {

const boost::urls::url& base() {
    static const boost::urls::url address("https://dash.cloudflare.com");
    return address;
}

namespace {

// Adds the "/"-separated segments of `path` to the address, each as a segment of its own.
void appendSegments(boost::urls::url& address, std::string_view path) {
    auto segments = address.segments();
    std::string_view rest = path;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        segments.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
}

} // namespace

boost::urls::url url(std::string_view accountID, std::string_view path) {
    boost::urls::url address = base();
    address.segments().push_back(accountID);
    appendSegments(address, path);
    return address;
}

boost::urls::url r2APITokens(std::string_view accountID) { return url(accountID, "r2/api-tokens"); }
boost::urls::url r2Overview(std::string_view accountID) { return url(accountID, "r2/overview"); }

boost::urls::url rules(std::string_view accountID, std::string_view zone, RulesetPhase phase) {
    boost::urls::url address = url(accountID, "");
    address.segments().push_back(zone);
    appendSegments(address, phase == RulesetPhase::cacheSettings ? "caching/cache-rules" : "security/waf/custom-rules");
    return address;
}

} // namespace CloudflareDashboard

ManualTokenRequest::ManualTokenRequest(std::string accountID, std::string bucket)
    : accountID(std::move(accountID)), bucket(std::move(bucket)), permission("Object Read & Write"),
      url(CloudflareDashboard::r2APITokens(this->accountID)) {}

std::string ManualTokenRequest::message() const {
    return "The Cloudflare Account API Token cannot create tokens. In the dashboard, create an R2 API Token with "
           "the permission “" +
           permission + "” on the bucket “" + bucket + "” only. Then paste the token value.";
}

// ---- Statuses and reports ------------------------------------------------------------------------

std::string SetupStatus::message() const {
    switch (value) {
    case Case::pending: return "Not checked.";
    case Case::needsDashboard: return task ? task->message : "";
    default: return text;
    }
}

std::string_view toString(SetupStatus::Case value) {
    constexpr std::string_view names[] = {"pending",        "toDo",   "running",       "done",
                                          "alreadyInPlace", "failed", "needsDashboard"};
    return names[static_cast<std::size_t>(value)];
}

std::ostream& operator<<(std::ostream& out, const SetupStatus& status) {
    out << toString(status.value);
    if (status.value != SetupStatus::Case::pending) out << "(" << status.message() << ")";
    return out;
}

bool SetupReport::isComplete() const {
    for (const auto& report : steps)
        if (!report.status.isComplete()) return false;
    return true;
}

SetupStatus SetupReport::status(SetupStep step) const {
    for (const auto& report : steps)
        if (report.step == step) return report.status;
    return SetupStatus::pending();
}

// ---- Tokens --------------------------------------------------------------------------------------

DailyToken::DailyToken(std::string tokenID, APIToken value)
    : credentials{std::move(tokenID), sha256Hex(value.value)}, value(std::move(value)) {}

std::string DailyToken::description() const { return "DailyToken(tokenID: " + credentials.accessKeyID + ", …)"; }

std::ostream& operator<<(std::ostream& out, const DailyToken& token) { return out << token.description(); }

// ---- Request and setup -----------------------------------------------------------------------------

std::string SiteSetup::workerName(std::string_view bucket) { return "quarlo-" + std::string(bucket); }

std::string SiteSetup::sessionsNamespaceTitle(std::string_view bucket) { return workerName(bucket) + "-sessions"; }

std::string SiteSetupRequest::workerName() const { return SiteSetup::workerName(bucket); }

} // namespace QuarloCore
