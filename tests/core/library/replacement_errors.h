// Reading the errors that replacements and manifest switches end with.
#pragma once

#include "foundation/quarlo_error.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace ReplacementErrors {

// The error `f` throws; none when it succeeds.
inline std::exception_ptr errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

inline std::string description(const std::exception_ptr& error) {
    if (!error) return "no error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown error";
    }
}

// The HTTP status of a QuarloError::status; none for any other error.
inline std::optional<int> statusOf(const std::exception_ptr& error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const QuarloCore::QuarloError& e) {
        if (const auto* status = e.as<QuarloCore::QuarloError::Status>()) return status->code;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace ReplacementErrors
