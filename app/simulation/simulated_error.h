// The base of the simulated services' errors: a case and its localized description.
#pragma once

#include "simulation/simulated_text.h"

#include <exception>
#include <string>
#include <utility>

namespace Quarlo {

// An error of a simulated service: one of its cases and that case's description.
template <class Case>
class SimulatedFailure : public std::exception {
public:
    const Case& value() const { return case_; }
    bool operator==(const SimulatedFailure& other) const { return case_ == other.case_; }
    const char* what() const noexcept override { return description_.c_str(); }
    const std::string& description() const { return description_; }

protected:
    SimulatedFailure(Case value, std::string description)
        : case_(std::move(value)), description_(std::move(description)) {}

private:
    Case case_;
    std::string description_;
};

} // namespace Quarlo
