// One run of the twelve setup steps, with the choice it was made from.
#pragma once

#include "setup/site_choice.h"

#include <QUuid>

#include <optional>
#include <vector>

namespace Quarlo {

struct SetupRun {
    struct Step {
        SetupStep kind = SetupStep::account;
        SetupStatus status;
        bool operator==(const Step&) const = default;
    };

    QUuid id; // results are applied only to the run with the same id
    SiteChoice choice;
    SitePlan plan;
    std::vector<Step> steps;
    bool isRunning = false;
    std::optional<ManualTokenEntry> manualToken;
    bool operator==(const SetupRun&) const = default;

    // A new id, every step pending, not running, no manual token.
    SetupRun(SiteChoice choice, SitePlan plan);

    // The first step of that kind takes the status; nothing when there is none.
    void setStatus(const SetupStatus& status, SetupStep kind);
    // Applies the reports of a finished run; the manual token entry follows the dailyToken step.
    void finish(const std::vector<SetupStepReport>& reports);
    // The first failed step or step that needs the dashboard.
    std::optional<Step> stepNeedingAttention() const;
    // Every step is done or already in place (and there is at least one).
    bool isComplete() const;
};

} // namespace Quarlo
