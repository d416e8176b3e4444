// The error that a call throws, for tests.
#pragma once

#include "foundation/quarlo_error.h"

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <utility>

namespace QuarloTest {

// The error of type E that `f` throws; none, and a failed test, when it returns or throws another error.
template <class E, class F>
std::optional<E> thrownError(F f) {
    try {
        f();
    } catch (const E& error) {
        return error;
    } catch (const std::exception& error) {
        ADD_FAILURE() << "another error: " << error.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "nothing was thrown";
    return std::nullopt;
}

// The QuarloError that `f` throws; none, and a failed test, when it returns or throws another error.
template <class F>
std::optional<QuarloCore::QuarloError> thrownQuarloError(F f) {
    return thrownError<QuarloCore::QuarloError>(std::move(f));
}

} // namespace QuarloTest
