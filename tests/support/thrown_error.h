// The error that a call throws, for tests.
#pragma once

#include "foundation/quarlo_error.h"
#include "platform/async.h"

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <stdexcept>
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

// Runs the coroutine and returns the error it throws of type E; fails when it throws none.
template <class E, class F>
E thrownBy(F f) {
    try {
        QuarloCore::runBlocking(std::move(f));
    } catch (const E& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "another error: " << other.what();
        throw;
    }
    ADD_FAILURE() << "no error";
    throw std::runtime_error("no error");
}

// What() of any error that `f` throws, or "no error" when it returns.
template <class F>
std::string thrownText(F f) {
    try {
        f();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

} // namespace QuarloTest
