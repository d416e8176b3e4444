#include "services/setup_steps.h"

#include "shell/dashboard.h"

#include <QCoreApplication>

namespace Quarlo {

const std::vector<SetupStep>& allSetupSteps() {
    using S = SetupStep;
    static const std::vector<SetupStep> all{S::account,    S::bucket,      S::dailyToken, S::cors,
                                            S::mediaHostname, S::r2Dev,    S::privacyRule, S::cacheRule,
                                            S::sessions,   S::worker,      S::pageHostname, S::siteSettings};
    return all;
}

std::string title(SetupStep step) {
    switch (step) {
    case SetupStep::account: return "Account and Cloudflare Account API Token";
    case SetupStep::bucket: return "Bucket";
    case SetupStep::dailyToken: return "R2 API Token";
    case SetupStep::cors: return "CORS rule";
    case SetupStep::mediaHostname: return "Media hostname";
    case SetupStep::r2Dev: return std::string("r2.dev") + " access";
    case SetupStep::privacyRule: return "WAF rule for private files";
    case SetupStep::cacheRule: return "Cache Rule for manifests";
    case SetupStep::sessions: return "KV namespace for sessions";
    case SetupStep::worker: return "Page Worker";
    case SetupStep::pageHostname: return "Page hostname";
    case SetupStep::siteSettings: return "Site settings";
    }
    return "";
}

std::string DashboardTask::buttonTitle() const {
    const char* text = "Add a Domain";
    if (std::holds_alternative<CreateDailyToken>(kind)) text = "Open the R2 Tokens";
    else if (const auto* slot = std::get_if<FreeRuleSlot>(&kind))
        text = slot->list == ZoneRuleList::customRules ? "Open the Custom Rules" : "Open the Cache Rules";
    else if (std::holds_alternative<EnableR2>(kind)) text = "Open R2";
    return QCoreApplication::translate("Quarlo", text).toStdString();
}

const DashboardTask& DashboardTask::noDomain() {
    static const DashboardTask task{AddDomain{}, "This account has no domain. Add a domain to Cloudflare, then check again.",
                                    Dashboard::addSite()};
    return task;
}

SetupStatus statusOfSetupStep(const std::vector<SetupStepReport>& reports, SetupStep step) {
    for (const auto& report : reports)
        if (report.step == step) return report.status;
    return SetupStatus::pending();
}

} // namespace Quarlo
