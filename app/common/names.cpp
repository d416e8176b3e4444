#include "common/names.h"

#include "foundation/decoding_error.h"
#include "library/naming.h"
#include "platform/json.h"
#include "platform/unicode.h"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <cstdio>
#include <set>

namespace Quarlo {

json::value WebOrigin::toJson() const { return core_.toJson(); }

WebOrigin WebOrigin::fromJson(const json::value& value) { return WebOrigin(QuarloCore::WebOrigin::fromJson(value)); }

using namespace QuarloCore;

namespace {

std::vector<std::string> splitKeepingEmpty(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

bool isLabelScalar(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// 1 to 63 characters of a-z, 0-9 and "-", not beginning or ending with "-".
bool isValidLabel(std::string_view piece) {
    const auto scalars = unicodeScalars(piece);
    if (scalars.empty() || scalars.size() > 63) return false;
    if (scalars.front() == '-' || scalars.back() == '-') return false;
    return std::all_of(scalars.begin(), scalars.end(), isLabelScalar);
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// A scheme other than the known ones: letters, digits, "+", "." or "-" after a first letter,
// then a ":" that ends the text or is not followed by a digit.
bool startsWithScheme(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    if (!isAsciiLetter(text[0])) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '+' && c != '.' && c != '-') return false;
    }
    return colon + 1 == text.size() || !isAsciiDigit(text[colon + 1]);
}

std::string asciiLowered(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

// The length of the known prefix that the text begins with, or 0.
std::size_t knownPrefixLength(std::string_view text) {
    for (const auto prefix : LinkAddress::knownPrefixes()) {
        if (text.size() >= prefix.size() && asciiLowered(text.substr(0, prefix.size())) == prefix) return prefix.size();
    }
    return 0;
}

void appendPercentEncoded(std::string& text, unsigned char byte) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", byte);
    text += hex;
}

// White space, "(" and ")" written as "%" and two upper-case hex digits per UTF-8 byte.
std::string percentEncodingBreaks(std::string_view text) {
    std::string encoded;
    for (const char32_t scalar : unicodeScalars(text)) {
        const std::string bytes = utf8FromScalars(std::u32string_view(&scalar, 1));
        if (!isLinkBreak(scalar)) {
            encoded += bytes;
            continue;
        }
        for (const unsigned char byte : bytes) appendPercentEncoded(encoded, byte);
    }
    return encoded;
}

} // namespace

// ---------------------------------------------------------------------------------------

std::optional<Hostname> Hostname::parse(std::string_view text) {
    // The core's rule for the labels, with a domain required and no IPv4 address.
    auto core = QuarloCore::Hostname::make(trimWhitespaceAndNewlines(text));
    if (!core) return std::nullopt;
    const auto& name = core->name();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    const auto last = std::string_view(name).substr(dot + 1);
    if (std::all_of(last.begin(), last.end(), isAsciiDigit)) return std::nullopt;
    return Hostname(name);
}

std::optional<Hostname> Hostname::withLabel(std::string_view label, std::string_view zone) {
    const auto trimmed = trimWhitespaceAndNewlines(label);
    if (trimmed.empty()) return std::nullopt;
    return parse(std::string(trimmed) + "." + std::string(zone));
}

json::value Hostname::toJson() const { return json::value(name_); }

Hostname Hostname::fromJson(const json::value& value) {
    if (!value.is_string())
        throw DecodingError::typeMismatch(std::string("Expected a hostname string but found ") + jsonKindName(value) +
                                          ".");
    const std::string text(value.as_string());
    auto host = parse(text);
    if (!host) throw DecodingError::dataCorrupted("“" + text + "” is not a valid hostname.");
    return *host;
}

// ---------------------------------------------------------------------------------------

bool isLinkWhitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

bool isLinkBreak(char32_t c) { return isLinkWhitespace(c) || c == '(' || c == ')'; }

bool containsSpaceOrParenthesis(std::string_view text) {
    const auto scalars = unicodeScalars(text);
    return std::any_of(scalars.begin(), scalars.end(), isLinkBreak);
}

bool startsWithKnownPrefix(std::string_view text) { return knownPrefixLength(text) > 0; }

const std::vector<std::string_view>& LinkAddress::knownPrefixes() {
    static const std::vector<std::string_view> prefixes{"http://", "https://", "mailto:"};
    return prefixes;
}

std::optional<LinkAddress> LinkAddress::parse(std::string_view text) {
    std::string candidate(trimWhitespaceAndNewlines(text));
    if (candidate.empty()) return std::nullopt;
    if (!startsWithKnownPrefix(candidate)) {
        if (startsWithScheme(candidate)) return std::nullopt;
        candidate = "https://" + candidate;
    }
    const std::string encoded = percentEncodingBreaks(candidate);
    const auto prefix = knownPrefixLength(encoded);
    if (prefix == 0 || encoded.size() <= prefix) return std::nullopt;
    if (encoded[0] == 'h' || encoded[0] == 'H') {
        // Non-ASCII letters stay in the address; the parser is given them percent-encoded.
        std::string ascii;
        for (const unsigned char byte : encoded) {
            if (byte < 0x80)
                ascii += static_cast<char>(byte);
            else
                appendPercentEncoded(ascii, byte);
        }
        auto parsed = boost::urls::parse_uri_reference(ascii);
        if (!parsed || !parsed->has_authority()) return std::nullopt;
        const std::string host = parsed->host();
        if (host.empty() || containsSpaceOrParenthesis(host)) return std::nullopt;
        const auto scalars = unicodeScalars(host);
        if (std::any_of(scalars.begin(), scalars.end(), isLinkWhitespace)) return std::nullopt;
    }
    return LinkAddress(encoded);
}

std::optional<LinkAddress> LinkAddress::bareAddress(std::string_view text) {
    const auto trimmed = trimWhitespaceAndNewlines(text);
    if (!startsWithKnownPrefix(trimmed)) return std::nullopt;
    const auto scalars = unicodeScalars(trimmed);
    if (std::any_of(scalars.begin(), scalars.end(), isLinkWhitespace)) return std::nullopt;
    return parse(trimmed);
}

std::optional<LinkAddress> LinkAddress::escaped(std::string_view text) {
    std::string encoded = percentEncodingBreaks(text);
    const auto prefix = knownPrefixLength(encoded);
    if (prefix == 0 || encoded.size() <= prefix) return std::nullopt;
    return LinkAddress(std::move(encoded));
}

std::optional<LinkAddress> LinkAddress::markupAddress(std::string_view text) {
    const auto prefix = knownPrefixLength(text);
    if (prefix == 0 || text.size() <= prefix || containsSpaceOrParenthesis(text)) return std::nullopt;
    return LinkAddress(std::string(text));
}

// ---------------------------------------------------------------------------------------

namespace SiteNames {

const char* Problem::what() const noexcept {
    switch (kind_) {
    case Kind::empty: return "Enter a name.";
    case Kind::bucketLength: return "Use 3 to 63 characters.";
    case Kind::bucketCharacters: return "Use only lowercase letters, digits and hyphens.";
    case Kind::bucketEnds: return "Start and end the name with a letter or a digit.";
    case Kind::hostnameLabel: return "Use lowercase letters, digits and hyphens, for example “media”.";
    case Kind::hostnameLength: return "This hostname is too long.";
    case Kind::folderPath:
        return "Use folder names with lowercase letters, digits and single hyphens, separated by “/”.";
    }
    return "";
}

std::optional<Problem> bucketProblem(std::string_view name) {
    if (name.empty()) return Problem::empty();
    const auto scalars = unicodeScalars(name);
    if (scalars.size() < 3 || scalars.size() > 63) return Problem::bucketLength();
    if (!std::all_of(scalars.begin(), scalars.end(), isLabelScalar)) return Problem::bucketCharacters();
    if (scalars.front() == '-' || scalars.back() == '-') return Problem::bucketEnds();
    return std::nullopt;
}

std::optional<Problem> hostnameLabelProblem(std::string_view label, std::string_view zone) {
    const auto trimmed = trimWhitespaceAndNewlines(label);
    if (trimmed.empty()) return Problem::empty();
    for (const auto& piece : splitKeepingEmpty(lowercased(trimmed), '.'))
        if (!isValidLabel(piece)) return Problem::hostnameLabel();
    if (!Hostname::withLabel(trimmed, zone)) return Problem::hostnameLength();
    return std::nullopt;
}

namespace {
std::string_view trimmedPath(std::string_view text) {
    auto path = trimWhitespaceAndNewlines(text);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return path;
}
} // namespace

std::optional<std::string> checkedFolderPath(std::string_view text) {
    const auto path = trimmedPath(text);
    if (path.empty()) return std::nullopt;
    for (const auto& piece : splitKeepingEmpty(path, '/'))
        if (!Naming::isValidFolderName(piece)) return std::nullopt;
    return std::string(path);
}

std::optional<std::string> folderPath(std::string_view text) {
    if (trimmedPath(text).empty()) return std::string();
    return checkedFolderPath(text);
}

std::string suggestedBucketName(const std::vector<std::string>& existingBuckets) {
    const std::set<std::string> taken(existingBuckets.begin(), existingBuckets.end());
    const std::string base = "quarlo-media";
    if (!taken.count(base)) return base;
    for (long number = 2;; ++number) {
        auto name = base + "-" + std::to_string(number);
        if (!taken.count(name)) return name;
    }
}

} // namespace SiteNames

} // namespace Quarlo
