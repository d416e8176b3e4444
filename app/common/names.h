// Validated names and addresses that the application accepts from the user, and the naming
// rules of a new site with the messages that its windows show.
#pragma once

#include "foundation/hostname.h"
#include "platform/json_fwd.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quarlo {

namespace json = boost::json;

// A lower-case DNS host name.
class Hostname {
public:
    // Trims white space and newlines, lower-cases, and checks the labels; none when refused.
    static std::optional<Hostname> parse(std::string_view text);
    // The host name label + "." + zone, the label trimmed; none for an empty label.
    static std::optional<Hostname> withLabel(std::string_view label, std::string_view zone);

    const std::string& name() const { return name_; }
    bool operator==(const Hostname&) const = default;
    auto operator<=>(const Hostname&) const = default;

    json::value toJson() const;
    // QuarloCore::DecodingError: a type mismatch for a non-string, "“x” is not a valid hostname."
    // for a string that parse refuses.
    static Hostname fromJson(const json::value& value);

private:
    explicit Hostname(std::string name) : name_(std::move(name)) {}
    std::string name_;
};

// A web origin, the core's validated one.
class WebOrigin {
public:
    explicit WebOrigin(QuarloCore::WebOrigin core) : core_(std::move(core)) {}
    const QuarloCore::WebOrigin& core() const { return core_; }
    const std::string& text() const { return core_.text(); }
    bool operator==(const WebOrigin&) const = default;

    json::value toJson() const;
    static WebOrigin fromJson(const json::value& value);

private:
    QuarloCore::WebOrigin core_;
};

// A normalised link address of a description: "http://", "https://" or "mailto:" first, and no
// white space or parenthesis in it.
class LinkAddress {
public:
    static const std::vector<std::string_view>& knownPrefixes();

    // A typed address; "https://" is put in front when it has no scheme.
    static std::optional<LinkAddress> parse(std::string_view text);
    // A web address written out alone in a description.
    static std::optional<LinkAddress> bareAddress(std::string_view text);
    // A stored address with its white space and parentheses percent-encoded; none without a
    // known prefix and more.
    static std::optional<LinkAddress> escaped(std::string_view text);
    // The address of link markup, as written: a known prefix and more, without white space or
    // parentheses; nothing else is checked or changed.
    static std::optional<LinkAddress> markupAddress(std::string_view text);

    const std::string& string() const { return string_; }
    bool operator==(const LinkAddress&) const = default;

private:
    explicit LinkAddress(std::string string) : string_(std::move(string)) {}
    std::string string_;
};

// The link white space set, and it with "(" and ")" (the break set).
bool isLinkWhitespace(char32_t scalar);
bool isLinkBreak(char32_t scalar);
// Whether the text holds a character of the break set.
bool containsSpaceOrParenthesis(std::string_view text);
// Whether the text begins with a known prefix, ASCII letters of the text compared in lower case.
bool startsWithKnownPrefix(std::string_view text);

namespace SiteNames {

class Problem : public std::exception {
public:
    enum class Kind { empty, bucketLength, bucketCharacters, bucketEnds, hostnameLabel, hostnameLength, folderPath };
    explicit Problem(Kind kind) : kind_(kind) {}
    static Problem empty() { return Problem(Kind::empty); }
    static Problem bucketLength() { return Problem(Kind::bucketLength); }
    static Problem bucketCharacters() { return Problem(Kind::bucketCharacters); }
    static Problem bucketEnds() { return Problem(Kind::bucketEnds); }
    static Problem hostnameLabel() { return Problem(Kind::hostnameLabel); }
    static Problem hostnameLength() { return Problem(Kind::hostnameLength); }
    static Problem folderPath() { return Problem(Kind::folderPath); }

    Kind kind() const { return kind_; }
    bool operator==(const Problem& other) const { return kind_ == other.kind_; }
    const char* what() const noexcept override;
    std::string description() const { return what(); }

private:
    Kind kind_;
};

std::optional<Problem> bucketProblem(std::string_view name);
std::optional<Problem> hostnameLabelProblem(std::string_view label, std::string_view zone);
// The folder path trimmed of white space and "/" at both ends when every folder name is valid;
// none for an empty or invalid path.
std::optional<std::string> checkedFolderPath(std::string_view text);
// The same, but an empty path is the bucket's root (the empty text).
std::optional<std::string> folderPath(std::string_view text);
std::string suggestedBucketName(const std::vector<std::string>& existingBuckets);

} // namespace SiteNames

// A picture height that the library filter offers.
struct VideoResolution {
    int height = 0;
    bool operator==(const VideoResolution&) const = default;
};

} // namespace Quarlo

template <>
struct std::hash<Quarlo::Hostname> {
    std::size_t operator()(const Quarlo::Hostname& host) const noexcept {
        return std::hash<std::string>{}(host.name());
    }
};
template <>
struct std::hash<Quarlo::WebOrigin> {
    std::size_t operator()(const Quarlo::WebOrigin& origin) const noexcept {
        return std::hash<std::string>{}(origin.text());
    }
};
template <>
struct std::hash<Quarlo::LinkAddress> {
    std::size_t operator()(const Quarlo::LinkAddress& link) const noexcept {
        return std::hash<std::string>{}(link.string());
    }
};
