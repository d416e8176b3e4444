// The setup code with which a collaborator joins a site: "quarlo1:" and the base64url of a JSON
// object holding the account id, the bucket and the token value.
#pragma once

#include "cloudflare/api_tokens.h"

#include <exception>
#include <iosfwd>
#include <string>
#include <string_view>

namespace QuarloCore {

struct SetupCode {
    static constexpr int version = 1;
    // "quarlo1:"
    static const std::string& prefix();

    class ParseError : public std::exception {
    public:
        enum class Case { newerVersion, missingValue, notASetupCode, notReadable, invalidAccount, invalidBucket };
        static ParseError newerVersion(std::string prefix) { return ParseError(Case::newerVersion, std::move(prefix)); }
        static ParseError missingValue(std::string key) { return ParseError(Case::missingValue, std::move(key)); }
        static ParseError notASetupCode() { return ParseError(Case::notASetupCode, ""); }
        static ParseError notReadable() { return ParseError(Case::notReadable, ""); }
        static ParseError invalidAccount() { return ParseError(Case::invalidAccount, ""); }
        static ParseError invalidBucket() { return ParseError(Case::invalidBucket, ""); }

        Case value() const { return value_; }
        // The prefix of newerVersion, the key of missingValue.
        const std::string& payload() const { return payload_; }
        const std::string& errorDescription() const { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }
        bool operator==(const ParseError& other) const { return value_ == other.value_ && payload_ == other.payload_; }

    private:
        ParseError(Case value, std::string payload);
        Case value_;
        std::string payload_;
        std::string description_;
    };

    std::string accountID;
    std::string bucket;
    APIToken token;

    bool operator==(const SetupCode&) const = default;

    std::string text() const;
    // Throws ParseError only.
    static SetupCode parse(std::string_view text);
    // "SetupCode(account: …, bucket: …, token: …)" without the token value.
    std::string description() const;
};

std::ostream& operator<<(std::ostream& out, const SetupCode& code);

} // namespace QuarloCore
