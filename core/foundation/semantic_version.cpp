#include "foundation/semantic_version.h"

#include "foundation/decoding_error.h"
#include "platform/json.h"

#include <boost/container_hash/hash.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <charconv>

namespace QuarloCore {

namespace {

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits only, in the range of a signed 64-bit integer.
std::optional<std::int64_t> digitsValue(std::string_view text) {
    if (!allDigits(text)) return std::nullopt;
    std::int64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// A number as a version field: digits, no leading 0 unless exactly "0", in range.
std::optional<std::int64_t> versionNumber(std::string_view text) {
    if (text.size() > 1 && text.front() == '0') return std::nullopt;
    return digitsValue(text);
}

// Splits at every ".", keeping empty pieces.
std::vector<std::string_view> pieces(std::string_view text) {
    std::vector<std::string_view> out;
    for (;;) {
        const auto dot = text.find('.');
        out.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos) return out;
        text.remove_prefix(dot + 1);
    }
}

bool isIdentifierCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool isIdentifier(std::string_view piece) {
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), isIdentifierCharacter)) return false;
    return !allDigits(piece) || versionNumber(piece).has_value();
}

} // namespace

std::string SemanticVersion::description() const {
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (std::size_t i = 0; i < prerelease.size(); ++i) {
        text += i == 0 ? "-" : ".";
        text += prerelease[i];
    }
    return text;
}

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
    const auto dash = text.find('-');
    const std::string_view core = text.substr(0, dash);
    const auto numbers = pieces(core);
    if (numbers.size() != 3) return std::nullopt;
    SemanticVersion version;
    std::int64_t* fields[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto value = versionNumber(numbers[i]);
        if (!value) return std::nullopt;
        *fields[i] = *value;
    }
    if (dash != std::string_view::npos) {
        for (const auto piece : pieces(text.substr(dash + 1))) {
            if (!isIdentifier(piece)) return std::nullopt;
            version.prerelease.emplace_back(piece);
        }
    }
    return version;
}

bool operator<(const SemanticVersion& a, const SemanticVersion& b) {
    if (a.major != b.major) return a.major < b.major;
    if (a.minor != b.minor) return a.minor < b.minor;
    if (a.patch != b.patch) return a.patch < b.patch;
    if (a.prerelease.empty()) return false;
    if (b.prerelease.empty()) return true;
    const std::size_t common = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < common; ++i) {
        const std::string& x = a.prerelease[i];
        const std::string& y = b.prerelease[i];
        if (x == y) continue;
        const auto xNumber = digitsValue(x);
        const auto yNumber = digitsValue(y);
        if (xNumber && yNumber) return *xNumber < *yNumber;
        if (xNumber) return true;
        if (yNumber) return false;
        return x < y;
    }
    return a.prerelease.size() < b.prerelease.size();
}

std::ostream& operator<<(std::ostream& out, const SemanticVersion& version) { return out << version.description(); }

SemanticVersion SemanticVersion::fromJson(const json::value& json) {
    if (!json.is_string())
        throw DecodingError::typeMismatch(std::string("Expected to decode a string but found ") + jsonKindName(json) +
                                          " instead.");
    const std::string_view text = json.get_string();
    auto version = parse(text);
    if (!version) throw DecodingError::dataCorrupted("\u201C" + std::string(text) + "\u201D is not a semantic version");
    return *std::move(version);
}

json::value toJson(const SemanticVersion& version) { return json::value(version.description()); }

} // namespace QuarloCore

std::size_t
std::hash<QuarloCore::SemanticVersion>::operator()(const QuarloCore::SemanticVersion& version) const noexcept {
    std::size_t seed = 0;
    boost::hash_combine(seed, version.major);
    boost::hash_combine(seed, version.minor);
    boost::hash_combine(seed, version.patch);
    for (const auto& identifier : version.prerelease) boost::hash_combine(seed, identifier);
    boost::hash_combine(seed, version.prerelease.size());
    return seed;
}
