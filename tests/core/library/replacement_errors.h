// Reading the errors that replacements and manifest switches end with.
#pragma once

#include "foundation/error_description.h"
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
    return error ? QuarloCore::errorDescription(error) : "no error";
}

// The HTTP status of a QuarloError::status; none for any other error.
inline std::optional<int> statusOf(const std::exception_ptr& error) {
    if (const auto* status = QuarloCore::QuarloError::caseOf<QuarloCore::QuarloError::Status>(error))
        return status->code;
    return std::nullopt;
}

} // namespace ReplacementErrors
