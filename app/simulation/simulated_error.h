// What the errors of the simulated services share: a case, the localized description made for
// it with the English text as the key, and visiting the cases.
#pragma once

#include <exception>
#include <initializer_list>
#include <string>
#include <utility>

namespace Quarlo {

// The localized text of `key`, each "%@" replaced by the next of `values`.
std::string simulatedText(const char* key, std::initializer_list<std::string> values = {});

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

// Visits the cases of an error with one lambda per case.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace Quarlo
