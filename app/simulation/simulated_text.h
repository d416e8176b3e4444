// The texts of the simulated services' errors: looked up with the English text as the key.
#pragma once

#include <initializer_list>
#include <string>

namespace Quarlo {

// The localized text of `key`, each "%@" replaced by the next of `values`.
std::string simulatedText(const char* key, std::initializer_list<std::string> values = {});

// Visits the cases of an error with one lambda per case.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace Quarlo
