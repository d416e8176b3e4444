// The text of the QuarloError an action throws.
#pragma once

#include "foundation/quarlo_error.h"

#include <functional>
#include <string>

namespace MediaTests {

// The error's text, or "no failure" when the action ends without one.
inline std::string failureText(const std::function<void()>& action) {
    try {
        action();
    } catch (const QuarloCore::QuarloError& error) {
        return error.what();
    }
    return "no failure";
}

} // namespace MediaTests
