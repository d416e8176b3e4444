// Validated host names and web origins, held only in their accepted, lower-cased form.
#pragma once

#include "foundation/json_value.h"
#include "platform/json.h"

#include <boost/url/url_view.hpp>

#include <compare>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

// A DNS host name: dot-separated labels of 1 to 63 bytes of a-z, 0-9 and "-" (not at either
// end of a label), at most 253 bytes in all.
class Hostname {
public:
    // None unless the text, lower-cased, is a host name; nothing is trimmed.
    static std::optional<Hostname> make(std::string_view text);

    const std::string& name() const { return name_; }

    bool operator==(const Hostname&) const = default;
    auto operator<=>(const Hostname&) const = default;

    // One JSON string.
    json::value toJson() const;
    // DecodingError::typeMismatch for a non-string; dataCorrupted "“x” is not a hostname" for
    // a string the rule refuses, quoting it as it stood.
    static Hostname fromJson(const json::value& value);

private:
    explicit Hostname(std::string name) : name_(std::move(name)) {}
    std::string name_;
};

// A web origin: "https://" or "http://", a host name and optionally ":" and a port 1-65535
// without leading zeros.
class WebOrigin {
public:
    // None unless the text, lower-cased, is an origin as stored in files.
    static std::optional<WebOrigin> make(std::string_view text);
    // The origin of a web address a person typed (a path, query or default port may follow);
    // none when it has no scheme or host, holds a user or password, or is not http(s).
    static std::optional<WebOrigin> fromAddress(std::string_view address);

    const std::string& text() const { return text_; }

    bool operator==(const WebOrigin&) const = default;

    json::value toJson() const;
    // As Hostname::fromJson, with "“x” is not a web origin".
    static WebOrigin fromJson(const json::value& value);

    // The origins of a JSON array, in order of first occurrence; non-strings, refused texts and
    // repeats are dropped; anything but an array gives none.
    static std::vector<WebOrigin> decodeList(const JSONValue& value);

private:
    explicit WebOrigin(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// An absolute address with an authority, as RFC 3986 reads it; none otherwise. Boost.URL alone
// also reads "host:1x" as port "1" and path "x". The view refers into `text`.
std::optional<boost::urls::url_view> parseAuthorityAddress(std::string_view text);

std::ostream& operator<<(std::ostream& stream, const Hostname& host);
std::ostream& operator<<(std::ostream& stream, const WebOrigin& origin);

} // namespace QuarloCore

template <>
struct std::hash<QuarloCore::Hostname> {
    std::size_t operator()(const QuarloCore::Hostname& host) const noexcept {
        return std::hash<std::string>{}(host.name());
    }
};

template <>
struct std::hash<QuarloCore::WebOrigin> {
    std::size_t operator()(const QuarloCore::WebOrigin& origin) const noexcept {
        return std::hash<std::string>{}(origin.text());
    }
};
