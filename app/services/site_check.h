// The state of a site check ("Upgrade"): the setup steps run again on an existing site and the
// test that a player on the page host can read the media host; and the error of an operation
// that needs the site's Account API Token when this computer holds none.
#pragma once

#include "services/setup_steps.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace Quarlo {

struct SiteCheck {
    std::vector<SetupStepReport> steps;
    SetupStatus mediaAccess;
    bool isRunning = true;
    std::optional<std::string> problem;
    bool operator==(const SiteCheck&) const = default;

    // One pending report per setup step in step order, the media test pending, running.
    static SiteCheck starting();
    // Every step and the media test are done or were already in place.
    bool passed() const;
};

// Done or already in place.
bool isInPlace(const SetupStatus& status);

class SiteProblem : public std::exception {
public:
    enum class Case { noSetupToken };

    static SiteProblem noSetupToken() { return SiteProblem(Case::noSetupToken); }

    Case value() const { return case_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }
    bool operator==(const SiteProblem& other) const { return case_ == other.case_; }

private:
    explicit SiteProblem(Case value);
    Case case_;
    std::string description_;
};

} // namespace Quarlo
