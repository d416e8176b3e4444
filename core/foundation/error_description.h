// The text a person reads for a failure.
#pragma once

#include <exception>
#include <string>

namespace QuarloCore {

// The description of a failure as a user reads it: the system's own description of its errors
// (a network failure in words), what() of any other standard error. `error` holds an error.
std::string errorDescription(const std::exception_ptr& error);

} // namespace QuarloCore
