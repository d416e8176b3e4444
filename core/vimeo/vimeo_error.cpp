#include "vimeo/vimeo_error.h"

#include <boost/container_hash/hash.hpp>

namespace QuarloCore {

VimeoError::VimeoError(std::string method, std::string path, int status, std::string message,
                       std::optional<std::string> developerMessage, std::optional<std::int64_t> code,
                       std::optional<std::chrono::seconds> retryAfter)
    : method(std::move(method)), path(std::move(path)), status(status), message(std::move(message)),
      developerMessage(std::move(developerMessage)), code(code), retryAfter(retryAfter), text_(errorDescription()) {}

bool VimeoError::operator==(const VimeoError& other) const {
    return method == other.method && path == other.path && status == other.status && message == other.message &&
           developerMessage == other.developerMessage && code == other.code && retryAfter == other.retryAfter;
}

std::string VimeoError::errorDescription() const {
    std::string text = "Vimeo " + method + " /" + path + ": HTTP " + std::to_string(status) + ", " + message;
    if (developerMessage && *developerMessage != message) text += "; " + *developerMessage;
    if (code) text += "; code " + std::to_string(*code);
    return text;
}

} // namespace QuarloCore

std::size_t std::hash<QuarloCore::VimeoError>::operator()(const QuarloCore::VimeoError& error) const noexcept {
    std::size_t seed = 0;
    boost::hash_combine(seed, error.method);
    boost::hash_combine(seed, error.path);
    boost::hash_combine(seed, error.status);
    boost::hash_combine(seed, error.message);
    boost::hash_combine(seed, error.developerMessage ? std::hash<std::string>{}(*error.developerMessage) : 0x51);
    boost::hash_combine(seed, error.code ? std::hash<std::int64_t>{}(*error.code) : 0x52);
    boost::hash_combine(seed, error.retryAfter ? std::hash<std::int64_t>{}(error.retryAfter->count()) : 0x53);
    return seed;
}
