// How far a setup run is: its twelve steps, their states and reports, the tasks that the user
// does in the Cloudflare dashboard, and the result of the player-access test.
#pragma once

#include "services/site_values.h"

#include <boost/url/url.hpp>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Quarlo {

enum class SetupStep {
    account,
    bucket,
    dailyToken,
    cors,
    mediaHostname,
    r2Dev,
    privacyRule,
    cacheRule,
    sessions,
    worker,
    pageHostname,
    siteSettings
};

const std::vector<SetupStep>& allSetupSteps();
// Plain, not localized.
std::string title(SetupStep step);

struct ManualTokenRequest {
    std::string accountID;
    std::string bucket;
    std::string permission;
    bool operator==(const ManualTokenRequest&) const = default;
};

struct DashboardTask {
    enum class ZoneRuleList { customRules, cacheRules };
    struct CreateDailyToken {
        ManualTokenRequest request;
        bool operator==(const CreateDailyToken&) const = default;
    };
    struct FreeRuleSlot {
        ZoneRuleList list;
        bool operator==(const FreeRuleSlot&) const = default;
    };
    struct EnableR2 {
        bool operator==(const EnableR2&) const = default;
    };
    struct AddDomain {
        bool operator==(const AddDomain&) const = default;
    };
    using Kind = std::variant<CreateDailyToken, FreeRuleSlot, EnableR2, AddDomain>;

    Kind kind;
    std::string message;
    std::string link;
    bool operator==(const DashboardTask&) const = default;

    // The localized title of the button that opens `link`.
    std::string buttonTitle() const;
    // The account has no domain: made on first use and kept.
    static const DashboardTask& noDomain();
};

struct SetupStatus {
    struct ToDo {
        std::string message;
        bool operator==(const ToDo&) const = default;
    };
    struct Running {
        std::string message;
        bool operator==(const Running&) const = default;
    };
    struct Done {
        std::string message;
        bool operator==(const Done&) const = default;
    };
    struct AlreadyInPlace {
        std::string message;
        bool operator==(const AlreadyInPlace&) const = default;
    };
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    struct NeedsDashboard {
        DashboardTask task;
        bool operator==(const NeedsDashboard&) const = default;
    };
    struct Pending {
        bool operator==(const Pending&) const = default;
    };
    std::variant<ToDo, Running, Done, AlreadyInPlace, Failed, NeedsDashboard, Pending> value = Pending{};
    bool operator==(const SetupStatus&) const = default;

    static SetupStatus pending() { return {Pending{}}; }
    static SetupStatus failed(std::string message) { return {Failed{std::move(message)}}; }
};

struct SetupStepReport {
    SetupStep step = SetupStep::account;
    SetupStatus status;
    bool operator==(const SetupStepReport&) const = default;
};

// The status of the first report of the step; pending when there is none.
SetupStatus statusOfSetupStep(const std::vector<SetupStepReport>& reports, SetupStep step);

struct SetupReport {
    std::vector<SetupStepReport> steps;
    std::optional<R2Credentials> dailyToken;
    bool operator==(const SetupReport&) const = default;
};

struct MediaAccess {
    struct Blocked {
        std::string url;
        bool operator==(const Blocked&) const = default;
    };
    struct Allowed {
        bool operator==(const Allowed&) const = default;
    };
    struct NoVideo {
        bool operator==(const NoVideo&) const = default;
    };
    std::variant<Blocked, Allowed, NoVideo> value;
    bool operator==(const MediaAccess&) const = default;
};

} // namespace Quarlo
