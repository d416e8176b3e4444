#include "services/setup_steps.h"

#include "common/dashboard.h"
#include "common/text.h"
#include "setup/setup_model.h"

#include <QCoreApplication>

namespace Quarlo {

const std::vector<SetupStep>& allSetupSteps() {
    using S = SetupStep;
    static const std::vector<SetupStep> all{S::account,       S::bucket, S::dailyToken,   S::cors,
                                            S::mediaHostname, S::r2Dev,  S::privacyRule,  S::cacheRule,
                                            S::sessions,      S::worker, S::pageHostname, S::siteSettings};
    return all;
}

std::string title(SetupStep step) {
    // The core's steps are the same twelve, in the same order.
    return QuarloCore::title(static_cast<QuarloCore::SetupStep>(static_cast<int>(step)));
}

std::string DashboardTask::buttonTitle() const {
    const char* text = "Add a Domain";
    if (std::holds_alternative<CreateDailyToken>(kind))
        text = "Open the R2 Tokens";
    else if (const auto* slot = std::get_if<FreeRuleSlot>(&kind))
        text = slot->list == ZoneRuleList::customRules ? "Open the Custom Rules" : "Open the Cache Rules";
    else if (std::holds_alternative<EnableR2>(kind))
        text = "Open R2";
    return modelText(text);
}

const DashboardTask& DashboardTask::noDomain() {
    static const DashboardTask task{
        AddDomain{}, "This account has no domain. Add a domain to Cloudflare, then check again.", Dashboard::addSite()};
    return task;
}

SetupStatus statusOfSetupStep(const std::vector<SetupStepReport>& reports, SetupStep step) {
    for (const auto& report : reports)
        if (report.step == step) return report.status;
    return SetupStatus::pending();
}

} // namespace Quarlo
