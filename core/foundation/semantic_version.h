// A version number major.minor.patch with optional pre-release identifiers, ordered by
// semantic-version precedence and stored as its text.
#pragma once

#include "platform/json.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace QuarloCore {

struct SemanticVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;
    std::vector<std::string> prerelease; // empty for a release

    bool operator==(const SemanticVersion&) const = default;

    // "1.2.3" or "1.2.3-beta.1".
    std::string description() const;
    // None when `text` is not a semantic version (no build metadata, nothing trimmed).
    static std::optional<SemanticVersion> parse(std::string_view text);

    // Decodes a JSON string; throws DecodingError otherwise.
    static SemanticVersion fromJson(const json::value& json);
};

// Precedence.
bool operator<(const SemanticVersion& a, const SemanticVersion& b);
inline bool operator>(const SemanticVersion& a, const SemanticVersion& b) { return b < a; }
inline bool operator<=(const SemanticVersion& a, const SemanticVersion& b) { return !(b < a); }
inline bool operator>=(const SemanticVersion& a, const SemanticVersion& b) { return !(a < b); }

std::ostream& operator<<(std::ostream& out, const SemanticVersion& version);

json::value toJson(const SemanticVersion& version);

} // namespace QuarloCore

template <>
struct std::hash<QuarloCore::SemanticVersion> {
    std::size_t operator()(const QuarloCore::SemanticVersion& version) const noexcept;
};
