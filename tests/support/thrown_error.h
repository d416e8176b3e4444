// The QuarloError that a call throws, for tests.
#pragma once

#include "foundation/quarlo_error.h"

#include <gtest/gtest.h>

#include <exception>
#include <optional>

namespace QuarloTest {

// The QuarloError that `f` throws; none, and a failed test, when it returns or throws another error.
template <class F>
std::optional<QuarloCore::QuarloError> thrownQuarloError(F f) {
    try {
        f();
    } catch (const QuarloCore::QuarloError& error) {
        return error;
    } catch (const std::exception& error) {
        ADD_FAILURE() << "another error: " << error.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "nothing was thrown";
    return std::nullopt;
}

} // namespace QuarloTest
