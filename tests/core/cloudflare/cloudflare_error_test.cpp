#include "cloudflare/cloudflare_error.h"
#include "foundation/retry.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace QuarloCore;
using Message = CloudflareError::Message;
using Seconds = std::chrono::seconds;

namespace {

CloudflareError error(int status, std::vector<Message> messages = {},
                      std::optional<Seconds> retryAfter = std::nullopt) {
    return CloudflareError("GET", "accounts/abc/r2/buckets", status, std::move(messages), retryAfter);
}

} // namespace

TEST(CloudflareError, DescribesMethodPathStatusAndEveryMessage) {
    const std::pair<CloudflareError, std::string> cases[] = {
        {error(403, {{10000, "Authentication error"}}),
         "Cloudflare GET /accounts/abc/r2/buckets: HTTP 403, code 10000: Authentication error"},
        {error(404, {{std::nullopt, "the response has no body"}}),
         "Cloudflare GET /accounts/abc/r2/buckets: HTTP 404, the response has no body"},
        {error(500), "Cloudflare GET /accounts/abc/r2/buckets: HTTP 500"},
        {error(403, {{10042, "Please enable R2"}, {std::nullopt, "second"}}),
         "Cloudflare GET /accounts/abc/r2/buckets: HTTP 403, code 10042: Please enable R2; second"},
        {error(400, {{std::nullopt, ""}, {7, ""}}), "Cloudflare GET /accounts/abc/r2/buckets: HTTP 400, ; code 7: "},
        // An answer of any size is quoted by the beginnings of its first messages.
        {error(400, {{1, std::string(1 << 20, 'x')}}),
         "Cloudflare GET /accounts/abc/r2/buckets: HTTP 400, code 1: " + std::string(200, 'x') + "…"},
        {error(400, std::vector<Message>(100000, Message{2, "no"})),
         "Cloudflare GET /accounts/abc/r2/buckets: HTTP 400, code 2: no; code 2: no; code 2: no; code 2: no; "
         "code 2: no; and 99995 more"},
    };
    for (const auto& [e, text] : cases) {
        EXPECT_EQ(e.errorDescription(), text);
        EXPECT_EQ(std::string(e.what()), text);
    }
}

TEST(CloudflareError, TellsItsCodes) {
    const auto e = error(403, {{10042, "Please enable R2"}, {std::nullopt, "no code"}});
    EXPECT_TRUE(e.has(CloudflareError::Code::r2NotEnabled));
    EXPECT_FALSE(e.has(CloudflareError::Code::authentication));
    EXPECT_FALSE(error(400, {{std::nullopt, "10000"}}).has(CloudflareError::Code::authentication));
    EXPECT_EQ(CloudflareError::code(10007), CloudflareError::Code::r2NoSuchObject);
    EXPECT_EQ(CloudflareError::code(1000), CloudflareError::Code::invalidToken);
    EXPECT_EQ(CloudflareError::code(10001), std::nullopt);
}

TEST(CloudflareError, TellsPermissionRefusalsFromR2NotBeingEnabled) {
    EXPECT_TRUE(error(401).isPermissionDenied());
    EXPECT_TRUE(error(403, {{10000, "no"}}).isPermissionDenied());
    EXPECT_FALSE(error(403, {{10042, "enable R2"}}).isPermissionDenied());
    EXPECT_FALSE(error(404).isPermissionDenied());
    EXPECT_TRUE(error(404).isNotFound());
}

TEST(CloudflareError, RecognisesTheRuleLimitOnlyOn400) {
    const std::tuple<int, std::string, bool> cases[] = {
        {400, "The MAXIMUM Number Of Rules has been reached", true},
        {400, "you have exceeded the number of rules", true},
        {400, "rules: quota exceeded", true},
        {400, "quota exceeded", false},
        {400, "too many rules", false},
        {429, "maximum number of rules", false},
        {403, "exceeded rules", false},
    };
    for (const auto& [status, text, expected] : cases)
        EXPECT_EQ(error(status, {{std::nullopt, "other"}, {1, text}}).isRuleLimit(), expected) << status << " " << text;
    EXPECT_FALSE(error(400).isRuleLimit());
    // A phase that has its entry-point ruleset already is no limit on rules: Cloudflare's code
    // 20217 says so, and without a code the text does ("rulesets" is not "rules").
    const std::string rulesets =
        "'zone' is not a valid value for kind because exceeded maximum number of zone rulesets for phase "
        "http_request_cache_settings";
    const std::tuple<std::optional<std::int64_t>, std::string, bool> coded[] = {
        {20217, rulesets, false},
        {std::nullopt, rulesets, false},
        {20217, "exceeded maximum number of rules", false},
        {20080, "exceeded maximum number of rules in phase http_request_firewall_custom", true},
        {std::nullopt, "exceeded maximum number of rules in phase http_request_firewall_custom", true},
        {std::nullopt, "exceeded the rule quota of the phase's rulesets", true},
        {std::nullopt, "Maximum number of ruleset entries exceeded", true},
    };
    for (const auto& [code, text, expected] : coded)
        EXPECT_EQ(error(400, {{code, text}}).isRuleLimit(), expected) << text;
}

TEST(CloudflareError, IsRetryableAndTransientByTheSameRule) {
    const std::tuple<int, std::optional<Seconds>, bool> cases[] = {
        {503, std::nullopt, true}, {500, Seconds(5), true},    {429, Seconds(60), true},
        {429, Seconds(61), false}, {404, std::nullopt, false}, {499, std::nullopt, false},
    };
    for (const auto& [status, retryAfter, expected] : cases) {
        const auto e = error(status, {}, retryAfter);
        EXPECT_EQ(e.isRetryable(), expected) << status;
        EXPECT_EQ(isTransient(std::make_exception_ptr(e)), expected) << status;
        EXPECT_EQ(e.suggestedRetryDelay(), retryAfter);
    }
}

TEST(CloudflareError, ComparesAndHashesEveryField) {
    const auto a = error(429, {{1, "x"}}, Seconds(3));
    EXPECT_EQ(a, error(429, {{1, "x"}}, Seconds(3)));
    EXPECT_NE(a, error(429, {{1, "x"}}, Seconds(4)));
    EXPECT_NE(a, error(429, {{1, "x"}}));
    EXPECT_NE(a, error(429, {{std::nullopt, "x"}}, Seconds(3)));
    std::unordered_set<CloudflareError> set{a, error(429, {{1, "x"}}, Seconds(3)), error(429)};
    EXPECT_EQ(set.size(), 2u);
}

TEST(CloudflareError, ReadsRetryAfterFromTheAnswer) {
    const auto request = CloudflareRequest::make(CloudflareRequest::Method::delete_, {"zones", "z/1"});
    HttpHeaders headers;
    headers.add("retry-after", " 7 ");
    const CloudflareError withHeader(request, 429, headers, {});
    EXPECT_EQ(withHeader.method, "DELETE");
    EXPECT_EQ(withHeader.path, "zones/z/1");
    EXPECT_EQ(withHeader.retryAfter, Seconds(7));
    EXPECT_EQ(CloudflareError(request, 429, HttpHeaders{}, {}).retryAfter, std::nullopt);
}
