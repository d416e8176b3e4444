#include "cloudflare/cloudflare_error.h"

#include "foundation/retry.h"
#include "platform/unicode.h"
#include "platform/url_session.h"

#include <algorithm>
#include <functional>

namespace QuarloCore {

std::optional<CloudflareError::Code> CloudflareError::code(std::int64_t rawValue) {
    for (Code candidate : allCodes)
        if (static_cast<std::int64_t>(candidate) == rawValue) return candidate;
    return std::nullopt;
}

CloudflareError::CloudflareError(std::string method, std::string path, int status, std::vector<Message> messages,
                                 std::optional<std::chrono::seconds> retryAfter)
    : method(std::move(method)), path(std::move(path)), status(status), messages(std::move(messages)),
      retryAfter(retryAfter), text_(errorDescription()) {}

CloudflareError::CloudflareError(const CloudflareRequest& request, int status, const HttpHeaders& response,
                                 std::vector<Message> messages)
    : CloudflareError(toString(request.method), request.joinedPath(), status, std::move(messages),
                      parseRetryAfter(response.get("Retry-After"))) {}

bool CloudflareError::operator==(const CloudflareError& other) const {
    return method == other.method && path == other.path && status == other.status && messages == other.messages &&
           retryAfter == other.retryAfter;
}

bool CloudflareError::has(Code code) const {
    return std::any_of(messages.begin(), messages.end(), [code](const Message& message) {
        return message.code && *message.code == static_cast<std::int64_t>(code);
    });
}

bool CloudflareError::isPermissionDenied() const {
    return (status == 401 || status == 403) && !has(Code::r2NotEnabled);
}

namespace {

// A refused add that names the rules it ran out of, in any of the wordings Cloudflare uses; the
// number of a zone's rulesets is the entry-point ruleset that the phase has already.
bool saysRuleLimit(const std::string& message) {
    const std::string text = lowercased(message);
    if (text.find("number of zone rulesets") != std::string::npos) return false;
    return text.find("maximum number of rule") != std::string::npos ||
           (text.find("exceeded") != std::string::npos && text.find("rule") != std::string::npos);
}

} // namespace

bool CloudflareError::isRuleLimit() const {
    if (status != 400) return false;
    return std::any_of(messages.begin(), messages.end(), [](const Message& message) {
        if (message.code && code(*message.code)) return false;
        return saysRuleLimit(message.message);
    });
}

std::string CloudflareError::errorDescription() const {
    std::string text = "Cloudflare " + method + " /" + path + ": HTTP " + std::to_string(status);
    // The first few messages, each quoted by its beginning: an answer may hold any number of
    // any length.
    constexpr std::size_t shownMessages = 5;
    for (std::size_t i = 0; i < messages.size() && i < shownMessages; ++i) {
        text += i == 0 ? ", " : "; ";
        if (messages[i].code) text += "code " + std::to_string(*messages[i].code) + ": ";
        text += quotedBeginning(messages[i].message, quotedServerMessageBytes);
    }
    if (messages.size() > shownMessages) text += "; and " + std::to_string(messages.size() - shownMessages) + " more";
    return text;
}

} // namespace QuarloCore

std::size_t
std::hash<QuarloCore::CloudflareError>::operator()(const QuarloCore::CloudflareError& error) const noexcept {
    std::size_t seed = 0;
    auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<std::string>{}(error.method));
    mix(std::hash<std::string>{}(error.path));
    mix(std::hash<int>{}(error.status));
    for (const auto& message : error.messages) {
        mix(message.code ? std::hash<std::int64_t>{}(*message.code) : 0x51);
        mix(std::hash<std::string>{}(message.message));
    }
    mix(error.retryAfter ? std::hash<std::int64_t>{}(error.retryAfter->count()) : 0x52);
    return seed;
}
