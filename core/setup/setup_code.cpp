#include "setup/setup_code.h"

#include "cloudflare/r2_buckets.h"
#include "media/tokens.h"
#include "platform/json.h"
#include "platform/unicode.h"

#include <boost/json.hpp>

#include <charconv>
#include <ostream>

namespace QuarloCore {

namespace {

std::string messageFor(SetupCode::ParseError::Case value, const std::string& payload) {
    using Case = SetupCode::ParseError::Case;
    switch (value) {
    case Case::newerVersion:
        return "This setup code (“" + payload + "”) is from a newer version of Quarlo. Update the app.";
    case Case::missingValue: return "The setup code has no " + payload + ". Ask for a new code.";
    case Case::notASetupCode:
        return "This is not a Quarlo setup code. A setup code starts with “" + SetupCode::prefix() + "”.";
    case Case::notReadable: return "The setup code is damaged. Copy the whole code again.";
    case Case::invalidAccount: return "The setup code has an account ID that is not valid. Ask for a new code.";
    case Case::invalidBucket: return "The setup code has a bucket name that is not valid. Ask for a new code.";
    }
    return "";
}

bool isAccountID(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

} // namespace

SetupCode::ParseError::ParseError(Case value, std::string payload)
    : value_(value), payload_(std::move(payload)), description_(messageFor(value_, payload_)) {}

const std::string& SetupCode::prefix() {
    static const std::string text = "quarlo" + std::to_string(version) + ":";
    return text;
}

std::string SetupCode::text() const {
    const json::object document{{"account", accountID}, {"bucket", bucket}, {"token", token.value}};
    const std::string encoded = writeJson(document);
    return prefix() + base64URLEncoded(std::vector<std::uint8_t>(encoded.begin(), encoded.end()));
}

SetupCode SetupCode::parse(std::string_view input) {
    const std::string_view text = trimWhitespaceAndNewlines(input);
    constexpr std::string_view word = "quarlo";
    if (!text.starts_with(word)) throw ParseError::notASetupCode();
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) throw ParseError::notASetupCode();
    const std::string_view digits = text.substr(word.size(), colon - word.size());
    if (digits.empty()) throw ParseError::notASetupCode();
    for (char c : digits)
        if (c < '0' || c > '9') throw ParseError::notASetupCode();
    long long number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size() || number < 1) throw ParseError::notASetupCode();
    if (number != version) throw ParseError::newerVersion(std::string(text.substr(0, colon + 1)));

    const auto bytes = base64URLDecoded(text.substr(colon + 1));
    if (!bytes) throw ParseError::notReadable();
    json::value document;
    try {
        document = parseJson(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    } catch (const std::exception&) {
        throw ParseError::notReadable();
    }
    if (!document.is_object()) throw ParseError::notReadable();
    for (const auto& member : document.get_object())
        if (!member.value().is_string()) throw ParseError::notReadable();
    const auto& object = document.get_object();
    auto value = [&object](std::string_view key) {
        const auto* found = object.if_contains(key);
        if (!found || found->get_string().empty()) throw ParseError::missingValue(std::string(key));
        return std::string(found->get_string());
    };
    SetupCode code;
    code.accountID = value("account");
    code.bucket = value("bucket");
    // A token of white space only is as missing as an empty one.
    code.token = APIToken{std::string(trimWhitespaceAndNewlines(value("token")))};
    if (code.token.value.empty()) throw ParseError::missingValue("token");
    if (!isAccountID(code.accountID)) throw ParseError::invalidAccount();
    if (!R2Bucket::isValidName(code.bucket)) throw ParseError::invalidBucket();
    return code;
}

std::string SetupCode::description() const {
    return "SetupCode(account: " + accountID + ", bucket: " + bucket + ", token: …)";
}

std::ostream& operator<<(std::ostream& out, const SetupCode& code) { return out << code.description(); }

} // namespace QuarloCore
