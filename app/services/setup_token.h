// The Cloudflare Account API Token kept for setup; its text form hides the value.
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace Quarlo {

struct SetupToken {
    std::string value;
    bool operator==(const SetupToken&) const = default;
    std::string description() const { return "SetupToken(<hidden>)"; }
};

inline std::ostream& operator<<(std::ostream& stream, const SetupToken& token) { return stream << token.description(); }

} // namespace Quarlo

template <>
struct std::hash<Quarlo::SetupToken> {
    std::size_t operator()(const Quarlo::SetupToken& token) const noexcept {
        return std::hash<std::string>{}(token.value);
    }
};
