// The cancellation error, and looking into a captured error: its type and its cancellation.
#pragma once

#include <exception>
#include <string>

namespace QuarloCore {

// The one error of a cancelled operation. A cancelled operation is no failure.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
    std::string description() const { return what(); }
};

// The error that `error` holds, as an E; null for no error and for an error of another type.
// The pointer is valid while `error` holds the error.
template <class E>
const E* errorAs(const std::exception_ptr& error) noexcept {
    if (!error) return nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const E& failure) {
        return &failure;
    } catch (...) {
        return nullptr;
    }
}

// True for CancellationError and for Asio's own cancellation errors.
bool isCancellation(const std::exception_ptr& error);
// Rethrows `error`, turning Asio's cancellation errors into CancellationError.
[[noreturn]] void rethrowTranslated(std::exception_ptr error);

} // namespace QuarloCore
