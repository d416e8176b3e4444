#include "setup/setup_wizard_state.h"

#include "platform/unicode.h"
#include "services/site_check.h"
#include "setup/setup_run.h"

namespace Quarlo {

using QuarloCore::trimWhitespaceAndNewlines;
using QuarloCore::unicodeScalars;

bool TokenEntry::canCheck() const {
    const auto trimmed = trimWhitespaceAndNewlines(text);
    return trimmed.starts_with(accountTokenPrefix) &&
           unicodeScalars(trimmed).size() > unicodeScalars(accountTokenPrefix).size() && !status.isChecking();
}

std::optional<TokenEntry::PasteProblem> TokenEntry::pasteProblem(std::string_view text) {
    const auto trimmed = trimWhitespaceAndNewlines(text);
    if (trimmed.starts_with(accountTokenPrefix) || accountTokenPrefix.starts_with(trimmed)) return std::nullopt;
    if (trimmed.starts_with(userTokenPrefix)) return PasteProblem::userAPIToken;
    return PasteProblem::notAToken;
}

std::optional<std::string> ManualTokenEntry::token() const {
    const auto trimmed = trimWhitespaceAndNewlines(text);
    if (trimmed.empty() || status.isChecking()) return std::nullopt;
    return std::string(trimmed);
}

SetupRun::SetupRun(SiteChoice choice, SitePlan plan)
    : id(QUuid::createUuid()), choice(std::move(choice)), plan(std::move(plan)) {
    for (const SetupStep step : allSetupSteps()) steps.push_back(Step{step, SetupStatus::pending()});
}

void SetupRun::setStatus(const SetupStatus& status, SetupStep kind) {
    for (Step& step : steps)
        if (step.kind == kind) {
            step.status = status;
            return;
        }
}

void SetupRun::finish(const std::vector<SetupStepReport>& reports) {
    isRunning = false;
    for (const SetupStepReport& report : reports) setStatus(report.status, report.step);
    const SetupStatus daily = statusOfSetupStep(reports, SetupStep::dailyToken);
    const bool checking = manualToken && manualToken->status.isChecking();
    if (const auto* failed = std::get_if<SetupStatus::Failed>(&daily.value)) {
        if (checking) manualToken->status = ManualTokenEntry::Status::failed(failed->message);
    } else if (const auto* dashboard = std::get_if<SetupStatus::NeedsDashboard>(&daily.value)) {
        if (const auto* create = std::get_if<DashboardTask::CreateDailyToken>(&dashboard->task.kind))
            manualToken = ManualTokenEntry{create->request, manualToken ? manualToken->text : std::string(),
                                           ManualTokenEntry::Status::idle()};
    } else if (isInPlace(daily)) {
        manualToken.reset();
    } else if (checking) {
        manualToken->status = ManualTokenEntry::Status::idle();
    }
}

std::optional<SetupRun::Step> SetupRun::stepNeedingAttention() const {
    for (const Step& step : steps)
        if (std::holds_alternative<SetupStatus::Failed>(step.status.value) ||
            std::holds_alternative<SetupStatus::NeedsDashboard>(step.status.value))
            return step;
    return std::nullopt;
}

bool SetupRun::isComplete() const {
    if (steps.empty()) return false;
    for (const Step& step : steps)
        if (!isInPlace(step.status)) return false;
    return true;
}

} // namespace Quarlo
