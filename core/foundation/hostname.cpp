#include "foundation/hostname.h"

#include "foundation/decoding_error.h"
#include "platform/unicode.h"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace QuarloCore {

namespace {

constexpr std::size_t maxNameBytes = 253;
constexpr std::size_t maxLabelBytes = 63;

bool isLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool isValidLabel(std::string_view label) {
    if (label.empty() || label.size() > maxLabelBytes) return false;
    if (!isLetterOrDigit(label.front()) || !isLetterOrDigit(label.back())) return false;
    for (char c : label)
        if (!isLetterOrDigit(c) && c != '-') return false;
    return true;
}

// The rule on text that is already lower-cased.
bool isValidLowercasedName(std::string_view name) {
    if (name.size() > maxNameBytes) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = name.find('.', start);
        const std::string_view label =
            name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!isValidLabel(label)) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

bool isValidPort(std::string_view port) {
    if (port.empty() || port.size() > 5 || port.front() == '0') return false;
    for (char c : port)
        if (c < '0' || c > '9') return false;
    unsigned value = 0;
    std::from_chars(port.data(), port.data() + port.size(), value);
    return value < 65536;
}

std::string stringOf(const json::value& value) {
    if (!value.is_string())
        throw DecodingError::typeMismatch(std::string("Expected to decode a string but found ") + jsonKindName(value) +
                                          " instead.");
    return std::string(value.get_string());
}

} // namespace

std::optional<Hostname> Hostname::make(std::string_view text) {
    std::string name = lowercased(text);
    if (!isValidLowercasedName(name)) return std::nullopt;
    return Hostname(std::move(name));
}

json::value Hostname::toJson() const { return json::value(name_); }

Hostname Hostname::fromJson(const json::value& value) {
    const std::string text = stringOf(value);
    auto host = make(text);
    if (!host) throw DecodingError::dataCorrupted("\u201C" + text + "\u201D is not a hostname");
    return *std::move(host);
}

std::optional<WebOrigin> WebOrigin::make(std::string_view text) {
    std::string lower = lowercased(text);
    std::string_view rest = lower;
    if (rest.starts_with("https://"))
        rest.remove_prefix(8);
    else if (rest.starts_with("http://"))
        rest.remove_prefix(7);
    else
        return std::nullopt;
    const std::size_t colon = rest.find(':');
    if (!isValidLowercasedName(rest.substr(0, colon))) return std::nullopt;
    if (colon != std::string_view::npos && !isValidPort(rest.substr(colon + 1))) return std::nullopt;
    return WebOrigin(std::move(lower));
}

std::optional<WebOrigin> WebOrigin::fromAddress(std::string_view address) {
    const auto parsed = parseAuthorityAddress(trimWhitespaceAndNewlines(address));
    if (!parsed) return std::nullopt;
    const boost::urls::url_view& url = *parsed;
    const std::string host = url.host();
    if (host.empty()) return std::nullopt;
    if (url.has_userinfo()) return std::nullopt;
    const std::string scheme = lowercased(url.scheme());
    const std::uint64_t defaultPort = scheme == "https" ? 443 : 80;
    std::string portSuffix;
    const std::string_view port = url.port();
    if (url.has_port() && !port.empty()) {
        // The port's decimal value, without leading zeros; a value too large for any port
        // keeps its digits and is refused below.
        std::string_view digits = port;
        while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc{} || end != digits.data() + digits.size() || value != defaultPort)
            portSuffix = ":" + std::string(digits);
    }
    return make(scheme + "://" + host + portSuffix);
}

json::value WebOrigin::toJson() const { return json::value(text_); }

WebOrigin WebOrigin::fromJson(const json::value& value) {
    const std::string text = stringOf(value);
    auto origin = make(text);
    if (!origin) throw DecodingError::dataCorrupted("\u201C" + text + "\u201D is not a web origin");
    return *std::move(origin);
}

std::vector<WebOrigin> WebOrigin::decodeList(const JSONValue& value) {
    std::vector<WebOrigin> origins;
    const auto* array = value.as<JSONValue::Array>();
    if (!array) return origins;
    for (const JSONValue& element : *array) {
        const auto* text = element.as<std::string>();
        if (!text) continue;
        auto origin = make(*text);
        if (!origin) continue;
        if (std::find(origins.begin(), origins.end(), *origin) == origins.end()) origins.push_back(*std::move(origin));
    }
    return origins;
}

std::optional<boost::urls::url_view> parseAuthorityAddress(std::string_view text) {
    const auto parsed = boost::urls::parse_uri(text);
    if (!parsed || !parsed->has_authority()) return std::nullopt;
    // After an authority the path is empty or begins with "/".
    const std::string_view path = parsed->encoded_path();
    if (!path.empty() && path.front() != '/') return std::nullopt;
    return *parsed;
}

std::ostream& operator<<(std::ostream& stream, const Hostname& host) { return stream << host.name(); }
std::ostream& operator<<(std::ostream& stream, const WebOrigin& origin) { return stream << origin.text(); }

} // namespace QuarloCore
