// The error of a Cloudflare API call that got an answer other than a success.
#pragma once

#include "cloudflare/cloudflare_request.h"
#include "foundation/retry.h"
#include "platform/url_session.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace QuarloCore {

class CloudflareError : public HttpStatusError {
public:
    struct Message {
        std::optional<std::int64_t> code;
        std::string message;
        bool operator==(const Message&) const = default;
    };

    enum class Code : std::int64_t {
        invalidToken = 1000,
        authentication = 10000,
        r2NoSuchBucket = 10006,
        r2NoSuchObject = 10007,
        r2NotEnabled = 10042,
        // "exceeded maximum number of zone rulesets": the phase has its entry-point ruleset
        // already, which is no limit on rules.
        zoneRulesetExists = 20217,
    };
    static constexpr Code allCodes[] = {Code::invalidToken,   Code::authentication, Code::r2NoSuchBucket,
                                        Code::r2NoSuchObject, Code::r2NotEnabled,   Code::zoneRulesetExists};
    // The case of exactly these numbers, none for any other.
    static std::optional<Code> code(std::int64_t rawValue);

    std::string method;
    // Path elements joined with "/", unencoded, without a leading "/".
    std::string path;
    int status = 0;
    std::vector<Message> messages;
    std::optional<std::chrono::seconds> retryAfter;

    CloudflareError(std::string method, std::string path, int status, std::vector<Message> messages,
                    std::optional<std::chrono::seconds> retryAfter);
    // The error of a failed answer: retryAfter from the answer's "Retry-After" header.
    CloudflareError(const CloudflareRequest& request, int status, const HttpHeaders& response,
                    std::vector<Message> messages);

    bool operator==(const CloudflareError& other) const;

    // Whether any message carries the code.
    bool has(Code code) const;
    bool isNotFound() const { return status == 404; }
    // 401 or 403 without the code of R2 not being enabled.
    bool isPermissionDenied() const;
    // The call hit a zone's limit on rules: told by a message's code where Cloudflare documents
    // it, otherwise by its text.
    bool isRuleLimit() const;

    int httpStatus() const override { return status; }
    // retryAfter.
    std::optional<std::chrono::seconds> suggestedRetryDelay() const override { return retryAfter; }

    // "Cloudflare GET /path: HTTP 403, code 10000: …", from the fields as they are now.
    std::string errorDescription() const;
    std::string description() const { return errorDescription(); }
    // The description as it was made; the fields are not meant to change after that.
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

} // namespace QuarloCore

template <>
struct std::hash<QuarloCore::CloudflareError> {
    std::size_t operator()(const QuarloCore::CloudflareError& error) const noexcept;
};
