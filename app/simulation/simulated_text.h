// The texts of the simulated services' errors: looked up with the English text as the key.
#pragma once

#include "common/overloaded.h"

#include <initializer_list>
#include <string>

namespace Quarlo {

// The localized text of `key`, each "%@" replaced by the next of `values`.
std::string simulatedText(const char* key, std::initializer_list<std::string> values = {});

} // namespace Quarlo
