// The error of a Vimeo request that reached the server.
#pragma once

#include "foundation/retry.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace QuarloCore {

class VimeoError : public HttpStatusError {
public:
    std::string method; // always "GET"
    // The path components joined with "/", without a leading "/".
    std::string path;
    int status = 0;
    std::string message;
    std::optional<std::string> developerMessage;
    std::optional<std::int64_t> code;
    std::optional<std::chrono::seconds> retryAfter;

    VimeoError(std::string method, std::string path, int status, std::string message,
               std::optional<std::string> developerMessage = std::nullopt,
               std::optional<std::int64_t> code = std::nullopt,
               std::optional<std::chrono::seconds> retryAfter = std::nullopt);

    bool operator==(const VimeoError& other) const;

    bool isAuthorizationFailure() const { return status == 401 || status == 403; }

    int httpStatus() const override { return status; }
    std::optional<std::chrono::seconds> suggestedRetryDelay() const override { return retryAfter; }

    // "Vimeo GET /me: HTTP 401, " + message, then "; " + the developer message when it differs,
    // then "; code " + code; from the fields as they are now.
    std::string errorDescription() const;
    std::string description() const { return errorDescription(); }
    // The description as it was made.
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

} // namespace QuarloCore

template <>
struct std::hash<QuarloCore::VimeoError> {
    std::size_t operator()(const QuarloCore::VimeoError& error) const noexcept;
};
