#include "services/site_check.h"

#include "common/text.h"

#include <algorithm>

namespace Quarlo {

SiteCheck SiteCheck::starting() {
    SiteCheck check;
    for (const SetupStep step : allSetupSteps()) check.steps.push_back(SetupStepReport{step, SetupStatus::pending()});
    check.mediaAccess = SetupStatus::pending();
    check.isRunning = true;
    return check;
}

bool isInPlace(const SetupStatus& status) {
    return std::holds_alternative<SetupStatus::Done>(status.value) ||
           std::holds_alternative<SetupStatus::AlreadyInPlace>(status.value);
}

bool SiteCheck::passed() const {
    return isInPlace(mediaAccess) && std::all_of(steps.begin(), steps.end(), [](const SetupStepReport& report) {
               return isInPlace(report.status);
           });
}

SiteProblem::SiteProblem(Case value)
    : case_(value),
      description_(
          modelText("This computer has no Cloudflare Account API Token. Use a computer that has the Cloudflare Account "
                    "API Token, or set up this computer again.")) {}

} // namespace Quarlo
